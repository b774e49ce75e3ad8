#include "westernspelling.h"

#include "storage/codepage.h"

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace WesternSpelling {

namespace {

bool held(QChar c)
{
    return c.unicode() < 0x80 || CodePage::holds(c);
}

bool allHeld(QStringView text)
{
    return std::all_of(text.begin(), text.end(), held);
}

// The three steps, tried in order on what the one before left unheld: another script in Latin
// letters (Chinese and Korean have no spelling the reader would know: they stay unheld), then
// the marks taken off a letter ("ś" to "s"), then ICU's Latin-to-ASCII table ("ł" to "l",
// "đ" to "d").
class Transliterators
{
public:
    Transliterators()
        : m_latin(create("[^[:Han:][:Hangul:]] Any-Latin"))
        , m_marks(create("NFD; [:Nonspacing Mark:] Remove; NFC"))
        , m_ascii(create("Latin-ASCII"))
    {
    }

    [[nodiscard]] QString latin(QStringView text) const { return run(m_latin.get(), text); }
    [[nodiscard]] QString withoutMarks(QStringView text) const { return run(m_marks.get(), text); }
    [[nodiscard]] QString ascii(QStringView text) const { return run(m_ascii.get(), text); }

private:
    static std::unique_ptr<icu::Transliterator> create(const char *id)
    {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> transliterator(
            icu::Transliterator::createInstance(icu::UnicodeString::fromUTF8(id), UTRANS_FORWARD, status));
        // ICU's own data holds these; without them every unheld character becomes '?'.
        return U_SUCCESS(status) ? std::move(transliterator) : nullptr;
    }

    static QString run(const icu::Transliterator *transliterator, QStringView text)
    {
        if (!transliterator)
            return text.toString();
        icu::UnicodeString unicode(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
        transliterator->transliterate(unicode);
        return QString(reinterpret_cast<const QChar *>(unicode.getBuffer()), unicode.length());
    }

    std::unique_ptr<icu::Transliterator> m_latin;
    std::unique_ptr<icu::Transliterator> m_marks;
    std::unique_ptr<icu::Transliterator> m_ascii;
};

const Transliterators &transliterators()
{
    // One set per thread: ICU's transliterators are not to be shared between threads.
    static thread_local const Transliterators instance;
    return instance;
}

// One character (or surrogate pair) that the Latin step left unheld.
QString spellCharacter(QStringView c, Result &result)
{
    const Transliterators &t = transliterators();
    QString spelled = t.withoutMarks(c);
    if (!allHeld(spelled))
        spelled = t.ascii(spelled);
    if (!spelled.isEmpty() && allHeld(spelled)) {
        result.respelled = true;
        return spelled;
    }
    result.unknown = true;
    return QStringLiteral("?");
}

// A letter and the marks that composing left beside it, as ICU spells "ї": "í" and a combining
// diaeresis, which no one character holds. The letter keeps the marks nearest the end that
// compose with it into a character of the code page, so that the mark the source letter carried
// wins over the one its spelling gave the letter: "ï". Null when not even the bare letter is held.
QString composedCluster(QStringView cluster)
{
    const QString decomposed = cluster.toString().normalized(QString::NormalizationForm_D);
    for (qsizetype from = 1; from <= decomposed.size(); ++from) {
        const QString candidate = (decomposed.first(1) + decomposed.mid(from)).normalized(QString::NormalizationForm_C);
        if (allHeld(candidate))
            return candidate;
    }
    return {};
}

// The end of the marks that follow the character at `k`.
qsizetype marksEnd(const QString &text, qsizetype k)
{
    qsizetype end = k + 1;
    while (end < text.size() && text.at(end).category() == QChar::Mark_NonSpacing)
        ++end;
    return end;
}

} // namespace

Result spell(QStringView text)
{
    Result result;
    if (allHeld(text)) {
        result.text = text.toString();
        return result;
    }
    // Composed first: "e" and a combining acute is "é", which the code page holds.
    const QString composed = text.toString().normalized(QString::NormalizationForm_C);
    const Transliterators &t = transliterators();
    qsizetype i = 0;
    while (i < composed.size()) {
        qsizetype end = i;
        while (end < composed.size() && held(composed.at(end)))
            ++end;
        result.text += QStringView(composed).sliced(i, end - i);
        i = end;
        // A run of what the code page lacks goes to the Latin step whole, as a word does.
        while (end < composed.size() && !held(composed.at(end)))
            ++end;
        if (end == i)
            continue;
        // The Latin spelling may leave a mark beside its letter ("ї" as "i" and a combining
        // diaeresis): composed, the letter and its mark are one character the code page may
        // hold; a mark that composes with nothing is dropped, not spelled as "?".
        const QString latin = t.latin(QStringView(composed).sliced(i, end - i)).normalized(QString::NormalizationForm_C);
        if (latin != QStringView(composed).sliced(i, end - i))
            result.respelled = true;
        for (qsizetype k = 0; k < latin.size(); ++k) {
            if (const qsizetype marks = marksEnd(latin, k); marks > k + 1 && !latin.at(k).isSurrogate()) {
                const QString cluster = composedCluster(QStringView(latin).sliced(k, marks - k));
                if (!cluster.isNull()) {
                    result.text += cluster;
                    result.respelled = true;
                    k = marks - 1;
                    continue;
                }
            }
            if (held(latin.at(k))) {
                result.text += latin.at(k);
                continue;
            }
            if (latin.at(k).category() == QChar::Mark_NonSpacing) {
                result.respelled = true;
                continue;
            }
            const qsizetype size = latin.at(k).isHighSurrogate() && k + 1 < latin.size() && latin.at(k + 1).isLowSurrogate() ? 2 : 1;
            result.text += spellCharacter(QStringView(latin).sliced(k, size), result);
            k += size - 1;
        }
        i = end;
    }
    return result;
}

QString searchText(const QString &text)
{
    if (allHeld(text))
        return text;
    Result spelled = spell(text);
    return spelled.unknown ? text : std::move(spelled.text);
}

} // namespace WesternSpelling
