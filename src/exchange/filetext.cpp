#include "filetext.h"

#include <QStringDecoder>

#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace FileText {

namespace {

// The characters that open a text file: printable ASCII and the usual white space.
bool plainAscii(char c)
{
    return (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\r' || c == '\n';
}

// Without a byte-order mark, UTF-16 shows as ASCII text with a zero byte beside every
// character: "B\0E\0G\0" little-endian, "\0B\0E\0G" big-endian. Four characters are asked
// for, so that a book's header (a count, then flags of 0 or 1) never looks like text.
std::optional<QStringDecoder::Encoding> utf16WithoutMark(QByteArrayView bytes)
{
    constexpr qsizetype Units = 4;
    if (bytes.size() < 2 * Units)
        return std::nullopt;
    bool little = true;
    bool big = true;
    for (qsizetype i = 0; i < Units; ++i) {
        const char a = bytes[2 * i];
        const char b = bytes[2 * i + 1];
        little = little && plainAscii(a) && b == 0;
        big = big && a == 0 && plainAscii(b);
    }
    if (little)
        return QStringDecoder::Utf16LE;
    if (big)
        return QStringDecoder::Utf16BE;
    return std::nullopt;
}

} // namespace

QByteArrayView utf8(QByteArrayView bytes, QByteArray &converted, bool *broken)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return bytes.sliced(3);
    std::optional<QStringDecoder::Encoding> encoding;
    if (bytes.startsWith("\xFF\xFE")) {
        encoding = QStringDecoder::Utf16LE;
        bytes = bytes.sliced(2);
    } else if (bytes.startsWith("\xFE\xFF")) {
        encoding = QStringDecoder::Utf16BE;
        bytes = bytes.sliced(2);
    } else {
        encoding = utf16WithoutMark(bytes);
    }
    if (!encoding)
        return bytes;
    QStringDecoder decoder(*encoding, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // The decoder passes a surrogate without its partner; it is no character.
    bool unpaired = decoder.hasError();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
        } else if (c.isSurrogate()) {
            text[i] = QChar::ReplacementCharacter;
            unpaired = true;
        }
    }
    if (broken)
        *broken = unpaired;
    converted = text.toUtf8();
    return converted;
}

namespace {

bool validUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

// What the guess is made from: the lines that are no UTF-8, up to a size that any file's
// letters show in. A file of many plain lines and a few accented ones is told by the few.
QByteArray sampleOf(QByteArrayView bytes)
{
    constexpr qsizetype MaxSample = 64 * 1024;
    QByteArray sample;
    qsizetype start = 0;
    while (start < bytes.size() && sample.size() < MaxSample) {
        qsizetype end = bytes.indexOf('\n', start);
        end = end < 0 ? bytes.size() : end + 1;
        const QByteArrayView line = bytes.sliced(start, end - start);
        const bool plain = std::all_of(line.begin(), line.end(), [](char c) { return uchar(c) < 0x80; });
        if (!plain && !validUtf8(line))
            sample.append(line.first(qMin(line.size(), MaxSample - sample.size())));
        start = end;
    }
    return sample;
}

// The 8-bit encodings ICU's detection names that stand for a Windows code page with the same
// letters and more: a file ICU calls ISO-8859-1 is written by a Windows program.
QList<QByteArray> candidatesFor(const QByteArray &icuName)
{
    static const QList<std::pair<QByteArray, QList<QByteArray>>> windows = {
        {"ISO-8859-1", {"windows-1252"}},
        {"ISO-8859-2", {"windows-1250", "ISO-8859-2"}},
        {"ISO-8859-5", {"windows-1251", "ISO-8859-5"}},
        {"ISO-8859-7", {"windows-1253", "ISO-8859-7"}},
        {"ISO-8859-9", {"windows-1254"}},
        {"ISO-8859-8", {"windows-1255"}},
        {"ISO-8859-8-I", {"windows-1255"}},
        {"ISO-8859-6", {"windows-1256", "ISO-8859-6"}},
    };
    for (const auto &[icu, ours] : windows) {
        if (icu == icuName)
            return ours;
    }
    return {icuName};
}

// ICU's encodings that tell nothing here: UTF-16 and UTF-32 without a mark are told by their
// zero bytes, and EBCDIC is no address book's.
bool ignored(const QByteArray &icuName)
{
    return icuName.startsWith("UTF-") || icuName.startsWith("IBM42");
}

// An encoding of several bytes per character (Shift_JIS, GB18030, Big5): it reads almost any
// bytes as some rare ideographs, so it is taken only when ICU is sure of it.
bool multiByte(const QByteArray &name)
{
    UErrorCode status = U_ZERO_ERROR;
    UConverter *converter = ucnv_open(name.constData(), &status);
    if (U_FAILURE(status))
        return false;
    const bool several = ucnv_getMaxCharSize(converter) > 1;
    ucnv_close(converter);
    return several;
}

struct Candidate {
    QByteArray name;
    int confidence = 0;  // ICU's, 0 to 100; 0 where ICU did not name it
};

// ICU's guesses, most likely first, as candidates; Windows-1252 and Mac Roman always among them
// (ICU knows no Mac Roman).
QList<Candidate> candidates(const QByteArray &sample)
{
    constexpr int SureOfSeveralBytes = 50;
    QList<Candidate> list;
    const auto add = [&list](const QByteArray &name, int confidence) {
        if (std::none_of(list.begin(), list.end(), [&name](const Candidate &c) { return c.name == name; }))
            list.append({name, confidence});
    };
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, void (*)(UCharsetDetector *)> detector(ucsdet_open(&status), ucsdet_close);
    ucsdet_setText(detector.get(), sample.constData(), int32_t(sample.size()), &status);
    int32_t found = 0;
    const UCharsetMatch **matches = ucsdet_detectAll(detector.get(), &found, &status);
    for (int32_t i = 0; U_SUCCESS(status) && i < found; ++i) {
        const QByteArray icuName = ucsdet_getName(matches[i], &status);
        const int confidence = ucsdet_getConfidence(matches[i], &status);
        if (ignored(icuName) || (multiByte(icuName) && confidence < SureOfSeveralBytes))
            continue;
        for (const QByteArray &name : candidatesFor(icuName))
            add(name, confidence);
    }
    add("windows-1252", 0);
    add("macintosh", 0);
    // The code page the book holds, and the one most Western exports are in: between readings
    // that fit equally well it is the likelier.
    for (Candidate &candidate : list) {
        if (candidate.name == "windows-1252")
            candidate.confidence += 10;
    }
    return list;
}

// How a character read from a byte above 127 fits the word it stands in: a letter among letters
// of its own script and case fits; a sign inside a word, a capital after a small letter, a
// letter of another script, or a byte the encoding leaves undefined does not.
int fit(QStringView text, qsizetype i)
{
    const QChar c = text[i];
    if (c == QChar::ReplacementCharacter || (c.unicode() >= 0x80 && c.unicode() < 0xA0) || c.unicode() == 0x1A)
        return -5;
    const QChar before = i > 0 ? text[i - 1] : QChar(u' ');
    const QChar after = i + 1 < text.size() ? text[i + 1] : QChar(u' ');
    if (!c.isLetter()) {
        const bool inWord = before.isLetter() && after.isLetter();
        // An apostrophe or a dash stands in a word as in "O’Brien"; a quote beside one.
        if (c.category() == QChar::Punctuation_Dash || c.category() == QChar::Punctuation_FinalQuote
            || c.category() == QChar::Punctuation_InitialQuote || c.category() == QChar::Punctuation_Other)
            return 0;
        return inWord ? -2 : (before.isLetter() || after.isLetter() ? -1 : 0);
    }
    int score = 1;
    for (const QChar n : {before, after}) {
        if (n.isLetter() && n.script() != c.script() && n.script() > QChar::Script_Common && c.script() > QChar::Script_Common)
            score = -2;
    }
    // "LŽger", "иБЮМ": a capital inside a word of small letters.
    if (c.isUpper() && (before.isLower() || (before.isLetter() && after.isLower())))
        score = qMin(score, -1);
    return score;
}

// How much `text` reads like words, from -5 to 1: the characters from bytes above 127 by how
// they fit, where a word of Latin letters that are nearly all accented ("Èìÿ", which is
// Windows-1251's "Имя") fits no language.
double plausibility(QStringView text)
{
    qsizetype scored = 0;
    qint64 total = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i].unicode() < 0x80) {
            ++i;
            continue;
        }
        qsizetype start = i;
        while (start > 0 && text[start - 1].isLetter())
            --start;
        qsizetype end = i;
        while (end < text.size() && (text[end].isLetter() || text[end].unicode() >= 0x80))
            ++end;
        qsizetype plain = 0;
        qsizetype accented = 0;
        bool latin = true;
        for (qsizetype k = start; k < end; ++k) {
            const QChar c = text[k];
            plain += c.unicode() < 0x80 && c.isLetter();
            accented += c.unicode() >= 0x80;
            latin = latin && (!c.isLetter() || c.script() == QChar::Script_Latin);
        }
        const bool overAccented = latin && accented >= 2 && accented > 2 * plain;
        for (qsizetype k = i; k < end; ++k) {
            if (text[k].unicode() < 0x80)
                continue;
            const int score = fit(text, k);
            total += overAccented && score > 0 ? -1 : score;
            ++scored;
        }
        i = end;
    }
    return scored == 0 ? 1.0 : double(total) / double(scored);
}

// Control characters other than tab and line breaks, more than a stray one in a hundred: no
// text file holds them.
bool binary(QByteArrayView sample)
{
    const qsizetype controls = std::count_if(sample.begin(), sample.end(), [](char c) {
        return (uchar(c) < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F;
    });
    return controls * 100 > sample.size();
}

// What reading `sample` in each candidate gives, each different text once, the most plausible
// first: the guess, then the others the user may choose from.
void guess(const QByteArray &sample, Encoding &encoding)
{
    // How far ahead of the next reading the guess must be to stand without asking: as much as
    // ICU's confidence can say, or a third of the characters fitting better.
    constexpr double Clear = 20;
    struct Reading {
        QByteArray name;
        QString text;
        double plausibility = 0;
        double score = 0;
    };
    QList<Reading> readings;
    for (const Candidate &candidate : candidates(sample)) {
        QString text = decode(sample, candidate.name);
        if (std::any_of(readings.begin(), readings.end(), [&text](const Reading &r) { return r.text == text; }))
            continue;
        const double plausible = plausibility(text);
        readings.append({candidate.name, std::move(text), plausible, plausible * 100 + candidate.confidence});
    }
    std::stable_sort(readings.begin(), readings.end(), [](const Reading &a, const Reading &b) { return a.score > b.score; });
    constexpr qsizetype MaxLikely = 4;
    // Where few read plausibly, the user still gets a choice.
    constexpr qsizetype MinLikely = 3;
    for (const Reading &reading : std::as_const(readings)) {
        if (encoding.likely.size() < MinLikely || (reading.plausibility > 0 && encoding.likely.size() < MaxLikely))
            encoding.likely.append(reading.name);
    }
    const Reading &best = readings.first();
    const bool close = readings.size() > 1 && readings.at(1).plausibility > 0 && best.score - readings.at(1).score < Clear;
    // Nothing reads like text, or it is no text: the book's own code page keeps every byte.
    const bool text = best.plausibility > 0 && !binary(sample);
    encoding.weak = !text || close || best.plausibility < 0.5;
    encoding.name = text ? best.name : QByteArray("windows-1252");
    encoding.likely.removeAll(encoding.name);
    encoding.likely.prepend(encoding.name);
}

} // namespace

QString shownName(const QByteArray &name)
{
    static const QList<std::pair<QByteArray, QString>> names = {
        {"macintosh", QStringLiteral("Mac Roman")},
    };
    for (const auto &[known, shown] : names) {
        if (known == name)
            return shown;
    }
    if (name.startsWith("windows-"))
        return QStringLiteral("Windows-") + QString::fromLatin1(name.sliced(8));
    return QString::fromLatin1(name);
}

bool Encoding::unicode() const
{
    return name == "UTF-8" || name == "UTF-16LE" || name == "UTF-16BE";
}

Encoding detect(QByteArrayView bytes)
{
    Encoding encoding;
    QByteArray converted;
    const QByteArrayView text = utf8(bytes, converted);
    if (text.data() == converted.data() && !converted.isNull()) {
        encoding.name = bytes.startsWith("\xFE\xFF") || (bytes.size() > 1 && bytes[0] == 0) ? "UTF-16BE" : "UTF-16LE";
    } else {
        const QByteArray sample = sampleOf(text);
        encoding.name = "UTF-8";
        if (!sample.isEmpty())
            guess(sample, encoding);
    }
    encoding.likely = encoding.likely.isEmpty() ? QList<QByteArray>{encoding.name} : encoding.likely;
    return encoding;
}

std::optional<Encoding> named(const QString &name)
{
    const QByteArray given = name.trimmed().toLatin1();
    UErrorCode status = U_ZERO_ERROR;
    const char *standard = ucnv_getStandardName(given.constData(), "MIME", &status);
    if (!standard || U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        standard = ucnv_getStandardName(given.constData(), "IANA", &status);
    }
    QByteArray canonical = standard && U_SUCCESS(status) ? QByteArray(standard) : given;
    if (canonical.isEmpty() || !QStringDecoder(canonical.constData()).isValid())
        return std::nullopt;
    Encoding encoding;
    encoding.name = canonical;
    encoding.named = true;
    encoding.likely = {canonical};
    return encoding;
}

QString decode(QByteArrayView bytes, const QByteArray &name)
{
    // The decoders pass over a byte-order mark of their own encoding.
    QStringDecoder decoder(name.constData(), QStringDecoder::Flag::Stateless);
    return decoder.isValid() ? decoder.decode(bytes) : QString::fromUtf8(bytes);
}

QStringList tellingLines(QByteArrayView bytes, const QByteArray &name)
{
    constexpr int Lines = 3;
    constexpr qsizetype Width = 70;
    QStringList lines;
    // Some files break their lines with CR alone.
    const QByteArray sample = sampleOf(bytes).replace('\r', '\n');
    for (const QByteArray &line : sample.split('\n')) {
        if (lines.size() == Lines)
            break;
        const QString text = decode(line, name).trimmed();
        if (!text.isEmpty())
            lines.append(text.size() > Width ? text.first(Width) + QStringLiteral("\u2026") : text);
    }
    return lines;
}

QByteArray toUtf8(QByteArrayView bytes, Encoding &encoding, bool *broken)
{
    if (encoding.name.isEmpty())
        encoding = detect(bytes);
    if (encoding.unicode() && !encoding.named) {
        QByteArray converted;
        const QByteArrayView text = utf8(bytes, converted, broken);
        return text.data() == converted.constData() ? converted : text.toByteArray();
    }
    return decode(bytes, encoding.name).toUtf8();
}

} // namespace FileText
