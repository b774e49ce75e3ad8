// The sync state beside a book: written whole, read as untrusted input, and kept aside
// (never applied, never deleted) when it cannot prove it belongs to the book.

#include "sync/cardtext.h"
#include "sync/syncstate.h"

#include "exchange/exchangeperson.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <sys/stat.h>

// Tests for the sync state file kept beside a book: SyncFiles::save and load must round-trip a
// state, and an older state that stored whole card text must load as field values and save without
// that text. A state file that fails its checks must be moved aside, not read, and
// SyncFiles::keepAside must give each moved file its own name. Stored field values that do not fit
// the book must be refused, and SyncFiles::serialize must match, byte for byte, the
// QJsonDocument-based writer below. Qt Test calls init before every test, so each test starts from
// the same m_state. All tests share one temporary directory.
class TestSyncState : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void writesWholeAndReadsBack();
    void aStateThatKeptCardsIsReadAsTheirValues();
    void unprovenStateIsKeptAside_data();
    void unprovenStateIsKeptAside();
    void statesKeptAsideInOneSecondAllStay();
    void storedValuesThatDoNotFitAreRefused_data();
    void storedValuesThatDoNotFitAreRefused();
    void writtenAsQtsJsonWritesIt_data();
    void writtenAsQtsJsonWritesIt();

private:
    // Created once with the test object, so files left by earlier tests stay in this directory.
    // Tests run in the order they are declared, which is why only the first test can expect the
    // directory to hold a single file.
    QTemporaryDir m_dir;
    QString m_book;
    SyncState m_state;
};

void TestSyncState::init()
{
    QVERIFY(m_dir.isValid());
    m_book = m_dir.filePath(QStringLiteral("Friends.TLM"));
    // Cleared first so that fields one test changes, such as insecureHttp or clearedHistory, do
    // not carry into the next test.
    m_state = {};
    m_state.collection = QStringLiteral("https://dav.example.org/anna/contacts/");
    m_state.user = QStringLiteral("anna");
    m_state.token = QStringLiteral("http://example.org/ns/sync/abc");
    // Two shapes of entry: one whose base is mapped from a card and has a deviation, and one with
    // an empty uid and no base, so both round-trip.
    m_state.entries = {{QStringLiteral("Smith, Anna"), QStringLiteral("/anna/contacts/1.vcf"), QStringLiteral("\"e1\""),
                        QStringLiteral("u1"), "00ff",
                        CardText::mappedValues(*CardText::mapped("BEGIN:VCARD\r\nN:Smith;Anna;;;\r\nEMAIL:anna@example.org\r\nEND:VCARD\r\n")), 3,
                        {{QStringLiteral("FirstName"), QStringLiteral("Anna (2)")}}},
                       {QStringLiteral("Brown, Bob"), QStringLiteral("/anna/contacts/3.vcf"), QStringLiteral("\"e3\""),
                        QString(), "0a0b", std::nullopt, 4, {}}};
    m_state.pending = {{QStringLiteral("Brown, Bob"), QStringLiteral("/anna/contacts/2.vcf"), QStringLiteral("u2")}};
    m_state.historySequence = Q_UINT64_C(9007199254740993); // no double holds it
}

void TestSyncState::writesWholeAndReadsBack()
{
    // An empty string means the save succeeded; otherwise it holds the error text.
    QCOMPARE(SyncFiles::save(m_book, m_state), QString());
    const SyncFiles::Loaded loaded = SyncFiles::load(m_book);
    QCOMPARE(loaded.error, QString());
    QVERIFY(loaded.state);
    QCOMPARE(*loaded.state, m_state);
    // Private to its owner, with nothing left of the temporary file.
    QCOMPARE(QFile::permissions(SyncFiles::statePath(m_book)) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    // QDir::Hidden is included so that a leftover dot-named temporary file would also be listed;
    // only the state file may remain.
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"Friends.TLM-sync"}));
    const QByteArray bytes = [&] { QFile f(SyncFiles::statePath(m_book)); return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray(); }();
    // The header is a tag and format number, then the hex SHA-256 of the body and a newline, as
    // the hand-built files below show.
    QVERIFY(bytes.startsWith("TOLLIMER-SYNC 2 "));
    // The base keeps a field's text only, not the spaces that fill it to its width.
    QVERIFY2(bytes.contains("\"Email\": \"anna@example.org\"") && !bytes.contains("anna@example.org "), bytes);
}

// A state of the first version kept each card's text; it is read as the card's values, and
// written back without the text.
void TestSyncState::aStateThatKeptCardsIsReadAsTheirValues()
{
    // 3000 bytes encode to 4000 Base64 characters, a large value that must not survive into the
    // rewritten file.
    const QByteArray photo = QByteArray(3000, 'P').toBase64();
    // The stored key differs from the fixture's key, and the second card is empty text, so it
    // cannot be mapped.
    const QByteArray body = QByteArray(R"json({
    "book": "Friends.TLM",
    "collection": "https://dav.example.org/anna/contacts/",
    "historySequence": "12",
    "insecureHttp": false,
    "pending": [
        {"href": "/anna/contacts/2.vcf", "key": "Brown, Bob", "uid": "u2"}
    ],
    "persons": [
        {
            "card": "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:u1\r\nFN:Anna Smith\r\nN:Smith;Anna;;;\r\nEMAIL:anna@example.org\r\nTEL:+44 1\r\nPHOTO;ENCODING=b;TYPE=PNG:)json")
                            + photo + R"json(\r\nX-PHONE-THING:keep me\r\nEND:VCARD\r\n",
            "deviations": {"FirstName": "Anna (2)"},
            "etag": "\"e1\"",
            "hash": "00ff",
            "href": "/anna/contacts/1.vcf",
            "key": "Smith, Anna (2)",
            "slot": 3,
            "uid": "u1"
        },
        {"card": "", "deviations": {}, "etag": "\"e3\"", "hash": "0a0b", "href": "/anna/contacts/3.vcf", "key": "Brown, Bob", "slot": 4, "uid": ""}
    ],
    "token": "http://example.org/ns/sync/abc",
    "user": "anna"
}
)json";
    QFile file(SyncFiles::statePath(m_book));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The checksum covers the body bytes only, not the header line in front of them.
    file.write("TOLLIMER-SYNC 1 " + QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex() + '\n' + body);
    file.close();

    const SyncFiles::Loaded loaded = SyncFiles::load(m_book);
    QCOMPARE(loaded.error, QString());
    QVERIFY(loaded.state);
    QCOMPARE(loaded.state->entries.size(), 2);
    const SyncEntry &anna = loaded.state->entries.first();
    QCOMPARE(anna.key, QStringLiteral("Smith, Anna (2)"));
    QCOMPARE(anna.uid, QStringLiteral("u1"));
    QCOMPARE(anna.slot, 3);
    QCOMPARE(anna.deviations.value(QStringLiteral("FirstName")), QStringLiteral("Anna (2)"));
    QVERIFY(anna.base);
    QCOMPARE(exportText(anna.base->LastName), QStringLiteral("Smith"));
    QCOMPARE(exportText(anna.base->FirstName), QStringLiteral("Anna"));
    QCOMPARE(exportText(anna.base->Email), QStringLiteral("anna@example.org"));
    QCOMPARE(exportText(anna.base->Telephone), QStringLiteral("+44 1"));
    QVERIFY(!loaded.state->entries.last().base); // a card that could not be read has no base
    // The older file holds the sequence as the string "12", which is read as a number.
    QCOMPARE(loaded.state->historySequence, std::optional<quint64>(12));
    QCOMPARE(loaded.state->pending.size(), 1);

    // Written back, it holds the values and no card.
    QCOMPARE(SyncFiles::save(m_book, *loaded.state), QString());
    // The same QFile is reopened by path after save has replaced the file.
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("TOLLIMER-SYNC 2 "));
    // A 40-character slice of the photo is enough to show that no part of the photo remains.
    for (const QByteArray &gone : {QByteArray("BEGIN:VCARD"), QByteArray("\"card\""), photo.left(40), QByteArray("X-PHONE-THING")})
        QVERIFY2(!bytes.contains(gone), gone);
    const SyncFiles::Loaded again = SyncFiles::load(m_book);
    QVERIFY(again.state);
    // After conversion the state is stable: saving and loading again gives an equal state.
    QCOMPARE(*again.state, *loaded.state);
}

void TestSyncState::unprovenStateIsKeptAside_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("reason");
    // Each row gives a kind of damage and a fragment the load error must contain.
    QTest::newRow("cut short") << "cut" << "checksum does not match";
    QTest::newRow("another book's") << "other" << "belongs to the book \"Other.TLM\"";
    QTest::newRow("not ours") << "foreign" << "not a Tollimer sync state";
    QTest::newRow("a link") << "link" << "symbolic link";
    QTest::newRow("a pipe") << "fifo" << "not a regular file";
}

void TestSyncState::unprovenStateIsKeptAside()
{
    QFETCH(QString, damage);
    QFETCH(QString, reason);
    const QString path = SyncFiles::statePath(m_book);
    // The "other" case re-serializes under another book name, so its checksum is still valid and
    // only the book check can reject it.
    QByteArray bytes = SyncFiles::serialize(QStringLiteral("Friends.TLM"), m_state);
    // Dropping the last 10 bytes leaves a header whose checksum no longer matches the body.
    if (damage == QLatin1String("cut"))
        bytes.chop(10);
    else if (damage == QLatin1String("other"))
        bytes = SyncFiles::serialize(QStringLiteral("Other.TLM"), m_state);
    else if (damage == QLatin1String("foreign"))
        bytes = "{}";
    if (damage == QLatin1String("link")) {
        QFile target(m_dir.filePath(QStringLiteral("target")));
        QVERIFY(target.open(QIODevice::WriteOnly));
        target.write(bytes);
        target.close();
        // The link points at a valid, unmodified state, so it is refused only for being a link.
        QVERIFY(QFile::link(target.fileName(), path));
    } else if (damage == QLatin1String("fifo")) {
        // A named pipe with mode 0600 stands at the state path; the expected error is "not a
        // regular file".
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    const SyncFiles::Loaded loaded = SyncFiles::load(m_book);
    QVERIFY(!loaded.state);
    QVERIFY2(loaded.error.contains(reason) && loaded.error.contains(path), qPrintable(loaded.error));
    // The moved file is named after the state path with ".unproven-" and a suffix, so it stays
    // beside the book.
    QVERIFY(loaded.keptAside.startsWith(path + QLatin1String(".unproven-")));
    QVERIFY(!QFileInfo::exists(path));
    // QFileInfo::exists follows links, so isSymLink also accepts the moved link itself in the link
    // case.
    QVERIFY(QFileInfo(loaded.keptAside).exists() || QFileInfo(loaded.keptAside).isSymLink());
}

void TestSyncState::statesKeptAsideInOneSecondAllStay()
{
    // Files moved aside by earlier tests in the shared directory are removed so they cannot clash
    // with these three.
    QDir folder(m_dir.path());
    for (const QString &name : folder.entryList({QStringLiteral("*.unproven-*")}))
        QVERIFY(folder.remove(name));
    QStringList aside;
    // Three save-and-keepAside cycles run back to back and will usually fall within one second, so
    // the names must differ by more than a seconds timestamp.
    for (int i = 0; i < 3; ++i) {
        m_state.user = QStringLiteral("user%1").arg(i);
        QCOMPARE(SyncFiles::save(m_book, m_state), QString());
        QString error;
        // keepAside returns the new path, or an empty string with the reason put into error.
        aside.append(SyncFiles::keepAside(m_book, error));
        QVERIFY2(!aside.last().isEmpty(), qPrintable(error));
    }
    QCOMPARE(QSet<QString>(aside.cbegin(), aside.cend()).size(), 3);
    // Each holds the state it was, none written over.
    for (int i = 0; i < 3; ++i) {
        QFile file(aside.at(i));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains(QStringLiteral("user%1").arg(i).toUtf8()));
    }
    // Once the last state has been moved aside, nothing is left at the state path.
    QVERIFY(!QFile::exists(SyncFiles::statePath(m_book)));
}

void TestSyncState::storedValuesThatDoNotFitAreRefused_data()
{
    // Each row gives the stored base object and whether the whole state should load.
    QTest::addColumn<QByteArray>("base");
    QTest::addColumn<bool>("read");
    QTest::newRow("mapped fields") << QByteArray(R"({"LastName": "Smith", "Email": "anna@example.org"})") << true;
    QTest::newRow("none") << QByteArray("{}") << true;
    // FullName is the key field, which is not among the mapped fields, so a base that names it is
    // refused.
    QTest::newRow("the key, which no card maps") << QByteArray(R"({"FullName": "Smith, Anna"})") << false;
    QTest::newRow("a name of no field") << QByteArray(R"({"LastName": "Smith", "Nickname": "Ann"})") << false;
    // One character longer than the LastName field is wide.
    QTest::newRow("wider than its field")
        << QByteArray(R"({"LastName": ")" + QByteArray(BookFormat::LastName.size + 1, 'x') + R"("})") << false;
}

// The values a state keeps are read back into the book's fields only where they fit them.
void TestSyncState::storedValuesThatDoNotFitAreRefused()
{
    QFETCH(QByteArray, base);
    QFETCH(bool, read);
    // A minimal format-2 body with one person and no historySequence; the checksum is computed
    // below as save would.
    const QByteArray body = R"({"book": "Friends.TLM", "collection": "https://dav.example.org/anna/contacts/", "persons": [)"
                            R"({"base": )" + base + R"(, "etag": "\"e1\"", "hash": "00", "href": "/anna/contacts/1.vcf", )"
                            R"("key": "Smith, Anna", "slot": 1, "uid": "u1"}], "pending": [], "token": "", "user": "anna"})";
    QFile file(SyncFiles::statePath(m_book));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("TOLLIMER-SYNC 2 " + QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex() + '\n' + body);
    file.close();

    const SyncFiles::Loaded loaded = SyncFiles::load(m_book);
    // A base that does not fit rejects the whole state, not only that entry.
    QCOMPARE(bool(loaded.state), read);
    if (!read) {
        QVERIFY2(loaded.error.contains(QLatin1String("do not fit the book")), qPrintable(loaded.error));
        return;
    }
    const SyncEntry &anna = loaded.state->entries.constFirst();
    QVERIFY(anna.base);
    // Each value is read back padded to its field's full width, the same size as in a default
    // PersonRecord; for example "Smith" fills all of LastName.
    for (CardText::Member m : CardText::mappedFields())
        QCOMPARE((*anna.base.*m).size(), (PersonRecord().*m).size());
    // Fields missing from the base read back as empty.
    QCOMPARE(exportText(anna.base->LastName), base.contains("Smith") ? QStringLiteral("Smith") : QString());
    QCOMPARE(exportText(anna.base->Email), base.contains("anna@") ? QStringLiteral("anna@example.org") : QString());
}

namespace {

// The state as the versions before wrote it, through QJsonDocument: the bytes a state is
// written in stay those.
QByteArray writtenByQtJson(const QString &bookName, const SyncState &state)
{
    QJsonArray entries;
    for (const SyncEntry &e : state.entries) {
        QJsonObject deviations;
        for (auto it = e.deviations.cbegin(); it != e.deviations.cend(); ++it)
            deviations.insert(it.key(), it.value());
        // QJsonObject keeps its keys sorted, so the output order does not follow this insertion
        // order.
        QJsonObject entry{{"key", e.key}, {"href", e.href}, {"etag", e.etag}, {"uid", e.uid},
                          {"hash", QString::fromLatin1(e.hash)}, {"slot", e.slot}, {"deviations", deviations}};
        if (e.base) {
            QJsonObject base;
            for (CardText::Member m : CardText::mappedFields()) {
                const QString value = (*e.base.*m);
                // Trailing spaces are trimmed, so "Smith" followed by spaces is written as
                // "Smith", and a field that is all spaces is left out.
                qsizetype end = value.size();
                while (end > 0 && value.at(end - 1) == QLatin1Char(' '))
                    --end;
                if (end > 0)
                    base.insert(CardText::fieldName(m), value.first(end));
            }
            entry.insert(QLatin1String("base"), base);
        }
        entries.append(entry);
    }
    QJsonArray pending;
    for (const PendingCard &p : state.pending)
        pending.append(QJsonObject{{"key", p.key}, {"href", p.href}, {"uid", p.uid}});
    QJsonObject root{{"book", bookName}, {"collection", state.collection}, {"user", state.user},
                     {"insecureHttp", state.insecureHttp}, {"token", state.token},
                     {"persons", entries}, {"pending", pending}};
    // Written as a decimal string so that values too large for a double, like the fixture's, keep
    // every digit.
    if (state.historySequence)
        root.insert(QLatin1String("historySequence"), QString::number(*state.historySequence));
    // clearedHistory is written only when it has content, so an empty state has no such key.
    if (!state.clearedHistory.isEmpty()) {
        // QSet order is unspecified, so the set is sorted to make the output repeatable.
        const auto sorted = [](const QSet<QString> &set) {
            QStringList list(set.cbegin(), set.cend());
            list.sort();
            return QJsonArray::fromStringList(list);
        };
        QJsonObject renamed, changed;
        for (auto it = state.clearedHistory.renamedFrom.cbegin(); it != state.clearedHistory.renamedFrom.cend(); ++it)
            renamed.insert(it.key(), it.value());
        for (auto it = state.clearedHistory.changed.cbegin(); it != state.clearedHistory.changed.cend(); ++it)
            changed.insert(it.key(), sorted(it.value()));
        root.insert(QLatin1String("clearedHistory"),
                    QJsonObject{{"removed", sorted(state.clearedHistory.removed)}, {"renamedFrom", renamed}, {"changed", changed}});
    }
    // Indented output is the body that the checksum in the header covers.
    const QByteArray body = QJsonDocument(root).toJson(QJsonDocument::Indented);
    return "TOLLIMER-SYNC 2 " + QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex() + '\n' + body;
}

} // namespace

void TestSyncState::writtenAsQtsJsonWritesIt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("empty");
    QTest::newRow("plain") << QStringLiteral("Smith, Anna") << false;
    // Quotes, a backslash, the short escapes, the lowest and highest C0 controls, and DEL, which
    // JSON does not require to be escaped.
    QTest::newRow("quotes, backslash, controls") << QStringLiteral("\"a\\b\"\t\r\n\b\f\x01\x1f\x7f") << false;
    // Latin-1, BMP and astral characters; the last one needs a surrogate pair in UTF-16.
    QTest::newRow("beyond ASCII") << QStringLiteral("Wei\u00df, \u00c5sa \u20ac \U0001F600") << false;
    // Unpaired high and low surrogates around a plain letter; both writers must handle them the
    // same way.
    QTest::newRow("half a pair") << QString(QChar(0xd800)) + QStringLiteral("x") + QChar(0xdc00) << false;
    // This row runs the empty state through both writers.
    QTest::newRow("nothing synced, nothing pending") << QStringLiteral("x") << true;
}

void TestSyncState::writtenAsQtsJsonWritesIt()
{
    QFETCH(QString, text);
    QFETCH(bool, empty);
    // With entries, pending, historySequence and clearedHistory all empty, the optional keys are
    // left out.
    if (empty) {
        m_state.entries.clear();
        m_state.pending.clear();
        m_state.historySequence.reset();
        m_state.clearedHistory = {};
    } else {
        // What a cleared history left for the next sync to send, named in the same text.
        m_state.clearedHistory.removed = {text, QStringLiteral("Adams, Zed")};
        m_state.clearedHistory.renamedFrom.insert(QStringLiteral("Smith, Ann"), text);
        m_state.clearedHistory.changed.insert(text, {QStringLiteral("Email"), QStringLiteral("Telephone")});
        m_state.entries[0].etag = text;
        m_state.entries[0].deviations.insert(QStringLiteral("Email"), text);
        // The text is padded with spaces to Postal's width, or cut to fit, so the writers must
        // trim the padding.
        m_state.entries[0].base->Postal = text.leftJustified(m_state.entries[0].base->Postal.size(), QLatin1Char(' '), true);
        m_state.pending[0].uid = text;
        m_state.token = text;
    }
    // insecureHttp is true only in the empty row, so both values are compared.
    m_state.insecureHttp = empty;
    // The same text is used as the book name, so the "book" value is escaped too.
    QCOMPARE(SyncFiles::serialize(text, m_state), writtenByQtJson(text, m_state));
}

QTEST_GUILESS_MAIN(TestSyncState)
#include "tst_syncstate.moc"
