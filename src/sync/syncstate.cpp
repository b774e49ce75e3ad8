/*
 * Keeps the sync state beside a book and reads it back. serialize writes indented JSON by hand,
 * then puts in front of it a line with the format's magic and a SHA-256 hex checksum of the body;
 * save hands those bytes to writeSideFile, which writes a temporary file, syncs it, renames it
 * over the state and syncs the folder. load reads through readSideFile, and parse checks the
 * magic, the checksum and the book's name before it rebuilds a SyncState. A state that cannot be
 * read or proven is moved aside by keepAside rather than deleted. holdsBook tells whether a parsed
 * state's keys still fit the book.
 */
#include "syncstate.h"

#include "cardtext.h"
#include "sha256.h"

#include "storage/filelayer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SyncFiles {

namespace {

// The first line: the format's name and version, then the checksum of everything after it.
// Version 1 kept each card's text; it is read still, its cards turned into their values. A
// program that knows only version 1 keeps a version 2 state aside rather than read cards
// that are not there.
constexpr char Magic[] = "TOLLIMER-SYNC 2 ";
// Only ever read: serialize writes Magic alone, so a state loaded from version 1 is saved again as
// version 2.
constexpr char MagicWithCards[] = "TOLLIMER-SYNC 1 ";

QString systemReason(int error)
{
    // The C library's message for an errno value, decoded with the locale's encoding.
    return QString::fromLocal8Bit(std::strerror(error));
}

// A base as stored back to its fields, each filled to its width; none when it names a field
// a card does not map or a value wider than its field.
std::optional<PersonRecord> baseFrom(const QJsonObject &object)
{
    // The widths come from a default PersonRecord: each mapped member's default size is its
    // field's width. For example, a width of 10 and the text "Ann" give "Ann" followed by seven
    // spaces.
    PersonRecord base;
    qsizetype named = 0;
    for (CardText::Member m : CardText::mappedFields()) {
        const QJsonValue value = object.value(CardText::fieldName(m));
        // A name the object lacks reads as an empty string, so the field comes back as spaces
        // only; it is not counted as named.
        const QString text = value.toString();
        if (text.size() > (base.*m).size())
            return std::nullopt;
        // Counts the names actually present, so that the check below can tell whether the object
        // holds any other name.
        named += value.isUndefined() ? 0 : 1;
        base.*m = text.leftJustified((base.*m).size(), QLatin1Char(' '));
    }
    // Any other name is a field a card does not map.
    if (named != object.size())
        return std::nullopt;
    return base;
}

QJsonArray sortedArray(const QSet<QString> &set)
{
    // QSet has no fixed order; sorting makes equal sets write the same array, and so the same
    // bytes and checksum.
    QStringList list(set.cbegin(), set.cend());
    list.sort();
    return QJsonArray::fromStringList(list);
}

// The inverse of factsFrom: each hash becomes an object whose names are its keys.
QJsonObject factsObject(const HistoryFacts &facts)
{
    QJsonObject renamed, changed;
    for (auto it = facts.renamedFrom.cbegin(); it != facts.renamedFrom.cend(); ++it)
        renamed.insert(it.key(), it.value());
    for (auto it = facts.changed.cbegin(); it != facts.changed.cend(); ++it)
        changed.insert(it.key(), sortedArray(it.value()));
    return QJsonObject{{"removed", sortedArray(facts.removed)}, {"renamedFrom", renamed}, {"changed", changed}};
}

// Parts that are missing or of the wrong type read as empty, so an absent clearedHistory gives
// empty facts rather than an error.
HistoryFacts factsFrom(const QJsonObject &object)
{
    HistoryFacts facts;
    for (const QJsonValue &key : object.value(QLatin1String("removed")).toArray())
        facts.removed.insert(key.toString());
    const QJsonObject renamed = object.value(QLatin1String("renamedFrom")).toObject();
    for (auto it = renamed.begin(); it != renamed.end(); ++it)
        facts.renamedFrom.insert(it.key(), it.value().toString());
    const QJsonObject changed = object.value(QLatin1String("changed")).toObject();
    for (auto it = changed.begin(); it != changed.end(); ++it) {
        // operator[] creates the set even when its array is empty, so a key with no fields
        // survives the round trip.
        QSet<QString> &fields = facts.changed[it.key()];
        for (const QJsonValue &field : it.value().toArray())
            fields.insert(field.toString());
    }
    return facts;
}

// The state's JSON as QJsonDocument writes it indented, byte for byte, written straight from
// the state: a tree of QJsonObjects for every person cost more than all the rest of a sync
// with nothing to do, and held the state several times over. The names of each object come
// in the order of their code units, as QJsonObject keeps them.
const char *const Indents[] = {"", "    ", "        ", "            ", "                "};

void writeString(QByteArray &out, QStringView text)
{
    constexpr char Hex[] = "0123456789abcdef";
    // Printable ASCII other than the quote and the backslash; these are copied as they are.
    const auto plain = [](char16_t c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; };
    out += '"';
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (plain(c)) {
            // A run of plain characters at once: most of the state is such runs.
            qsizetype end = i + 1;
            while (end < text.size() && plain(text.at(end).unicode()))
                ++end;
            const qsizetype at = out.size();
            // Grows the buffer once for the whole run; each unit is below 0x80 and so fits in one
            // byte.
            out.resize(at + end - i);
            char *to = out.data() + at;
            for (qsizetype k = i; k < end; ++k)
                *to++ = char(text.at(k).unicode());
            // The loop's ++i then lands on end, the first unit after the run.
            i = end - 1;
            continue;
        }
        if (c < 0x80) {
            out += '\\';
            switch (c) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '\b': out += 'b'; break;
            case '\f': out += 'f'; break;
            case '\n': out += 'n'; break;
            case '\r': out += 'r'; break;
            case '\t': out += 't'; break;
            default: out += "u00"; out += Hex[c >> 4]; out += Hex[c & 0xf];
            }
            continue;
        }
        // A high surrogate followed by a low one is one character and becomes a single four-byte
        // UTF-8 sequence.
        const bool pair = QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        if (QChar::isSurrogate(c) && !pair) {
            // A lone half of a pair has no UTF-8: escaped, as QJsonDocument escapes it.
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += Hex[(c >> shift) & 0xf];
            continue;
        }
        out += text.sliced(i, pair ? 2 : 1).toUtf8();
        i += pair ? 1 : 0;
    }
    out += '"';
}

// An object's members, each on a line of its own one level in; names given in order.
class JsonObjectText
{
public:
    // Opens the brace at once. Members are then written with member() and the object is ended with
    // close(); a nested object shares the buffer and must be closed before the outer object's next
    // member. Indents has five entries, so level may be at most 3.
    JsonObjectText(QByteArray &out, int level)
        : m_out(out), m_level(level)
    {
        m_out += "{\n";
    }

    // Writes the separator, the indent, the quoted name and the colon, then answers the buffer so
    // that the caller appends the value right after it.
    QByteArray &member(QStringView name)
    {
        // Puts a comma before every member but the first, so there is never a trailing comma.
        if (m_members++ > 0)
            m_out += ",\n";
        m_out += Indents[m_level + 1];
        writeString(m_out, name);
        m_out += ": ";
        return m_out;
    }

    void close()
    {
        // With no members, the closing brace comes on the line after the opening one.
        if (m_members > 0)
            m_out += '\n';
        m_out += Indents[m_level];
        m_out += '}';
    }

private:
    QByteArray &m_out;
    int m_level;
    int m_members = 0;
};

// One person of the state, at the third level of the file.
void writeEntry(QByteArray &out, const SyncEntry &e)
{
    // Members come in sorted order: base (only when the entry has one), deviations (always
    // written, even when empty), etag, hash, href, key, slot, uid.
    JsonObjectText entry(out, 2);
    if (e.base) {
        // The fields a card maps, by name: the order the base's members are written in.
        static const QList<std::pair<QString, CardText::Member>> byName = [] {
            QList<std::pair<QString, CardText::Member>> fields;
            for (CardText::Member m : CardText::mappedFields())
                fields.append({CardText::fieldName(m), m});
            // QString's operator< compares code units, which is the order the names must come in.
            // Being static, the list is built once for every entry written.
            std::sort(fields.begin(), fields.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
            return fields;
        }();
        // The base nests one level deeper, inside the entry's "base" member.
        JsonObjectText base(entry.member(u"base"), 3);
        for (const auto &[name, m] : byName) {
            // Without the spaces that fill the field to its width.
            const QString &value = (*e.base).*m;
            // "Ann       " is written as "Ann". A field of spaces only is left out, and baseFrom
            // pads both cases back to the same value.
            qsizetype end = value.size();
            while (end > 0 && value.at(end - 1) == QLatin1Char(' '))
                --end;
            if (end > 0)
                writeString(base.member(name), QStringView(value).first(end));
        }
        base.close();
    }
    JsonObjectText deviations(entry.member(u"deviations"), 3);
    // QMap iterates its keys in order, so the deviations come out sorted without further work.
    for (auto it = e.deviations.cbegin(); it != e.deviations.cend(); ++it)
        writeString(deviations.member(it.key()), it.value());
    deviations.close();
    writeString(entry.member(u"etag"), e.etag);
    // The hash is held as hex text in bytes, read here as Latin-1.
    writeString(entry.member(u"hash"), QString::fromLatin1(e.hash));
    writeString(entry.member(u"href"), e.href);
    writeString(entry.member(u"key"), e.key);
    // The slot is a bare JSON number, not a string.
    entry.member(u"slot") += QByteArray::number(e.slot);
    writeString(entry.member(u"uid"), e.uid);
    entry.close();
}

} // namespace

// For example, a book at /b/x.tlm keeps its state at /b/x.tlm-sync.
QString statePath(const QString &bookPath)
{
    return bookPath + QLatin1String("-sync");
}

QString conflictsPath(const QString &bookPath)
{
    return bookPath + QLatin1String("-conflicts.vcf");
}

bool readSideFile(const QString &path, QByteArray &bytes, QString &error, bool &missing)
{
    missing = false;
    const QByteArray name = QFile::encodeName(path);
    // O_NOFOLLOW makes a symbolic link fail with ELOOP. O_NONBLOCK keeps the open of a FIFO from
    // waiting for a writer; such a file is then refused as not regular.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        // Only ENOENT counts as missing; load treats that as a first sync, not an error.
        missing = errno == ENOENT;
        error = QCoreApplication::translate("SyncState", "%1: %2").arg(path, errno == ELOOP ? QCoreApplication::translate("SyncState", "is a symbolic link; not followed") : systemReason(errno));
        return false;
    }
    // fstat on the open descriptor checks the very file that is read, not the name, which could
    // point elsewhere by then.
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0;
    if (!ok)
        error = QCoreApplication::translate("SyncState", "%1: %2").arg(path, systemReason(errno));
    else if (!S_ISREG(info.st_mode))
        error = QCoreApplication::translate("SyncState", "%1: not a regular file").arg(path);
    else if (info.st_size > MaxSideFileSize)
        error = QCoreApplication::translate("SyncState", "%1: larger than %2 bytes; not read").arg(path).arg(MaxSideFileSize);
    // Each failed check above left error set.
    ok = ok && error.isEmpty();
    if (ok) {
        // Reads up to the size fstat gave. A file that grew since then is cut at that size; one
        // that shrank makes read answer 0, which is reported as shorter than its size.
        bytes.resize(info.st_size);
        qint64 done = 0;
        while (done < info.st_size) {
            const ssize_t n = ::read(fd, bytes.data() + done, size_t(info.st_size - done));
            // A read interrupted by a signal is tried again.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                error = QCoreApplication::translate("SyncState", "%1: %2").arg(path, n < 0 ? systemReason(errno) : QCoreApplication::translate("SyncState", "shorter than its size"));
                ok = false;
                break;
            }
            done += n;
        }
    }
    ::close(fd);
    return ok;
}

// The temporary file is the name with a dot in front and ".new" after it, in the same folder, so
// the rename never crosses a filesystem: /b/x.tlm-sync is written first as /b/.x.tlm-sync.new.
// Answers an empty string on success.
QString writeSideFile(const QString &path, const QByteArray &bytes)
{
    const QFileInfo info(path);
    const QString temporary = info.dir().filePath(QLatin1Char('.') + info.fileName() + QLatin1String(".new"));
    const QByteArray tempName = QFile::encodeName(temporary);
    // Builds the message while errno still belongs to the call that failed, then removes the
    // temporary file.
    const auto failed = [&](const QString &file) {
        const QString message = QCoreApplication::translate("SyncState", "%1: %2").arg(file, systemReason(errno));
        ::unlink(tempName.constData());
        return message;
    };
    // A leftover of a cut write is ours to replace; a link in its place is not followed.
    ::unlink(tempName.constData());
    // With the unlink before it, O_EXCL creates a fresh file; if something takes the name in
    // between, the open fails. 0600 leaves it to its owner.
    const int fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return failed(temporary);
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const QString message = failed(temporary);
            ::close(fd);
            return message;
        }
        done += n;
    }
    // Flushes the bytes to disk before the rename makes them the state.
    if (::fsync(fd) != 0) {
        const QString message = failed(temporary);
        ::close(fd);
        return message;
    }
    if (::close(fd) != 0)
        return failed(temporary);
    // rename replaces the old state in one step; when it fails, the old state stays as it was.
    if (::rename(tempName.constData(), QFile::encodeName(path).constData()) != 0)
        return failed(path);
    // Syncing the folder makes the rename itself durable. A folder that cannot be opened is not
    // synced, and the write still counts as done.
    const int folder = ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        const bool synced = ::fsync(folder) == 0;
        // Saved before close, which may change errno.
        const int error = errno;
        ::close(folder);
        if (!synced)
            return QCoreApplication::translate("SyncState", "%1: %2").arg(info.absolutePath(), systemReason(error));
    }
    return {};
}

QByteArray serialize(const QString &bookName, const SyncState &state)
{
    QByteArray body;
    // Reserved ahead so that the buffer seldom grows while the entries are written.
    body.reserve(512 + state.entries.size() * 640);
    // The root's members are written in sorted order: book, clearedHistory, collection,
    // historySequence, insecureHttp, pending, persons, token, user.
    JsonObjectText root(body, 0);
    writeString(root.member(u"book"), bookName);
    if (!state.clearedHistory.isEmpty()) {
        // Rare (a cleared history not yet synchronized): written by QJsonDocument, one level in.
        QByteArray facts = QJsonDocument(factsObject(state.clearedHistory)).toJson(QJsonDocument::Indented);
        // Drops the newline that toJson puts at the end, then indents every following line one
        // level, so the object sits as a member of the root.
        facts.chop(1);
        facts.replace("\n", QByteArray("\n") + Indents[1]);
        root.member(u"clearedHistory") += facts;
    }
    writeString(root.member(u"collection"), state.collection);
    if (state.historySequence)
        writeString(root.member(u"historySequence"), QString::number(*state.historySequence));
    root.member(u"insecureHttp") += state.insecureHttp ? "true" : "false";
    QByteArray &pending = root.member(u"pending");
    // Each card is indented two levels, and the closing bracket is indented one level.
    pending += "[\n";
    for (qsizetype i = 0; i < state.pending.size(); ++i) {
        const PendingCard &p = state.pending.at(i);
        pending += i == 0 ? QByteArray() : QByteArray(",\n");
        pending += Indents[2];
        // JsonObjectText writes only the brace, so the indent before it is added by hand above.
        JsonObjectText card(pending, 2);
        writeString(card.member(u"href"), p.href);
        writeString(card.member(u"key"), p.key);
        writeString(card.member(u"uid"), p.uid);
        card.close();
    }
    // An empty list gives "[" with its closing bracket on the next line.
    pending += state.pending.isEmpty() ? "" : "\n";
    pending += Indents[1];
    pending += ']';
    QByteArray &persons = root.member(u"persons");
    persons += "[\n";
    for (qsizetype i = 0; i < state.entries.size(); ++i) {
        persons += i == 0 ? QByteArray() : QByteArray(",\n");
        persons += Indents[2];
        writeEntry(persons, state.entries.at(i));
    }
    persons += state.entries.isEmpty() ? "" : "\n";
    persons += Indents[1];
    persons += ']';
    writeString(root.member(u"token"), state.token);
    writeString(root.member(u"user"), state.user);
    root.close();
    // The final newline belongs to the body and so to the checksum.
    body += '\n';
    // The checksum covers the body only; the first newline ends the line that holds it.
    return Magic + Sha256::hex(body) + '\n' + body;
}

std::optional<SyncState> parse(const QString &bookName, QByteArrayView bytes, QString &why)
{
    const qsizetype newline = bytes.indexOf('\n');
    // Version 1 is known by its own magic; anything else must start with Magic.
    const bool withCards = bytes.startsWith(QByteArrayView(MagicWithCards));
    const QByteArrayView magic(withCards ? MagicWithCards : Magic);
    if (newline < 0 || !bytes.startsWith(magic)) {
        why = QCoreApplication::translate("SyncState", "not a Tollimer sync state");
        return std::nullopt;
    }
    // The checksum is the text between the magic and the first newline.
    const QByteArrayView checksum = bytes.sliced(magic.size(), newline - magic.size());
    const QByteArrayView body = bytes.sliced(newline + 1);
    // Compared byte for byte with a fresh hex digest of the body.
    if (checksum != Sha256::hex(body)) {
        why = QCoreApplication::translate("SyncState", "incomplete or damaged (its checksum does not match)");
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body.toByteArray(), &error);
    const QJsonObject root = document.object();
    // A syntax error is refused, and so is a document whose top level is not an object.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        why = QCoreApplication::translate("SyncState", "damaged: %1").arg(error.errorString());
        return std::nullopt;
    }
    // The name parse receives is the book's file name, so a state copied beside a book of another
    // name is refused.
    if (root.value(QLatin1String("book")).toString() != bookName) {
        why = QCoreApplication::translate("SyncState", "belongs to the book \"%1\"").arg(root.value(QLatin1String("book")).toString());
        return std::nullopt;
    }
    SyncState state;
    state.collection = root.value(QLatin1String("collection")).toString();
    state.user = root.value(QLatin1String("user")).toString();
    // Missing fields read as their defaults: empty strings and false.
    state.insecureHttp = root.value(QLatin1String("insecureHttp")).toBool();
    state.token = root.value(QLatin1String("token")).toString();
    if (root.contains(QLatin1String("historySequence"))) {
        bool ok = false;
        // "42" gives 42; an empty or non-numeric text leaves ok false and refuses the whole state.
        state.historySequence = root.value(QLatin1String("historySequence")).toString().toULongLong(&ok);
        if (!ok) {
            why = QCoreApplication::translate("SyncState", "damaged: its history sequence is no number");
            return std::nullopt;
        }
    }
    // An absent clearedHistory gives empty facts.
    state.clearedHistory = factsFrom(root.value(QLatin1String("clearedHistory")).toObject());
    for (const QJsonValue &value : root.value(QLatin1String("persons")).toArray()) {
        const QJsonObject o = value.toObject();
        SyncEntry e;
        e.key = o.value(QLatin1String("key")).toString();
        e.href = o.value(QLatin1String("href")).toString();
        e.etag = o.value(QLatin1String("etag")).toString();
        e.uid = o.value(QLatin1String("uid")).toString();
        e.hash = o.value(QLatin1String("hash")).toString().toLatin1();
        // A missing slot reads as 0.
        e.slot = o.value(QLatin1String("slot")).toInt();
        // In version 1, a card that cannot be mapped leaves the entry with no base without
        // refusing the state.
        if (withCards) {
            // Read once more for its values; the text itself is not kept.
            if (const std::optional<PersonRecord> mapped = CardText::mapped(o.value(QLatin1String("card")).toString().toUtf8()))
                e.base = CardText::mappedValues(*mapped);
        } else if (o.contains(QLatin1String("base"))) {
            // In version 2, a base must fit the book exactly, or the whole state is refused.
            e.base = baseFrom(o.value(QLatin1String("base")).toObject());
            if (!e.base) {
                why = QCoreApplication::translate("SyncState", "damaged: a person's fields do not fit the book");
                return std::nullopt;
            }
        }
        const QJsonObject deviations = o.value(QLatin1String("deviations")).toObject();
        for (auto it = deviations.begin(); it != deviations.end(); ++it)
            e.deviations.insert(it.key(), it.value().toString());
        // Only the key and the href are required; every other field may be empty.
        if (e.key.isEmpty() || e.href.isEmpty()) {
            why = QCoreApplication::translate("SyncState", "damaged: a person without key or card");
            return std::nullopt;
        }
        state.entries.append(e);
    }
    for (const QJsonValue &value : root.value(QLatin1String("pending")).toArray()) {
        // Pending cards are taken as they stand, with no check for empty values.
        const QJsonObject o = value.toObject();
        state.pending.append({o.value(QLatin1String("key")).toString(), o.value(QLatin1String("href")).toString(),
                              o.value(QLatin1String("uid")).toString()});
    }
    return state;
}

// There are three outcomes. With no file, nothing is set; a proven state is returned as it is;
// otherwise error is set, the state is empty, and the file is moved aside.
Loaded load(const QString &bookPath)
{
    Loaded loaded;
    const QString path = statePath(bookPath);
    QByteArray bytes;
    QString error;
    bool missing = false;
    if (!readSideFile(path, bytes, error, missing)) {
        // No file and no error: the sync runs as a first sync.
        if (missing)
            return loaded;
        loaded.error = error;
    } else {
        QString why;
        // Uses the same file name that save gives serialize.
        loaded.state = parse(QFileInfo(bookPath).fileName(), bytes, why);
        if (loaded.state)
            return loaded;
        loaded.error = QCoreApplication::translate("SyncState", "%1: %2").arg(path, why);
    }
    // Kept for the user to look at; the sync goes on as a first sync.
    QString why;
    loaded.keptAside = keepAside(bookPath, why);
    // When the move fails, both reasons end up in error, and the file stays where it was.
    if (loaded.keptAside.isEmpty())
        loaded.error += QCoreApplication::translate("SyncState", "; it could not be moved aside: %1").arg(why);
    return loaded;
}

QString keepAside(const QString &bookPath, QString &error)
{
    const QString path = statePath(bookPath);
    // The stem is the state's path, ".unproven-" and the UTC time as yyyyMMddTHHmmss.
    const QString stem = path + QLatin1String(".unproven-")
                         + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddTHHmmss"));
    // Never over another state kept aside: several in one second get a counter.
    PosixFileLayer files;
    // Tries the stem, then the stem followed by -2, -3 and so on; the loop ends only on a
    // successful move or on a failure other than EEXIST.
    for (int n = 1;; ++n) {
        const QString aside = n == 1 ? stem : stem + QLatin1Char('-') + QString::number(n);
        const FileLayer::Failure failure = files.moveAside(path, aside);
        if (!failure)
            return aside;
        if (failure->code != EEXIST) {
            error = failure->reason;
            return {};
        }
    }
}

bool holdsBook(const SyncState &state, const QSet<QString> &bookKeys, const QSet<QString> &leftByCommand)
{
    // However few they are: a state of two persons names a book as surely as one of two hundred.
    qsizetype found = 0;
    for (const SyncEntry &entry : state.entries)
        found += bookKeys.contains(entry.key) || leftByCommand.contains(entry.key) ? 1 : 0;
    // With 3 entries, 2 found give 4 >= 3 and the state holds the book, while 1 found gives 2 < 3.
    // An empty state gives 0 >= 0 and so holds any book.
    return found * 2 >= state.entries.size();
}

QString save(const QString &bookPath, const SyncState &state)
{
    // Names the state by the book's file name, which is what load checks it against.
    return writeSideFile(statePath(bookPath), serialize(QFileInfo(bookPath).fileName(), state));
}

} // namespace SyncFiles
