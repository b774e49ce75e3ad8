#include "bookcheck.h"

#include "fieldtable.h"

#include "bookrecords.h"
#include "codepage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

using namespace BookFormat;

namespace {

bool control(QChar c)
{
    return (c.unicode() > 0 && c.unicode() < 0x20) || c.unicode() == 0x7F;
}

// What a report shows in place of a character: a control one, or an undefined byte's, which
// terminals may take for the start of an escape.
bool unshowable(QChar c)
{
    return control(c) || (c.unicode() != 0 && !CodePage::holds(c) && c.unicode() < 0x100);
}

// A key as the report shows it: its control characters as "?", so that the report itself
// stays on one line and carries no terminal escapes.
QString shownKey(QByteArrayView slot)
{
    QString key = decodeKey(slot);
    for (QChar &c : key) {
        if (unshowable(c))
            c = QLatin1Char('?');
    }
    return key;
}

// The fields of a person that hold one line, and so never a control character, by name.
QStringList fieldsWithControls(const QByteArray &slot)
{
    const PersonRecord person = decodePerson(slot);
    QStringList names;
    for (const PersonField &field : personFields()) {
        if (!field.singleLine)
            continue;
        // A zero ends a field's text; what follows it is never read.
        const QString text = upToZero(person.*field.member);
        if (std::any_of(text.begin(), text.end(), control))
            names.append(QString::fromLatin1(field.name));
    }
    return names;
}

// The bytes among `bytes` that Windows-1252 leaves undefined, as "0x81, 0x8D", each once.
QString undefinedBytes(QByteArrayView bytes)
{
    QStringList found;
    for (const char byte : bytes) {
        const QString shown = QStringLiteral("0x%1").arg(QString::number(uchar(byte), 16).toUpper());
        if (CodePage::undefinedByte(byte) && !found.contains(shown))
            found.append(shown);
    }
    std::sort(found.begin(), found.end());
    return found.join(QLatin1String(", "));
}

// A field's bytes up to the first zero, which ends its text: what follows is never read.
QByteArrayView readBytes(QByteArrayView bytes)
{
    const qsizetype zero = bytes.indexOf('\0');
    return zero < 0 ? bytes : bytes.first(zero);
}

// The fields of a person, and of the header's captions, that hold bytes Windows-1252 leaves
// undefined: every export would carry them as control characters.
void reportUndefinedBytes(const QByteArray &slot, int k, QStringList &problems)
{
    QStringList names;
    QByteArray held;
    for (const PersonField &field : personFields()) {
        const QByteArrayView bytes = readBytes(QByteArrayView(slot).sliced(field.layout.offset, field.layout.size));
        if (std::any_of(bytes.begin(), bytes.end(), CodePage::undefinedByte)) {
            names.append(QString::fromLatin1(field.name));
            held += bytes.toByteArray();
        }
    }
    if (!names.isEmpty())
        problems.append(QStringLiteral("slot %1 (\"%2\"): bytes that Windows-1252 leaves undefined (%3) in %4; "
                                       "they are no characters")
                            .arg(k).arg(shownKey(slot), undefinedBytes(held), names.join(QLatin1String(", "))));
}

void reportUndefinedCaptionBytes(QByteArrayView header, QStringList &problems)
{
    const Field captions[] = {UserDef1Caption, UserDef2Caption, UserDef3Caption};
    for (int i = 0; i < 3; ++i) {
        const QByteArrayView bytes = readBytes(header.sliced(captions[i].offset, captions[i].size));
        if (std::any_of(bytes.begin(), bytes.end(), CodePage::undefinedByte))
            problems.append(QStringLiteral("the caption of user-defined field %1 holds bytes that Windows-1252 leaves "
                                           "undefined (%2); they are no characters")
                                .arg(i + 1).arg(undefinedBytes(bytes)));
    }
}

} // namespace

BookCheck BookCheck::run(const QString &path)
{
    BookCheck check;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        check.error = QStringLiteral("Could not open the book file \"%1\":\n%2")
                          .arg(QDir::toNativeSeparators(path), file.errorString());
        return check;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        check.error = QStringLiteral("Could not read the book file \"%1\":\n%2")
                          .arg(QDir::toNativeSeparators(path), file.errorString());
        return check;
    }
    const BookHeader header = decodeHeader(bytes);
    check.persons = header.PersonCount;
    if (bytes.size() < HeaderSize)
        check.notes.append(QStringLiteral("the file is %1 bytes long, shorter than a header (%2); "
                                          "the rest reads as zeros").arg(bytes.size()).arg(HeaderSize));
    if (header.PersonCount < 0)
        check.problems.append(QStringLiteral("the person count is %1, below zero: the book lists nobody")
                                  .arg(header.PersonCount));
    reportUndefinedCaptionBytes(bytes.leftJustified(HeaderSize, '\0'), check.problems);
    const int count = qMax<int>(header.PersonCount, 0);
    const qint64 needed = count == 0 ? HeaderSize : RecordPosition(count) + RecordSize;
    if (bytes.size() < needed) {
        const qint64 complete = SlotsHeld(bytes.size());
        check.problems.append(QStringLiteral("the count says %1 persons, but the file (%2 bytes) holds %3 "
                                             "complete slots; the missing ones read as zeros")
                                  .arg(count).arg(bytes.size()).arg(complete));
    }
    QHash<QByteArray, int> seen;
    qint64 gaps = 0;
    for (int k = 1; k <= count; ++k) {
        const qint64 at = RecordPosition(k);
        const QByteArray slot = bytes.mid(at, RecordSize).leftJustified(RecordSize, '\0');
        const QByteArrayView key = keyBytes(slot);
        bool blank = true;
        for (const char c : key)
            blank = blank && (c == '\0' || c == ' ');
        if (blank)
            check.problems.append(QStringLiteral("slot %1: the key is empty").arg(k));
        else if (const auto first = seen.constFind(key.toByteArray()); first != seen.cend())
            check.problems.append(QStringLiteral("slot %1: the key \"%2\" is also in slot %3")
                                      .arg(k).arg(shownKey(slot)).arg(*first));
        else
            seen.insert(key.toByteArray(), k);
        if (const QStringList fields = fieldsWithControls(slot); !fields.isEmpty())
            check.problems.append(QStringLiteral("slot %1 (\"%2\"): control characters in %3, which hold one line")
                                      .arg(k).arg(shownKey(slot), fields.join(QLatin1String(", "))));
        reportUndefinedBytes(slot, k, check.problems);
        for (qint64 g = at + RecordSize; k < count && g < at + SlotStride && g < bytes.size(); ++g)
            gaps += bytes.at(g) != '\0';
    }
    if (gaps > 0)
        check.notes.append(QStringLiteral("%1 bytes between slots are not zero; nothing reads them").arg(gaps));
    if (bytes.size() > needed)
        check.notes.append(QStringLiteral("%1 bytes after the last person belong to no one (left by removed persons)")
                               .arg(bytes.size() - needed));
    // Kept aside because it was not this book's: the user may want to look at it, or remove it.
    const QFileInfo kept(path + QStringLiteral("-journal.unapplied"));
    if (kept.exists() || kept.isSymLink())
        check.notes.append(QStringLiteral("a journal that was not this book's is kept beside it as \"%1\"; it was not applied")
                               .arg(QDir::toNativeSeparators(kept.filePath())));
    return check;
}
