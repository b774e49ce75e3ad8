#include "storablevalue.h"

#include "exchange/westernspelling.h"
#include "storage/codepage.h"

#include <QCoreApplication>

#include <utility>

namespace StorableValue {

QString latinSpelling(const QString &text)
{
    if (CodePage::firstUnstorable(text) < 0)
        return text;
    WesternSpelling::Result spelling = WesternSpelling::spell(text);
    return spelling.unknown ? QString() : std::move(spelling.text);
}

QString storedAs(const QString &typed, const QString &stored)
{
    // Only the part that changed: the rest of the box is as the user left it.
    qsizetype prefix = 0;
    while (prefix < typed.size() && prefix < stored.size() && typed[prefix] == stored[prefix])
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < typed.size() - prefix && suffix < stored.size() - prefix
           && typed[typed.size() - 1 - suffix] == stored[stored.size() - 1 - suffix])
        ++suffix;
    //: %1 is what was typed or pasted, %2 the Latin spelling the box stored instead.
    return QCoreApplication::translate("StorableText",
                                       "“%1” is stored as “%2”: a Tollimer book holds only Western European "
                                       "characters (code page Windows-1252).")
        .arg(typed.mid(prefix, typed.size() - prefix - suffix), stored.mid(prefix, stored.size() - prefix - suffix));
}

QString refusal(QStringView text, int limit, qsizetype size)
{
    if (size < 0)
        size = text.size();
    if (size > limit)
        return QCoreApplication::translate("StorableText", "This field holds at most %1 characters; the text would have %2.")
            .arg(limit)
            .arg(size);
    qsizetype bad = CodePage::firstUnstorable(text);
    if (bad < 0)
        return {};
    // The character to name is one with no Latin spelling: the others would have gone in.
    for (qsizetype i = bad; i < text.size(); ++i) {
        const qsizetype size = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        if (CodePage::firstUnstorable(text.sliced(i, size)) >= 0 && WesternSpelling::spell(text.sliced(i, size)).unknown) {
            bad = i;
            break;
        }
        i += size - 1;
    }
    const bool pair = text[bad].isHighSurrogate() && bad + 1 < text.size();
    const QString character = text.mid(bad, pair ? 2 : 1).toString();
    const QString code = QString::number(character.toUcs4().value(0), 16).toUpper();
    //: %1 is the character, %2 its Unicode code point in hexadecimal.
    return QCoreApplication::translate("StorableText",
                                       "“%1” (U+%2) cannot be stored: a Tollimer book holds only "
                                       "Western European characters (code page Windows-1252).")
        .arg(character, code.rightJustified(4, QLatin1Char('0')));
}

} // namespace StorableValue
