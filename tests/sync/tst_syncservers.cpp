// The sync against real servers, Radicale and Xandikos, each started for the test on
// 127.0.0.1; the other device writes and reads the collection with HTTP requests of its own.

#include "davservers.h"

#include "exchange/exchangeperson.h"
#include "storage/bookhistory.h"
#include "storage/bookmodule.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

namespace {

// Result of one run of an outside program. status holds the exit code, -1 when the process did not
// exit normally, or -2 when it was still running after the five-minute wait. out holds standard
// output followed by standard error, so a check for a message works whichever stream carried it.
struct Run {
    int status = -1;
    QString out;
};

// Builds a record the way the book stores it: fixedWidth pads or cuts each text field to its
// column width from BookFormat. FullName is "last, first", the same form the tests use as a
// person's key; for example "Lovelace" and "Ada" give "Lovelace, Ada". E-mail and telephone
// default to empty strings, padded like the rest.
PersonRecord person(const QString &last, const QString &first, const QString &email = {}, const QString &telephone = {})
{
    PersonRecord p;
    p.LastName = fixedWidth(last, BookFormat::LastName.size);
    p.FirstName = fixedWidth(first, BookFormat::FirstName.size);
    p.FullName = fixedWidth(last + QLatin1String(", ") + first, BookFormat::FullName.size);
    p.Email = fixedWidth(email, BookFormat::Email.size);
    p.Telephone = fixedWidth(telephone, BookFormat::Telephone.size);
    // BookFormat gives no size here for Postal or the three user-defined fields. Each is blanked
    // at the width of the personFields() entry whose member pointer equals the one being filled,
    // so every field of the record has its stored width.
    for (QString PersonRecord::*m : {&PersonRecord::Postal, &PersonRecord::UserDef1, &PersonRecord::UserDef2, &PersonRecord::UserDef3})
        p.*m = fixedWidth(QString(), (*std::find_if(personFields().begin(), personFields().end(), [m](const PersonField &f) { return f.member == m; })).width());
    return p;
}

} // namespace

// Runs the sync program against a real CardDAV server started for each test row, with OtherDevice
// as a second client. Each test builds a book through BookModule and changes the book, the server
// or both. It then runs the sync, either directly or through the sync runner, which can cut, hold
// or disturb it at a chosen step. Finally it checks the book's keys and the names on the server,
// and verifySettled checks that nothing is left to do.
class TestSyncServers : public QObject
{
    Q_OBJECT

private slots:
    void init();
    // Each data function that calls servers() makes its test run once per server kind, in a row
    // named after that server.
    void newOnEachSide_data() { servers(); }
    void newOnEachSide();
    void changedOnEachSide_data() { servers(); }
    void changedOnEachSide();
    void sameFieldChangedOnBoth_data() { servers(); }
    void sameFieldChangedOnBoth();
    void removedOnOneSideChangedOnOther_data() { servers(); }
    void removedOnOneSideChangedOnOther();
    void firstSyncOfTwoNonEmptySides_data() { servers(); }
    void firstSyncOfTwoNonEmptySides();
    void unmappedPropertiesSurviveALocalEdit_data() { servers(); }
    void unmappedPropertiesSurviveALocalEdit();
    void propertiesAddedElsewhereSurviveALocalEdit_data() { servers(); }
    void propertiesAddedElsewhereSurviveALocalEdit();
    void namesOutsideTheCodePageGoBackUnchanged_data() { servers(); }
    void namesOutsideTheCodePageGoBackUnchanged();
    void aBookReplacedByAnotherRemovesNothing_data() { servers(); }
    void aBookReplacedByAnotherRemovesNothing();
    void keyTakenTwiceIsMadeUnique_data() { servers(); }
    void keyTakenTwiceIsMadeUnique();
    void anotherDeviceWritesFirst_data() { servers(); }
    void anotherDeviceWritesFirst();
    void removedOnTheServerBeforeTheFetch_data() { servers(); }
    void removedOnTheServerBeforeTheFetch();
    void serverStopsMidSync_data() { servers(); }
    void bookChangedDuringTheSyncIsNotWrittenOver_data() { servers(); }
    void bookChangedDuringTheSyncIsNotWrittenOver();
    void serverStopsMidSync();
    // This data function and the other cut tests fill their rows through cutRows, which adds the
    // cut flag and its step next to the server column.
    void killedAtEveryStep_data();
    void killedAtEveryStep();
    void removedOnTheServerAfterOurUpload_data() { servers(); }
    void removedOnTheServerAfterOurUpload();
    void aRemovalSentKeepsTheTokenAfterIt_data() { servers(); }
    void aRemovalSentKeepsTheTokenAfterIt();
    void killedWhileSendingKeepsTheBooksChanges_data();
    void killedWhileSendingKeepsTheBooksChanges();
    void aStateSavedMidUploadKeepsWhatIsPending_data();
    void aStateSavedMidUploadKeepsWhatIsPending();
    void removedOnTheServerWhileEditedInTheBook_data() { servers(); }
    void removedOnTheServerWhileEditedInTheBook();
    void anOlderCopyPutBackRemovesNothing_data() { servers(); }
    void anOlderCopyPutBackRemovesNothing();
    void aServerThatLostItsCardsEmptiesNothing_data() { servers(); }
    void aServerThatLostItsCardsEmptiesNothing();
    void anotherBooksStateIsNotUsed_data() { servers(); }
    void anotherBooksStateIsNotUsed();
    void oneSyncOfABookAtATime_data() { servers(); }
    void oneSyncOfABookAtATime();
    void anotherNameOfTheHostIsTheSameBook_data() { servers(); }
    void anotherNameOfTheHostIsTheSameBook();
    void anotherAddressThatProvesLittleRemovesNothing_data() { servers(); }
    void anotherAddressThatProvesLittleRemovesNothing();
    void conflictsFileThatCannotBeWritten_data();
    void conflictsFileThatCannotBeWritten();
    void wrongPasswordIsRefused();
    void plainHttpToAnotherMachineIsRefused();
    void noPasswordAndNoKeyringSaysSo();
    void brokenServersStopTheSync_data();
    void brokenServersStopTheSync();

private:
    // Adds the "server" column and one row per server kind. startServer reads that column, so only
    // tests whose data function supplies it can call startServer.
    void servers();
    [[nodiscard]] bool startServer();
    // Runs the sync command on m_book. The address is added only while no state file lies beside
    // the book, and extra is appended last.
    Run sync(const QStringList &extra = {});
    // A sync with the address book's address under the host name "localhost".
    Run syncAtLocalhost();
    // Runs the sync runner program on m_book with the server's address always given, plus the
    // control flags in extra. Tests use those flags to cut, hold or interfere with a sync at a
    // chosen step.
    Run runner(const QStringList &extra);
    void addPersons(const QList<PersonRecord> &persons);
    [[nodiscard]] QStringList keys();
    [[nodiscard]] PersonRecord stored(const QString &key);
    void update(const QString &key, const PersonRecord &p);
    // Every card's name on the server, sorted.
    [[nodiscard]] QStringList serverNames();
    // A second sync in a row sends, receives and removes nothing.
    void verifySettled();

    // Replaced for each row. It holds the book, its "-sync" state file, its "-conflicts.vcf" file
    // and any state set aside, all deleted with the directory.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DavServer> m_server;
    // Built from the server in startServer; it reads and writes the collection with HTTP requests
    // of its own.
    std::unique_ptr<OtherDevice> m_device;
    // Full path of the book inside m_dir. The state and conflicts files are named by appending a
    // suffix to it.
    QString m_book;
};

void TestSyncServers::servers()
{
    // Stored as int, since QFETCH in startServer reads it back as int and casts it to
    // DavServer::Kind.
    QTest::addColumn<int>("server");
    QTest::newRow("radicale") << int(DavServer::Radicale);
    QTest::newRow("xandikos") << int(DavServer::Xandikos);
}

void TestSyncServers::init()
{
    // init runs before every row. The device is released before the server it was built from, and
    // both before the directory is replaced, so no server or file from an earlier row carries
    // over.
    m_device.reset();
    m_server.reset();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The file does not exist yet; addPersons creates it with a new header on first use.
    m_book = m_dir->filePath(QStringLiteral("Friends.TLM"));
}

bool TestSyncServers::startServer()
{
    // QFETCH fails the current test when its rows have no "server" column.
    QFETCH(int, server);
    m_server = std::make_unique<DavServer>(DavServer::Kind(server));
    // On a failed start the server's log is printed and false is returned; callers wrap this in
    // QVERIFY, which ends the test.
    if (!m_server->start()) {
        qWarning() << m_server->log();
        return false;
    }
    m_device = std::make_unique<OtherDevice>(*m_server);
    return true;
}

Run TestSyncServers::sync(const QStringList &extra)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The password reaches the sync through the TOLLIMER_PASSWORD variable, not through the
    // command line.
    environment.insert(QStringLiteral("TOLLIMER_PASSWORD"), m_server->password());
    process.setProcessEnvironment(environment);
    QStringList arguments{QStringLiteral("sync"), m_book};
    // Once a state file exists, no address is passed and the sync must take it from the state. The
    // first sync of a book gets the collection and, for servers with a login, the user. In
    // aBookReplacedByAnotherRemovesNothing, the first sync after the book is replaced therefore
    // runs without an address and is refused. The next one runs with an address, because the state
    // has been set aside by then.
    if (!QFile::exists(m_book + QLatin1String("-sync"))) {
        arguments.append(m_server->collection().toString());
        if (!m_server->user().isEmpty())
            arguments << QStringLiteral("--user") << m_server->user();
    }
    process.start(QStringLiteral(TOOL_PATH), arguments + extra);
    // 300000 ms is the five-minute limit. -2 marks a run still going at that point, so it cannot
    // be mistaken for an exit code.
    if (!process.waitForFinished(300000))
        return {-2, QStringLiteral("the sync did not finish within 5 minutes")};
    // A crash or kill gives -1 instead of the exit code Qt reports for an abnormal exit, which
    // carries no meaning.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())};
}

Run TestSyncServers::syncAtLocalhost()
{
    // Same collection and path, with only the host changed. Callers run this after a first sync,
    // so a state file exists and sync() adds no address itself; the one built here is the only
    // address passed.
    QUrl elsewhere = m_server->collection();
    elsewhere.setHost(QStringLiteral("localhost"));
    QStringList extra{elsewhere.toString()};
    if (!m_server->user().isEmpty())
        extra << QStringLiteral("--user") << m_server->user();
    return sync(extra);
}

Run TestSyncServers::runner(const QStringList &extra)
{
    QProcess process;
    // Unlike sync(), the address is always given. The password goes as --password only when the
    // server has a user; without a user, neither login option is passed.
    QStringList arguments{m_book, m_server->collection().toString()};
    if (!m_server->user().isEmpty())
        arguments << QStringLiteral("--user") << m_server->user() << QStringLiteral("--password") << m_server->password();
    process.start(QStringLiteral(SYNCRUNNER_PATH), arguments + extra);
    if (!process.waitForFinished(300000))
        return {-2, QStringLiteral("the sync did not finish within 5 minutes")};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())};
}

void TestSyncServers::addPersons(const QList<PersonRecord> &persons)
{
    // LoadHeader returns a falsy value on success, so !LoadHeader() is the success check. An
    // existing book is opened and a missing one is created with a new header. A failed check ends
    // only this helper: QtTest records the failure and the calling test carries on.
    BookModule book;
    book.BookPath = m_book;
    if (QFile::exists(m_book))
        QVERIFY(!book.LoadHeader());
    else
        QCOMPARE(book.SaveHeader(BookHeader::newBook()).kind, BookOutcome::Done);
    // An empty list still leaves a book with a header, which is how
    // aBookReplacedByAnotherRemovesNothing makes an empty book.
    QCOMPARE(book.AddPersons(persons).kind, BookOutcome::Done);
}

QStringList TestSyncServers::keys()
{
    BookModule book;
    book.BookPath = m_book;
    QStringList keys;
    // Any read error gives the one-element list {"unreadable"}, which equals no expected list of
    // keys, not even an empty one.
    if (book.LoadHeader() || book.ReadKeys(keys))
        return {QStringLiteral("unreadable")};
    // Sorted, so comparisons with expected lists do not depend on the order of the book.
    keys.sort();
    return keys;
}

PersonRecord TestSyncServers::stored(const QString &key)
{
    BookModule book;
    book.BookPath = m_book;
    PersonRecord p;
    int slot = 0;
    // Slot 0 counts as not found. On that, or on any read error, a default record is returned; its
    // exported fields are empty and fail the caller's comparison.
    if (book.LoadHeader() || book.LocatePerson(key, p, slot) || slot == 0)
        return {};
    return p;
}

void TestSyncServers::update(const QString &key, const PersonRecord &p)
{
    BookModule book;
    book.BookPath = m_book;
    QVERIFY(!book.LoadHeader());
    // key is the person's current key; the record passed in may carry a new name.
    QCOMPARE(book.UpdatePerson(key, p).kind, BookOutcome::Done);
}

QStringList TestSyncServers::serverNames()
{
    QStringList names;
    // Matches the N property at the start of a line, with or without parameters, and captures its
    // first two components, the family and given name. For "N:Hopper;Grace;;;" the optional group
    // finds no colon and is skipped, giving "Hopper, Grace", the same form as a book key. With
    // parameters, as in "N;LANGUAGE=en:Hopper;Grace;;;", the group consumes "LANGUAGE=en:" first.
    static const QRegularExpression n(QStringLiteral("(?m)^N[;:](?:[^:\\r\\n]*:)?([^;\\r\\n]*);([^;\\r\\n]*)"));
    for (const QByteArray &text : m_device->cards()) {
        const QRegularExpressionMatch match = n.match(QString::fromUtf8(text));
        // A card without an N line shows as "?", so it still counts in size checks and fails any
        // list comparison.
        names.append(match.hasMatch() ? match.captured(1) + QLatin1String(", ") + match.captured(2) : QStringLiteral("?"));
    }
    names.sort();
    return names;
}

void TestSyncServers::verifySettled()
{
    // The book's bytes before the extra sync, or an empty array if the file cannot be opened.
    const QByteArray before = [&] { QFile f(m_book); return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray(); }();
    const QMap<QString, QByteArray> cards = m_device->cards();
    const Run again = sync();
    QCOMPARE(again.status, 0);
    // startsWith requires the summary line to come first in the output, ahead of any message.
    QVERIFY2(again.out.startsWith(QLatin1String("Sent: 0, received: 0, removed: 0, conflicts: 0")), qPrintable(again.out));
    QFile f(m_book);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Byte-for-byte equality: a sync with nothing to do must not rewrite the book, even with the
    // same content. The next check requires the same of the server's hrefs and card texts.
    QCOMPARE(f.readAll(), before);
    QCOMPARE(m_device->cards(), cards);
}

void TestSyncServers::newOnEachSide()
{
    QVERIFY(startServer());
    addPersons({person("Lovelace", "Ada", "ada@example.org")});
    // The other device creates a card at its own href; 201 is the Created answer. card() builds
    // the vCard text from the lines given.
    QCOMPARE(m_device->put("phone-1", card("UID:phone-1\nFN:Grace Hopper\nN:Hopper;Grace;;;\nTEL:+1 555 0100\n")), 201);
    const Run run = sync();
    QCOMPARE(run.status, 0);
    // One sent for the book's person and one received for the device's card.
    QVERIFY2(run.out.startsWith(QLatin1String("Sent: 1, received: 1, removed: 0, conflicts: 0")), qPrintable(run.out));
    QCOMPARE(keys(), QStringList({"Hopper, Grace", "Lovelace, Ada"}));
    QCOMPARE(exportText(stored("Hopper, Grace").Telephone), QStringLiteral("+1 555 0100"));
    QCOMPARE(serverNames(), QStringList({"Hopper, Grace", "Lovelace, Ada"}));
    // The card created for the book's person must carry a UID, found here by the person's e-mail.
    QVERIFY(m_device->find("ada@example.org").second.contains("UID:"));
    verifySettled();
}

void TestSyncServers::changedOnEachSide()
{
    QVERIFY(startServer());
    addPersons({person("Lovelace", "Ada", "ada@example.org", "111"), person("Hopper", "Grace", "grace@example.org", "222")});
    // The first sync pairs each person with a card, so the edits below are edits of paired
    // persons.
    QCOMPARE(sync().status, 0);
    // The book changes Ada's e-mail and Grace's telephone; the phone changes Ada's telephone
    // and Grace's name: different fields, all kept.
    PersonRecord ada = stored("Lovelace, Ada");
    ada.Email = fixedWidth(QStringLiteral("ada@new.example"), BookFormat::Email.size);
    update("Lovelace, Ada", ada);
    PersonRecord grace = stored("Hopper, Grace");
    grace.Telephone = fixedWidth(QStringLiteral("333"), BookFormat::Telephone.size);
    update("Hopper, Grace", grace);
    auto [adaHref, adaCard] = m_device->find("ada@example.org");
    // A conditional PUT with the ETag just read. Dividing by 100 accepts any 2xx answer, so a
    // server may answer a replaced card with 201 or with 204.
    QCOMPARE(m_device->put(adaHref, QByteArray(adaCard).replace("TEL:111", "TEL:999"), m_device->etag(adaHref)) / 100, 2);
    auto [graceHref, graceCard] = m_device->find("grace@example.org");
    QByteArray renamed = graceCard;
    // Changing the given name changes the key: the book then holds "Hopper, Grace B." instead of
    // "Hopper, Grace".
    renamed.replace("N:Hopper;Grace;", "N:Hopper;Grace B.;");
    QCOMPARE(m_device->put(graceHref, renamed, m_device->etag(graceHref)) / 100, 2);

    const Run run = sync();
    QCOMPARE(run.status, 0);
    // Changes to different fields on the two sides merge without a conflict; the checks below look
    // for each one on both sides.
    QVERIFY2(run.out.contains(QLatin1String("conflicts: 0")), qPrintable(run.out));
    QCOMPARE(keys(), QStringList({"Hopper, Grace B.", "Lovelace, Ada"}));
    QCOMPARE(exportText(stored("Lovelace, Ada").Telephone), QStringLiteral("999"));
    QCOMPARE(exportText(stored("Lovelace, Ada").Email), QStringLiteral("ada@new.example"));
    QCOMPARE(exportText(stored("Hopper, Grace B.").Telephone), QStringLiteral("333"));
    const QByteArray adaNow = m_device->find("ada@new.example").second;
    QVERIFY2(adaNow.contains("TEL:999"), adaNow);
    const QByteArray graceNow = m_device->find("Grace B.").second;
    QVERIFY2(graceNow.contains("TEL:333"), graceNow);
    QCOMPARE(serverNames(), QStringList({"Hopper, Grace B.", "Lovelace, Ada"}));
    verifySettled();
}

void TestSyncServers::sameFieldChangedOnBoth()
{
    QVERIFY(startServer());
    addPersons({person("Lovelace", "Ada", "ada@example.org")});
    QCOMPARE(sync().status, 0);
    PersonRecord ada = stored("Lovelace, Ada");
    ada.Email = fixedWidth(QStringLiteral("ada@book.example"), BookFormat::Email.size);
    update("Lovelace, Ada", ada);
    auto [href, text] = m_device->find("ada@example.org");
    QCOMPARE(m_device->put(href, QByteArray(text).replace("ada@example.org", "ada@phone.example"), m_device->etag(href)) / 100, 2);

    const Run run = sync();
    // Exit status 1 marks a sync that finished but left conflicts.
    QCOMPARE(run.status, 1);
    QVERIFY2(run.out.contains(QLatin1String("conflicts: 1")) && run.out.contains(QLatin1String("Conflict: Lovelace, Ada: e-mail")),
             qPrintable(run.out));
    // The server's value wins in the book. The book's own value survives only in the conflicts
    // file beside it, whose path the output must name.
    QCOMPARE(exportText(stored("Lovelace, Ada").Email), QStringLiteral("ada@phone.example"));
    QFile conflicts(m_book + QLatin1String("-conflicts.vcf"));
    QVERIFY(conflicts.open(QIODevice::ReadOnly));
    QVERIFY(conflicts.readAll().contains("EMAIL:ada@book.example"));
    QVERIFY(run.out.contains(conflicts.fileName()));
    QVERIFY(m_device->find("ada@phone.example").second.size() > 0);
    verifySettled();
}

void TestSyncServers::removedOnOneSideChangedOnOther()
{
    QVERIFY(startServer());
    addPersons({person("Lovelace", "Ada", "ada@example.org"), person("Hopper", "Grace", "grace@example.org"),
                person("Turing", "Alan", "alan@example.org")});
    QCOMPARE(sync().status, 0);
    // Ada: removed in the book, changed on the server. Grace: removed on the server, changed
    // in the book. Alan: removed in the book only.
    BookModule book;
    book.BookPath = m_book;
    QVERIFY(!book.LoadHeader());
    QCOMPARE(book.RemovePerson(QStringLiteral("Lovelace, Ada")).kind, BookOutcome::Done);
    QCOMPARE(book.RemovePerson(QStringLiteral("Turing, Alan")).kind, BookOutcome::Done);
    PersonRecord grace = stored("Hopper, Grace");
    grace.Telephone = fixedWidth(QStringLiteral("777"), BookFormat::Telephone.size);
    update("Hopper, Grace", grace);
    auto [adaHref, adaCard] = m_device->find("ada@example.org");
    // Adds a TEL line before END:VCARD, ending it with CRLF as the card's other lines end.
    QCOMPARE(m_device->put(adaHref, QByteArray(adaCard).replace("END:VCARD", "TEL:555\r\nEND:VCARD"), m_device->etag(adaHref)) / 100, 2);
    // The card to remove is located by Grace's e-mail; its href is the first part of the pair.
    QCOMPARE(m_device->remove(m_device->find("grace@example.org").first) / 100, 2);

    const Run run = sync();
    QCOMPARE(run.status, 0);
    // A change beats a removal on either side: Ada comes back into the book with the server's
    // telephone, and Grace comes back to the server with the book's. Alan, removed in the book and
    // unchanged on the server, leaves the server.
    QCOMPARE(keys(), QStringList({"Hopper, Grace", "Lovelace, Ada"}));
    QCOMPARE(exportText(stored("Lovelace, Ada").Telephone), QStringLiteral("555"));
    QCOMPARE(serverNames(), QStringList({"Hopper, Grace", "Lovelace, Ada"}));
    QVERIFY(m_device->find("grace@example.org").second.contains("TEL:777"));
    verifySettled();
}

void TestSyncServers::firstSyncOfTwoNonEmptySides()
{
    QVERIFY(startServer());
    addPersons({person("Lovelace", "Ada", "ada@example.org"), person("Hopper", "Grace")});
    // The server's Ada has no e-mail but has ORG and TEL, and the same key as the book's Ada.
    QCOMPARE(m_device->put("a", card("UID:a\nFN:Ada Lovelace\nN:Lovelace;Ada;;;\nORG:Analytical Engines\nTEL:+44 1\n")), 201);
    QCOMPARE(m_device->put("c", card("UID:c\nFN:Alan Turing\nN:Turing;Alan;;;\n")), 201);
    const Run run = sync();
    QCOMPARE(run.status, 0);
    QCOMPARE(keys(), QStringList({"Hopper, Grace", "Lovelace, Ada", "Turing, Alan"}));
    QCOMPARE(serverNames(), QStringList({"Hopper, Grace", "Lovelace, Ada", "Turing, Alan"}));
    // Paired, not created again: the phone's card got the book's e-mail and kept the rest.
    const QByteArray ada = m_device->cards().value(m_server->collection().path() + QLatin1String("a.vcf"));
    QVERIFY2(ada.contains("ada@example.org") && ada.contains("ORG:Analytical Engines") && ada.contains("UID:a"), ada);
    QCOMPARE(exportText(stored("Lovelace, Ada").Telephone), QStringLiteral("+44 1"));
    verifySettled();
}

void TestSyncServers::unmappedPropertiesSurviveALocalEdit()
{
    QVERIFY(startServer());
    // 300 bytes encode to 400 Base64 characters, more than one vCard line holds, so the PHOTO line
    // may come back folded.
    const QByteArray photo = QByteArray(300, 'Q').toBase64();
    QCOMPARE(m_device->put("full", card("UID:full-1\nFN:Ada Lovelace\nN:Lovelace;Ada;;Lady;\nORG:Analytical Engines\n"
                                        "TEL;TYPE=CELL:+44 1\nTEL;TYPE=WORK:+44 2\nEMAIL:ada@example.org\nNOTE:Met in London\n"
                                        "X-PHONE-THING:keep me\nADR;TYPE=HOME:;;12 High St;London;;NW1;UK\n"
                                        "PHOTO;ENCODING=b;TYPE=PNG:" + photo + "\n")), 201);
    QCOMPARE(sync().status, 0);
    // ADR's street, locality, region, postal code and country map to lines of Postal. With the
    // region empty, "12 High St;London;;NW1;UK" becomes "12 High St", "London NW1" and "UK".
    QCOMPARE(exportText(stored("Lovelace, Ada").Postal), QStringLiteral("12 High St\r\nLondon NW1\r\nUK"));
    PersonRecord ada = stored("Lovelace, Ada");
    ada.Email = fixedWidth(QStringLiteral("ada@new.example"), BookFormat::Email.size);
    ada.Postal = fixedWidth(QStringLiteral("14 High St\r\nLondon NW1\r\nUK"), BookFormat::Postal.size);
    update("Lovelace, Ada", ada);
    const Run run = sync();
    QCOMPARE(run.status, 0);
    // The book's edit goes out as one sent card.
    QVERIFY2(run.out.startsWith(QLatin1String("Sent: 1,")), qPrintable(run.out));
    QByteArray now = m_device->find("UID:full-1").second;
    // Unfolds continuation lines, where a CRLF is followed by a space or tab, so a folded property
    // can be found whole.
    now.replace("\r\n ", "").replace("\r\n\t", "");
    // Properties the book does not map must survive the rewrite: ORG, the second TEL, NOTE, the X-
    // property, PHOTO and the honorific. They sit beside the book's new e-mail and address, with
    // the address back in ADR component order.
    for (const QByteArray &kept : {QByteArray("ORG:Analytical Engines"), QByteArray("+44 2"), QByteArray("NOTE:Met in London"),
                                   QByteArray("X-PHONE-THING:keep me"), photo, QByteArray("Lady"), QByteArray("ada@new.example"),
                                   QByteArray("14 High St;London;;NW1;UK")})
        QVERIFY2(now.contains(kept), now + "\nmissing: " + kept);
    // The old e-mail must be replaced, not kept alongside the new one.
    QVERIFY(!now.contains("ada@example.org"));
    verifySettled();
}

// The state keeps no card's text: a card that changed only on the server's side since it was
// synchronized is fetched afresh when the book changes the person, and patched as it is now.
void TestSyncServers::propertiesAddedElsewhereSurviveALocalEdit()
{
    QVERIFY(startServer());
    addPersons({person("Lovelace", "Ada", "ada@example.org", "111")});
    QCOMPARE(sync().status, 0);
    // Another program gives the card a photo and a property of its own, which the book does not
    // hold; the next sync takes its ETag.
    const QByteArray photo = QByteArray(3000, 'Q').toBase64();
    auto [href, text] = m_device->find("ada@example.org");
    const QByteArray added = QByteArray(text).replace("END:VCARD", "X-OTHER-APP:keep me\r\nPHOTO;ENCODING=b;TYPE=PNG:" + photo
                                                                       + "\r\nEND:VCARD");
    QCOMPARE(m_device->put(href, added, m_device->etag(href)) / 100, 2);
    QCOMPARE(sync().status, 0);
    // Then the book changes the telephone.
    PersonRecord ada = stored("Lovelace, Ada");
    ada.Telephone = fixedWidth(QStringLiteral("222"), BookFormat::Telephone.size);
    update("Lovelace, Ada", ada);
    const Run run = sync();
    // Sent 1 with received 0: only the book's edit moves, applied to the card as the server holds
    // it now.
    QVERIFY2(run.status == 0 && run.out.startsWith(QLatin1String("Sent: 1, received: 0")), qPrintable(run.out));
    QByteArray now = m_device->find("ada@example.org").second;
    now.replace("\r\n ", "").replace("\r\n\t", "");
    for (const QByteArray &kept : {QByteArray("X-OTHER-APP:keep me"), photo, QByteArray("TEL:222")})
        QVERIFY2(now.contains(kept), now.left(400) + "\nmissing: " + kept.left(40));
    // The old telephone is replaced, not kept beside the new one.
    QVERIFY(!now.contains("TEL:111"));
    // The state file is read raw. It must name the person but hold no vCard text, no foreign
    // property and none of the photo data. The card's present text can therefore only have come
    // from a fresh fetch.
    const QByteArray state = [&] { QFile f(m_book + QLatin1String("-sync")); return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray(); }();
    QVERIFY(state.contains("Lovelace"));
    for (const QByteArray &text : {QByteArray("BEGIN:VCARD"), QByteArray("X-OTHER-APP"), photo.left(40)})
        QVERIFY2(!state.contains(text), state.left(2000));
    verifySettled();
}

void TestSyncServers::namesOutsideTheCodePageGoBackUnchanged()
{
    QVERIFY(startServer());
    const QByteArray greek = "Ζωή";
    // A name entirely outside the book's code page. The e-mail is what the checks below use to
    // find the card.
    QCOMPARE(m_device->put("greek", card("UID:greek\nFN:" + greek + " Παπαδοπούλου\nN:Παπαδοπούλου;" + greek + ";;;\nEMAIL:zoe@example.org\n")), 201);
    const Run run = sync();
    QCOMPARE(run.status, 0);
    const QStringList book = keys();
    QCOMPARE(book.size(), 1);
    // The book holds the names in their nearest Western spelling...
    QCOMPARE(book.first(), QString::fromUtf8("Papadopoúlou, Zoe"));
    // ...and that copy never goes back over the server's name...
    verifySettled();
    // After a sync with nothing to do, the server's N line still holds the original characters.
    QVERIFY(m_device->find("zoe@example.org").second.contains("N:Παπαδοπούλου;Ζωή;"));
    // ...not even when another field of the person is edited in the book.
    PersonRecord zoe = stored(book.first());
    zoe.Telephone = fixedWidth(QStringLiteral("+30 1"), BookFormat::Telephone.size);
    update(book.first(), zoe);
    // This sync sends the person because of the telephone edit; the check after it shows the N
    // line left as the server had it.
    QCOMPARE(sync().status, 0);
    const QByteArray now = m_device->find("zoe@example.org").second;
    QVERIFY2(now.contains("N:Παπαδοπούλου;Ζωή;") && now.contains("+30 1"), now);
    verifySettled();
}

void TestSyncServers::aBookReplacedByAnotherRemovesNothing()
{
    QVERIFY(startServer());
    QList<PersonRecord> persons;
    for (const char *last : {"Adams", "Brown", "Clark", "Davis", "Evans"})
        persons.append(person(QString::fromLatin1(last), QStringLiteral("Pat")));
    addPersons(persons);
    QCOMPARE(sync().status, 0);
    // A new, empty book under the same name, beside the old book's state.
    QVERIFY(QFile::remove(m_book));
    addPersons({});
    // Nothing of the state is used, not even its address: the sync needs it given.
    const Run refused = sync();
    // Exit status 2 marks the refusal. The output must say that the state was set aside and ask
    // for the address.
    QVERIFY2(refused.status == 2 && refused.out.contains(QLatin1String("kept aside as"))
                 && refused.out.contains(QLatin1String("give the address")), qPrintable(refused.out));
    // With the state set aside, sync() finds no state file and passes the address. This run is
    // therefore a first sync of an empty book against five cards.
    const Run run = sync();
    QCOMPARE(run.status, 0);
    // All five cards stay on the server and come into the book: persons missing from a new book
    // are not taken as removals.
    QCOMPARE(serverNames().size(), 5);
    QCOMPARE(keys().size(), 5);
    // Exactly one state was set aside, under a name matching "*.unproven-*".
    QCOMPARE(QDir(m_dir->path()).entryList({QStringLiteral("*.unproven-*")}).size(), 1);
    verifySettled();
}

void TestSyncServers::keyTakenTwiceIsMadeUnique()
{
    QVERIFY(startServer());
    addPersons({person("Smith", "Anna", "anna@one.example")});
    QCOMPARE(sync().status, 0);
    // Another device adds a second Anna Smith: a different person with the same key.
    QCOMPARE(m_device->put("anna2", card("UID:anna2\nFN:Anna Smith\nN:Smith;Anna;;;\nEMAIL:anna@two.example\n")), 201);
    // The second card has the same N and so the same key as the book's person. In the book it
    // becomes "Smith, Anna (2)" and the output names that key, while the card on the server keeps
    // its N unchanged.
    const Run run = sync();
    QCOMPARE(run.status, 0);
    QVERIFY2(run.out.contains(QLatin1String("Smith, Anna (2)")), qPrintable(run.out));
    QCOMPARE(keys(), QStringList({"Smith, Anna", "Smith, Anna (2)"}));
    QCOMPARE(exportText(stored("Smith, Anna").Email), QStringLiteral("anna@one.example"));
    QCOMPARE(exportText(stored("Smith, Anna (2)").Email), QStringLiteral("anna@two.example"));
    QVERIFY(m_device->find("anna@two.example").second.contains("N:Smith;Anna;;;"));
    verifySettled();
}

void TestSyncServers::anotherDeviceWritesFirst()
{
    QVERIFY(startServer());
    addPersons({person("Lovelace", "Ada", "ada@example.org")});
    QCOMPARE(sync().status, 0);
    PersonRecord ada = stored("Lovelace, Ada");
    ada.Email = fixedWidth(QStringLiteral("ada@new.example"), BookFormat::Email.size);
    update("Lovelace, Ada", ada);
    // Between our fetch of the card to patch (the second answer, after the listing) and our
    // PUT another device writes the card: the PUT meets 412, the card is fetched again and
    // both changes are kept.
    const QString href = m_device->find("ada@example.org").first;
    // The runner writes the card at href after the server's second answer, so the sync's PUT of
    // its patch carries an ETag that is out of date.
    const Run run = runner({QStringLiteral("--touch-after"), QStringLiteral("2"), href});
    // The check accepts any report beginning "touched: 20", such as 201 or 204, as the result of
    // the runner's own write.
    QVERIFY2(run.status == 0 && run.out.contains(QLatin1String("touched: 20")), qPrintable(run.out));
    // With a single card on the server, searching for "UID:" finds it. It must hold both the
    // runner's TITLE and the book's new e-mail.
    const QByteArray now = m_device->find("UID:").second;
    QVERIFY2(now.contains("TITLE:Touched") && now.contains("ada@new.example"), now);
    QCOMPARE(serverNames(), QStringList({"Lovelace, Ada"}));
    verifySettled();
}

// The card of a person the book changed did not change on the server, so the sync fetches it
// only to patch it; another device removes it between the listing and that fetch. It is a card
// removed on the server: the book's person stays, and is sent again.
void TestSyncServers::removedOnTheServerBeforeTheFetch()
{
    QVERIFY(startServer());
    addPersons({person("Lovelace", "Ada", "ada@example.org", "111"), person("Hopper", "Grace", "grace@example.org")});
    QCOMPARE(sync().status, 0);
    PersonRecord ada = stored("Lovelace, Ada");
    ada.Telephone = fixedWidth(QStringLiteral("222"), BookFormat::Telephone.size);
    update("Lovelace, Ada", ada);
    const QString href = m_device->find("ada@example.org").first;
    // The runner removes the card after the server's first answer, the listing, so the card is
    // gone by the time the sync fetches it to patch.
    const Run run = runner({QStringLiteral("--remove-after"), QStringLiteral("1"), href});
    // The runner's DELETE must have succeeded with a 2xx answer; otherwise this test would not
    // exercise a removal.
    QVERIFY2(run.out.contains(QLatin1String("removed: 20")), qPrintable(run.out));
    QVERIFY2(run.status == 0 && run.out.contains(QLatin1String("Lovelace, Ada: removed on the server but changed in the book; sent again")),
             qPrintable(run.out));
    QCOMPARE(keys(), QStringList({"Hopper, Grace", "Lovelace, Ada"}));
    QCOMPARE(exportText(stored("Lovelace, Ada").Telephone), QStringLiteral("222"));
    QVERIFY2(m_device->find("ada@example.org").second.contains("TEL:222"), m_device->find("ada@example.org").second);
    QCOMPARE(serverNames(), QStringList({"Hopper, Grace", "Lovelace, Ada"}));
    verifySettled();
}

void TestSyncServers::bookChangedDuringTheSyncIsNotWrittenOver()
{
    QVERIFY(startServer());
    addPersons({person("Lovelace", "Ada", "ada@example.org", "111")});
    QCOMPARE(sync().status, 0);
    auto [href, text] = m_device->find("ada@example.org");
    QCOMPARE(m_device->put(href, QByteArray(text).replace("ada@example.org", "ada@phone.example"), m_device->etag(href)) / 100, 2);
    // After the sync read the book and fetched the card (its second answer), another program
    // changes Ada's telephone: the card's e-mail must not go into the book over that change.
    const Run run = runner({QStringLiteral("--edit-book-after"), QStringLiteral("2"), QStringLiteral("Lovelace, Ada"),
                            QStringLiteral("222")});
    QVERIFY2(run.out.contains(QLatin1String("edited: 1")), qPrintable(run.out));
    // The sync ends with status 1 and leaves that person alone. The telephone is the other
    // program's value, and the e-mail is still the book's old one, not the card's.
    QVERIFY2(run.status == 1 && run.out.contains(QLatin1String("changed in the book by another program meanwhile")),
             qPrintable(run.out));
    QCOMPARE(exportText(stored("Lovelace, Ada").Telephone), QStringLiteral("222"));
    QCOMPARE(exportText(stored("Lovelace, Ada").Email), QStringLiteral("ada@example.org"));
    // The next sync brings both changes together.
    QCOMPARE(sync().status, 0);
    QCOMPARE(exportText(stored("Lovelace, Ada").Telephone), QStringLiteral("222"));
    QCOMPARE(exportText(stored("Lovelace, Ada").Email), QStringLiteral("ada@phone.example"));
    const QByteArray now = m_device->find("UID:").second;
    QVERIFY2(now.contains("ada@phone.example") && now.contains("222"), now);
    verifySettled();
}

void TestSyncServers::serverStopsMidSync()
{
    QVERIFY(startServer());
    QList<PersonRecord> persons;
    // Person00 to Person39, padded to two digits so the keys sort in numeric order.
    for (int i = 0; i < 40; ++i)
        persons.append(person(QStringLiteral("Person%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("Test")));
    addPersons(persons);
    // The runner signals the server's process after its tenth answer, partway through the upload;
    // the sync must stop with status 2.
    const Run cut = runner({QStringLiteral("--signal-after"), QStringLiteral("10"), QString::number(m_server->pid())});
    QCOMPARE(cut.status, 2);
    QVERIFY2(cut.out.contains(QLatin1String("The sync stopped")), qPrintable(cut.out));
    // The server is stopped and started again before the full sync that must finish the job.
    m_server->stop();
    QVERIFY(m_server->start());
    const Run run = sync();
    QVERIFY2(run.status == 0, qPrintable(run.out));
    const QStringList names = serverNames();
    // Forty cards with forty distinct names: the resumed upload creates no card twice and loses
    // none.
    QVERIFY2(names.size() == 40, qPrintable(QStringLiteral("%1 cards on the server after:\n%2\ncut short:\n%3")
                                                .arg(names.size()).arg(run.out, cut.out)));
    QCOMPARE(QSet<QString>(names.cbegin(), names.cend()).size(), 40);
    QCOMPARE(keys().size(), 40);
    verifySettled();
}

// Rows for each server: the sync cut after the server's Nth answer (`answers`) and at its Nth
// own file write (`writes`).
static void cutRows(const QList<int> &answers, const QList<int> &writes)
{
    // One column for the server, one for the runner's cut flag and one for its step.
    QTest::addColumn<int>("server");
    QTest::addColumn<QString>("cut");
    QTest::addColumn<int>("at");
    // For each server there is one row per answer step using --kill-after and one per write step
    // using --kill-at-write. Rows are named like "radicale-answer-3" or "xandikos-write-2".
    for (int kind : {int(DavServer::Radicale), int(DavServer::Xandikos)}) {
        const char *name = kind == DavServer::Radicale ? "radicale" : "xandikos";
        for (int step : answers)
            QTest::addRow("%s-answer-%d", name, step) << kind << QStringLiteral("--kill-after") << step;
        for (int step : writes)
            QTest::addRow("%s-write-%d", name, step) << kind << QStringLiteral("--kill-at-write") << step;
    }
}

void TestSyncServers::killedAtEveryStep_data()
{
    // Six answer steps and three write steps, so each server gets nine rows.
    cutRows({1, 2, 3, 4, 5, 6}, {1, 2, 3});
}

void TestSyncServers::killedAtEveryStep()
{
    QFETCH(QString, cut);
    QFETCH(int, at);
    QVERIFY(startServer());
    // Both sides hold persons of their own and one in common; the program is killed after
    // the server's Nth answer (listing, fetch, each write, the listing after the writes) or
    // at its Nth own file write (the book, the state twice), then a whole sync runs.
    addPersons({person("Lovelace", "Ada", "ada@example.org"), person("Hopper", "Grace"), person("Turing", "Alan")});
    QCOMPARE(m_device->put("a", card("UID:a\nFN:Ada Lovelace\nN:Lovelace;Ada;;;\nORG:Engines\n")), 201);
    QCOMPARE(m_device->put("k", card("UID:k\nFN:Katherine Johnson\nN:Johnson;Katherine;;;\n")), 201);
    QCOMPARE(m_device->put("d", card("UID:d\nFN:Dorothy Vaughan\nN:Vaughan;Dorothy;;;\n")), 201);
    // The runner kills the sync at the row's step, counted as the flag names.
    const Run cutShort = runner({cut, QString::number(at)});
    // 70 is the status of a killed run. 0 is accepted as well; either way, the full sync after it
    // must reach the same end.
    QVERIFY2(cutShort.status == 70 || cutShort.status == 0, qPrintable(cutShort.out));
    const Run run = sync();
    QVERIFY2(run.status == 0, qPrintable(run.out));
    // The union of both sides: three persons from the book and three cards from the server, with
    // the book's Ada paired to card "a".
    const QStringList everybody{"Hopper, Grace", "Johnson, Katherine", "Lovelace, Ada", "Turing, Alan", "Vaughan, Dorothy"};
    QCOMPARE(keys(), everybody);
    QCOMPARE(serverNames(), everybody);
    // Card "a" was paired rather than duplicated, and now carries the book's e-mail.
    QVERIFY(m_device->find("UID:a").second.contains("ada@example.org"));
    verifySettled();
}

void TestSyncServers::removedOnTheServerAfterOurUpload()
{
    QVERIFY(startServer());
    // The first sync uploads both; a server may leave a card created and removed after the
    // token of the first listing out of the changes since that token.
    addPersons({person("Lovelace", "Ada", "ada@example.org"), person("Hopper", "Grace", "grace@example.org")});
    QCOMPARE(sync().status, 0);
    QCOMPARE(m_device->remove(m_device->find("grace@example.org").first) / 100, 2);
    const Run run = sync();
    QCOMPARE(run.status, 0);
    // The summary must show exactly one removal and nothing else; the book and the server each end
    // with Ada only.
    QVERIFY2(run.out.startsWith(QLatin1String("Sent: 0, received: 0, removed: 1, conflicts: 0")), qPrintable(run.out));
    QCOMPARE(keys(), QStringList({"Lovelace, Ada"}));
    QCOMPARE(serverNames(), QStringList({"Lovelace, Ada"}));
    verifySettled();
}

void TestSyncServers::aRemovalSentKeepsTheTokenAfterIt()
{
    QVERIFY(startServer());
    addPersons({person("Lovelace", "Ada", "ada@example.org"), person("Hopper", "Grace", "grace@example.org")});
    QCOMPARE(sync().status, 0);
    BookModule book;
    book.BookPath = m_book;
    QVERIFY(!book.LoadHeader());
    // Removed in the book only; the sync must send the removal to the server.
    QCOMPARE(book.RemovePerson(QStringLiteral("Hopper, Grace")).kind, BookOutcome::Done);
    const Run run = sync();
    QVERIFY2(run.status == 0 && run.out.startsWith(QLatin1String("Sent: 0, received: 0, removed: 1, conflicts: 0")), qPrintable(run.out));
    QCOMPARE(serverNames(), QStringList({"Lovelace, Ada"}));
    // The listing after the removal shows only the sync's own: the next sync lists from there,
    // not the whole address book again.
    QFile file(m_book + QLatin1String("-sync"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The state file starts with a line before its JSON, so parsing begins after the first
    // newline.
    const QJsonObject state = QJsonDocument::fromJson(bytes.mid(bytes.indexOf('\n') + 1)).object();
    // The saved token must not be empty; the bytes are printed if it is.
    QVERIFY2(!state.value(QLatin1String("token")).toString().isEmpty(), bytes.constData());
    verifySettled();
}

void TestSyncServers::killedWhileSendingKeepsTheBooksChanges_data()
{
    // Answers: the listing (1), the fetch of the cards to patch (2), the writes (3 to 11; four
    // at a time in flight), the listing after them (12). Writes: the state before sending (1)
    // and after (2).
    cutRows({1, 2, 3, 7, 11, 12}, {1, 2});
}

void TestSyncServers::killedWhileSendingKeepsTheBooksChanges()
{
    QFETCH(QString, cut);
    QFETCH(int, at);
    QVERIFY(startServer());
    const QStringList names{"Adams", "Brown", "Clark", "Davis", "Evans", "Ford", "Green", "Hill", "Irwin", "Jones"};
    QList<PersonRecord> persons;
    for (const QString &last : names)
        persons.append(person(last, QStringLiteral("Pat"), last.toLower() + QLatin1String("@example.org")));
    addPersons(persons);
    QCOMPARE(sync().status, 0);
    // Eight e-mails changed and one person removed in the book; the sync is cut before, while
    // or after it sends them.
    QStringList expected;
    // The first eight, Adams to Hill, get new e-mails and make up the expected keys. Irwin, the
    // ninth, is removed below; Jones, the tenth, stays unchanged and is appended.
    for (const QString &last : names.mid(0, 8)) {
        const QString key = last + QLatin1String(", Pat");
        PersonRecord p = stored(key);
        p.Email = fixedWidth(last.toLower() + QLatin1String("@new.example"), BookFormat::Email.size);
        update(key, p);
        expected.append(key);
    }
    expected.append(QStringLiteral("Jones, Pat"));
    BookModule book;
    book.BookPath = m_book;
    QVERIFY(!book.LoadHeader());
    QCOMPARE(book.RemovePerson(QStringLiteral("Irwin, Pat")).kind, BookOutcome::Done);
    const Run cutShort = runner({cut, QString::number(at)});
    // Every row's step lies within this run, so the runner must report the kill as 70.
    QVERIFY2(cutShort.status == 70, qPrintable(cutShort.out));
    const Run run = sync();
    // The sync after the cut must treat the book's edits as its own pending changes, with no
    // conflicts and no conflicts file.
    QVERIFY2(run.status == 0 && run.out.contains(QLatin1String("conflicts: 0")), qPrintable(run.out));
    QCOMPARE(keys(), expected);
    QCOMPARE(serverNames(), expected);
    // Each of the eight new e-mails must reach the server; a non-empty href means its card was
    // found.
    for (const QString &last : names.mid(0, 8))
        QVERIFY2(!m_device->find((last.toLower() + QLatin1String("@new.example")).toUtf8()).first.isEmpty(), qPrintable(last));
    QVERIFY(!QFile::exists(m_book + QLatin1String("-conflicts.vcf")));
    verifySettled();
}

void TestSyncServers::aStateSavedMidUploadKeepsWhatIsPending_data()
{
    QTest::addColumn<int>("server");
    // This test has only a Radicale row.
    QTest::newRow("radicale") << int(DavServer::Radicale);
}

// A first upload writes the state every 250 cards the server acknowledged: the cards not yet
// acknowledged stay pending, so that a sync cut there creates none of them twice.
void TestSyncServers::aStateSavedMidUploadKeepsWhatIsPending()
{
    QVERIFY(startServer());
    QList<PersonRecord> persons;
    // Person000 to Person299, padded to three digits so they sort in numeric order.
    for (int i = 0; i < 300; ++i)
        persons.append(person(QStringLiteral("Person%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("Pat")));
    addPersons(persons);
    // Writes: the state before sending (1), after the first 250 acknowledged (2).
    const Run cut = runner({QStringLiteral("--kill-at-write"), QStringLiteral("2")});
    QVERIFY2(cut.status == 70, qPrintable(cut.out));
    QFile file(m_book + QLatin1String("-sync"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QJsonObject state = QJsonDocument::fromJson(bytes.mid(bytes.indexOf('\n') + 1)).object();
    const QJsonArray synced = state.value(QLatin1String("persons")).toArray();
    const QJsonArray pending = state.value(QLatin1String("pending")).toArray();
    // After the cut, the state lists 250 persons as synced and 50 as pending. Together they cover
    // all 300 keys, so no key is missing from both lists.
    QCOMPARE(synced.size(), 250);
    QCOMPARE(pending.size(), 50);
    QSet<QString> keys;
    for (const QJsonValue &value : synced)
        keys.insert(value.toObject().value(QLatin1String("key")).toString());
    for (const QJsonValue &value : pending)
        keys.insert(value.toObject().value(QLatin1String("key")).toString());
    QCOMPARE(keys.size(), 300);
    // The cards the server took after the 250th (answered with it) are found at their hrefs.
    const Run run = sync();
    // The finishing sync receives nothing and removes nothing, so the cards uploaded before the
    // cut are recognised as the book's own.
    QVERIFY2(run.status == 0 && run.out.contains(QLatin1String("received: 0, removed: 0, conflicts: 0")), qPrintable(run.out));
    const QStringList names = serverNames();
    QCOMPARE(names.size(), 300);
    // 300 distinct names: no person was created twice.
    QCOMPARE(QSet<QString>(names.cbegin(), names.cend()).size(), 300);
    verifySettled();
}

void TestSyncServers::removedOnTheServerWhileEditedInTheBook()
{
    QVERIFY(startServer());
    addPersons({person("Lovelace", "Ada", "ada@example.org", "111"), person("Hopper", "Grace", "grace@example.org")});
    QCOMPARE(sync().status, 0);
    // The card is removed on the server first; the runner then changes the book after the listing
    // reports that removal.
    QCOMPARE(m_device->remove(m_device->find("ada@example.org").first) / 100, 2);
    // After the sync read the book and listed the removal, another program changes Ada.
    const Run run = runner({QStringLiteral("--edit-book-after"), QStringLiteral("1"), QStringLiteral("Lovelace, Ada"),
                            QStringLiteral("222")});
    // The runner's book edit must have taken place for this row to test anything.
    QVERIFY2(run.out.contains(QLatin1String("edited: 1")), qPrintable(run.out));
    QVERIFY2(run.status == 1 && run.out.contains(QLatin1String("changed in the book by another program meanwhile")),
             qPrintable(run.out));
    QCOMPARE(exportText(stored("Lovelace, Ada").Telephone), QStringLiteral("222"));
    // The next sync sees the removal again, and sends the edited person back.
    const Run again = sync();
    // The removal is seen again and the edited person is sent back, as the output's "sent again"
    // says.
    QVERIFY2(again.status == 0 && again.out.contains(QLatin1String("sent again")), qPrintable(again.out));
    QCOMPARE(keys(), QStringList({"Hopper, Grace", "Lovelace, Ada"}));
    QVERIFY(m_device->find("ada@example.org").second.contains("222"));
    verifySettled();
}

void TestSyncServers::anOlderCopyPutBackRemovesNothing()
{
    QVERIFY(startServer());
    QList<PersonRecord> persons;
    for (const char *last : {"Adams", "Brown", "Clark", "Davis", "Evans"})
        persons.append(person(QString::fromLatin1(last), QStringLiteral("Pat"), QString::fromLatin1(last).toLower() + "@example.org"));
    addPersons(persons);
    QCOMPARE(sync().status, 0);
    // Snapshot of the book after the first sync, written back over the book further down.
    const QByteArray yesterday = [&] { QFile f(m_book); return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray(); }();
    // Two persons added and an e-mail changed, and synchronized.
    addPersons({person("Ford", "Pat", "ford@example.org"), person("Green", "Pat", "green@example.org")});
    PersonRecord adams = stored("Adams, Pat");
    adams.Email = fixedWidth(QStringLiteral("adams@new.example"), BookFormat::Email.size);
    update("Adams, Pat", adams);
    QCOMPARE(sync().status, 0);
    // 5 + 2 = 7 cards after the additions.
    QCOMPARE(serverNames().size(), 7);
    // Yesterday's copy put back over the book, as cp does.
    {
        // Overwritten in place, as a copy command does. The state file, written after the newer
        // book, stays as it is.
        QFile f(m_book);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(yesterday), yesterday.size());
    }
    const Run run = sync();
    // No command removed Ford and Green: they come back, and the summary says so. No command
    // changed Adams's e-mail back: the server's stays, the copy's is kept as a conflict.
    QVERIFY2(run.status == 1 && run.out.contains(QLatin1String("removed: 0")) && run.out.contains(QLatin1String("conflicts: 1"))
                 && run.out.contains(QLatin1String("Ford, Pat: missing from the book, though no command removed it")),
             qPrintable(run.out));
    const QStringList everybody{"Adams, Pat", "Brown, Pat", "Clark, Pat", "Davis, Pat", "Evans, Pat", "Ford, Pat", "Green, Pat"};
    QCOMPARE(keys(), everybody);
    QCOMPARE(serverNames(), everybody);
    QCOMPARE(exportText(stored("Adams, Pat").Email), QStringLiteral("adams@new.example"));
    QVERIFY(!m_device->find("adams@new.example").first.isEmpty());
    QFile conflicts(m_book + QLatin1String("-conflicts.vcf"));
    QVERIFY(conflicts.open(QIODevice::ReadOnly));
    // The copy's older e-mail is kept in the conflicts file, not sent to the server.
    QVERIFY(conflicts.readAll().contains("EMAIL:adams@example.org"));
    verifySettled();
    // A person the user removes afterwards does leave the server.
    BookModule book;
    book.BookPath = m_book;
    QVERIFY(!book.LoadHeader());
    QCOMPARE(book.RemovePerson(QStringLiteral("Green, Pat")).kind, BookOutcome::Done);
    const Run removal = sync();
    // After the book settles, a removal made through the book goes out as one removal, leaving 6
    // of the 7 cards.
    QVERIFY2(removal.status == 0 && removal.out.startsWith(QLatin1String("Sent: 0, received: 0, removed: 1,")), qPrintable(removal.out));
    QCOMPARE(serverNames().size(), 6);
    verifySettled();
}

// A sync that holds the book after its listing: a second one, in another process, neither
// waits for it nor sends the new person a second time; once the first is killed, the next
// sync runs.
void TestSyncServers::oneSyncOfABookAtATime()
{
    QVERIFY(startServer());
    // Nina is added after the first sync, so the held sync has exactly one person to send.
    addPersons({person("Lovelace", "Ada")});
    QCOMPARE(sync().status, 0);
    addPersons({person("New", "Nina")});
    QProcess first;
    // With --hold-after 1 the runner keeps the book held after the server's first answer and
    // prints "held".
    QStringList arguments{m_book, m_server->collection().toString(), QStringLiteral("--hold-after"), QStringLiteral("1")};
    if (!m_server->user().isEmpty())
        arguments << QStringLiteral("--user") << m_server->user() << QStringLiteral("--password") << m_server->password();
    first.start(QStringLiteral(SYNCRUNNER_PATH), arguments);
    QVERIFY(first.waitForStarted());
    QByteArray said;
    // Keeps adding the runner's output and checks again until "held" appears or 120000 ms pass.
    QTRY_VERIFY_WITH_TIMEOUT((said += first.readAllStandardOutput()).contains("held"), 120000);
    const Run second = sync();
    // Status 3 marks a sync that found another sync of the book running and did not wait.
    QCOMPARE(second.status, 3);
    QVERIFY2(second.out.contains(QLatin1String("another sync of this book is running")), qPrintable(second.out));
    // Killing the holder ends its hold on the book; the wait makes sure it is gone before the next
    // sync.
    first.kill();
    QVERIFY(first.waitForFinished(300000));
    const Run third = sync();
    QCOMPARE(third.status, 0);
    // "Sent: 1, received: 0" shows Nina going out once, after the holder has gone.
    QVERIFY2(third.out.startsWith(QLatin1String("Sent: 1, received: 0")), qPrintable(third.out));
    QCOMPARE(serverNames(), QStringList({"Lovelace, Ada", "New, Nina"}));
    verifySettled();
    QCOMPARE(keys(), QStringList({"Lovelace, Ada", "New, Nina"}));
}

// The address book under another name of its host, where another device changed a card since
// the last sync: the state still holds, the book's edit is sent rather than turned back as a
// conflict, and the other device's change comes in.
void TestSyncServers::anotherNameOfTheHostIsTheSameBook()
{
    QVERIFY(startServer());
    addPersons({person("Lovelace", "Ada", "ada@example.org", "111"), person("Hopper", "Grace", "grace@example.org", "222")});
    QCOMPARE(sync().status, 0);
    PersonRecord ada = stored(QStringLiteral("Lovelace, Ada"));
    ada.Telephone = fixedWidth(QStringLiteral("333"), BookFormat::Telephone.size);
    update(QStringLiteral("Lovelace, Ada"), ada);
    // Grace's card is changed on the server while Ada is changed in the book.
    const auto [graceHref, graceCard] = m_device->find("grace@example.org");
    QCOMPARE(m_device->put(graceHref, QByteArray(graceCard).replace("grace@example.org", "grace@phone.example"),
                           m_device->etag(graceHref)) / 100, 2);
    // Same collection, reached under the name "localhost".
    const Run run = syncAtLocalhost();
    QCOMPARE(run.status, 0);
    // Sent 1 for Ada and received 1 for Grace, with no conflicts: the state is still applied under
    // the other host name, and the output says so.
    QVERIFY2(run.out.startsWith(QLatin1String("Sent: 1, received: 1, removed: 0, conflicts: 0")), qPrintable(run.out));
    QVERIFY2(run.out.contains(QLatin1String("is the address book synchronized before")), qPrintable(run.out));
    QCOMPARE(exportText(stored(QStringLiteral("Lovelace, Ada")).Telephone), QStringLiteral("333"));
    QCOMPARE(exportText(stored(QStringLiteral("Hopper, Grace")).Email), QStringLiteral("grace@phone.example"));
    QVERIFY(m_device->find("ada@example.org").second.contains("333"));
    QCOMPARE(serverNames(), QStringList({"Hopper, Grace", "Lovelace, Ada"}));
    verifySettled();
}

// Under another address most of the cards the state knows are gone: not taken for the same
// address book, the book is paired by key, removes nothing and sends what the server lacks, and
// the card still proven keeps its pairing, so that the book's edit of it is sent.
void TestSyncServers::anotherAddressThatProvesLittleRemovesNothing()
{
    QVERIFY(startServer());
    addPersons({person("Lovelace", "Ada", "ada@example.org", "111"), person("Hopper", "Grace", "grace@example.org"),
                person("New", "Nina", "nina@example.org")});
    QCOMPARE(sync().status, 0);
    PersonRecord ada = stored(QStringLiteral("Lovelace, Ada"));
    ada.Telephone = fixedWidth(QStringLiteral("333"), BookFormat::Telephone.size);
    update(QStringLiteral("Lovelace, Ada"), ada);
    // Two of the three paired cards are removed on the server, leaving only Ada's.
    for (const char *email : {"grace@example.org", "nina@example.org"})
        QCOMPARE(m_device->remove(m_device->find(email).first) / 100, 2);
    const Run run = syncAtLocalhost();
    QCOMPARE(run.status, 0);
    // Sent 3 means Ada's edit plus Grace and Nina created again, with nothing removed from the
    // book. Under the other address the missing cards are not taken as removals.
    QVERIFY2(run.out.startsWith(QLatin1String("Sent: 3, received: 0, removed: 0, conflicts: 0")), qPrintable(run.out));
    QVERIFY2(run.out.contains(QLatin1String("now paired by key")), qPrintable(run.out));
    QCOMPARE(keys(), QStringList({"Hopper, Grace", "Lovelace, Ada", "New, Nina"}));
    QCOMPARE(serverNames(), QStringList({"Hopper, Grace", "Lovelace, Ada", "New, Nina"}));
    QVERIFY(m_device->find("ada@example.org").second.contains("333"));
    verifySettled();
}

void TestSyncServers::aServerThatLostItsCardsEmptiesNothing()
{
    QVERIFY(startServer());
    QList<PersonRecord> persons;
    for (const char *last : {"Adams", "Brown", "Clark", "Davis", "Evans"})
        persons.append(person(QString::fromLatin1(last), QStringLiteral("Pat")));
    addPersons(persons);
    QCOMPARE(sync().status, 0);
    // The server forgets every card it took.
    for (const QString &href : m_device->cards().keys())
        QCOMPARE(m_device->remove(href) / 100, 2);
    const QByteArray before = [&] { QFile f(m_book); return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray(); }();
    const Run refused = sync();
    // Refused with status 2. The output must give the count "5 of the 5" and the flag that allows
    // it, and the book stays byte-for-byte the same.
    QCOMPARE(refused.status, 2);
    QVERIFY2(refused.out.contains(QLatin1String("would remove 5 of the 5 persons")) && refused.out.contains(QLatin1String("--allow-mass-removal")),
             qPrintable(refused.out));
    QFile f(m_book);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
    QCOMPARE(serverNames(), QStringList());
    // Allowed, the sync removes them.
    const Run allowed = sync({QStringLiteral("--allow-mass-removal")});
    // With the flag, all five are removed from the book.
    QVERIFY2(allowed.status == 0 && allowed.out.contains(QLatin1String("removed: 5")), qPrintable(allowed.out));
    QCOMPARE(keys(), QStringList());
    // Each went through the book's history, so Undo and Recently Removed bring them back.
    BookModule book;
    book.BookPath = m_book;
    QVERIFY(!book.LoadHeader());
    QStringList removed;
    // The callback is called for each history entry. Entries whose command is "Sync" hold the
    // records as they were before, and their keys are gathered.
    QVERIFY(!book.ReadHistory([&](const HistoryEntry &entry) {
        if (entry.command == QLatin1String("Sync")) {
            for (const PersonRecord &p : entry.before)
                removed.append(p.key());
        }
        return true;
    }));
    // Duplicates are removed so the comparison does not depend on how many Sync entries name the
    // same person.
    removed.removeDuplicates();
    removed.sort();
    QCOMPARE(removed, QStringList({"Adams, Pat", "Brown, Pat", "Clark, Pat", "Davis, Pat", "Evans, Pat"}));
    verifySettled();
}

void TestSyncServers::anotherBooksStateIsNotUsed()
{
    QVERIFY(startServer());
    // Another book of the same name, synchronized with the server's address book.
    const QString mine = m_book;
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("other")));
    m_book = m_dir->filePath(QStringLiteral("other/Friends.TLM"));
    QList<PersonRecord> theirs;
    for (const char *last : {"Adams", "Brown", "Clark", "Davis", "Evans"})
        theirs.append(person(QString::fromLatin1(last), QStringLiteral("Pat")));
    addPersons(theirs);
    QCOMPARE(sync().status, 0);
    const QMap<QString, QByteArray> cards = m_device->cards();
    // Its state copied beside this book, which holds other persons.
    m_book = mine;
    addPersons({person("Lovelace", "Ada"), person("Hopper", "Grace")});
    // The other book's state is copied next to this book, which holds different persons.
    QVERIFY(QFile::copy(m_dir->filePath(QStringLiteral("other/Friends.TLM-sync")), m_book + QLatin1String("-sync")));
    const QByteArray before = [&] { QFile f(m_book); return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray(); }();
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TOLLIMER_PASSWORD"), m_server->password());
    process.setProcessEnvironment(environment);
    // No address is given, so the sync could only go by the copied state.
    process.start(QStringLiteral(TOOL_PATH), {QStringLiteral("sync"), m_book});
    QVERIFY(process.waitForFinished(60000));
    const QString err = QString::fromUtf8(process.readAllStandardError() + process.readAllStandardOutput());
    // Refused with status 2 and a request for the address. The cards and the book are untouched,
    // and the copied state is set aside as one "*.unproven-*" file.
    QVERIFY2(process.exitCode() == 2 && err.contains(QLatin1String("give the address")), qPrintable(err));
    QCOMPARE(m_device->cards(), cards);
    QFile f(m_book);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
    QCOMPARE(QDir(m_dir->path()).entryList({QStringLiteral("*.unproven-*")}).size(), 1);
}

void TestSyncServers::conflictsFileThatCannotBeWritten_data()
{
    QTest::addColumn<int>("server");
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<QString>("reason");
    for (int kind : {int(DavServer::Radicale), int(DavServer::Xandikos)}) {
        const char *name = kind == DavServer::Radicale ? "radicale" : "xandikos";
        // Four kinds of obstacle at the conflicts path. reason is a piece of text the sync's
        // output must contain for that kind.
        QTest::addRow("%s-link", name) << kind << "link" << "symbolic link";
        QTest::addRow("%s-folder", name) << kind << "folder" << "not a regular file";
        QTest::addRow("%s-pipe", name) << kind << "pipe" << "not a regular file";
        QTest::addRow("%s-huge", name) << kind << "huge" << "larger than";
    }
}

void TestSyncServers::conflictsFileThatCannotBeWritten()
{
    QFETCH(QString, obstacle);
    QFETCH(QString, reason);
    QVERIFY(startServer());
    addPersons({person("Lovelace", "Ada", "ada@example.org")});
    QCOMPARE(sync().status, 0);
    PersonRecord ada = stored("Lovelace, Ada");
    ada.Email = fixedWidth(QStringLiteral("ada@book.example"), BookFormat::Email.size);
    update("Lovelace, Ada", ada);
    auto [href, text] = m_device->find("ada@example.org");
    QCOMPARE(m_device->put(href, QByteArray(text).replace("ada@example.org", "ada@phone.example"), m_device->etag(href)) / 100, 2);
    const QString conflicts = m_book + QLatin1String("-conflicts.vcf");
    const QString target = m_dir->filePath(QStringLiteral("target.vcf"));
    if (obstacle == QLatin1String("link")) {
        // A symbolic link at the conflicts path, pointing to a file that does not exist. The later
        // check that the target is still missing shows nothing was written through the link.
        QVERIFY(QFile::link(target, conflicts));
    } else if (obstacle == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(conflicts));
    } else if (obstacle == QLatin1String("pipe")) {
        // A named pipe with mode 0600 at the conflicts path; mkfifo returns 0 on success.
        QCOMPARE(::mkfifo(QFile::encodeName(conflicts).constData(), 0600), 0);
    } else {
        QFile huge(conflicts);
        QVERIFY(huge.open(QIODevice::WriteOnly));
        // 600 << 20 is 629,145,600 bytes.
        QVERIFY(huge.resize(qint64(600) << 20)); // sparse: no disk taken
    }
    const Run run = sync();
    // The person is left as it is, and the output gives the reason for the obstacle. No conflict
    // counts, since none was written.
    QVERIFY2(run.status == 1 && run.out.contains(QLatin1String("Lovelace, Ada: left as it is")) && run.out.contains(reason),
             qPrintable(run.out));
    QVERIFY2(run.out.contains(QLatin1String("conflicts: 0")), qPrintable(run.out));
    // Both values where they were, and nothing written through the obstacle.
    QCOMPARE(exportText(stored("Lovelace, Ada").Email), QStringLiteral("ada@book.example"));
    QVERIFY(!m_device->find("ada@phone.example").first.isEmpty());
    QVERIFY(!QFile::exists(target));
    QFileInfo info(conflicts);
    // A huge file must still be its full size, neither cut short nor grown.
    QVERIFY(obstacle != QLatin1String("huge") || info.size() == (qint64(600) << 20));
    // Once the obstacle is gone, the next sync keeps the book's value and takes the server's.
    if (obstacle == QLatin1String("folder"))
        QVERIFY(QDir().rmdir(conflicts));
    else
        QVERIFY(QFile::remove(conflicts));
    const Run again = sync();
    // With the obstacle gone, the conflict goes the usual way: the server's value into the book
    // and the book's into the file.
    QVERIFY2(again.status == 1 && again.out.contains(QLatin1String("Conflict: Lovelace, Ada: e-mail")), qPrintable(again.out));
    QCOMPARE(exportText(stored("Lovelace, Ada").Email), QStringLiteral("ada@phone.example"));
    QFile kept(conflicts);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QVERIFY(kept.readAll().contains("EMAIL:ada@book.example"));
    verifySettled();
}

void TestSyncServers::wrongPasswordIsRefused()
{
    // Xandikos has no login; Radicale checks its htpasswd file.
    m_server = std::make_unique<DavServer>(DavServer::Radicale);
    QVERIFY(m_server->start());
    addPersons({person("Lovelace", "Ada")});
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A wrong password for the user "anna", through the same variable sync() uses.
    environment.insert(QStringLiteral("TOLLIMER_PASSWORD"), QStringLiteral("wrong"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TOOL_PATH), {QStringLiteral("sync"), m_book, m_server->collection().toString(),
                                              QStringLiteral("--user"), QStringLiteral("anna")});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 2);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(err.contains(QLatin1String("refused the login of \"anna\"")), qPrintable(err));
    // A refused login leaves no state file and the book unchanged.
    QVERIFY(!QFile::exists(m_book + QLatin1String("-sync")));
    QCOMPARE(keys(), QStringList({"Lovelace, Ada"}));
}

void TestSyncServers::plainHttpToAnotherMachineIsRefused()
{
    addPersons({person("Lovelace", "Ada")});
    QProcess process;
    // An http address on a host other than 127.0.0.1. /dev/null as the password file gives an
    // empty password, so no prompt or keyring is involved.
    process.start(QStringLiteral(TOOL_PATH), {QStringLiteral("sync"), m_book, QStringLiteral("http://dav.example.org/"),
                                              QStringLiteral("--user"), QStringLiteral("anna"),
                                              QStringLiteral("--password-file"), QStringLiteral("/dev/null")});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 2);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    // Status 2, and the message must name plain http and the --insecure-http option.
    QVERIFY2(err.contains(QLatin1String("plain http")) && err.contains(QLatin1String("--insecure-http")), qPrintable(err));
}

void TestSyncServers::noPasswordAndNoKeyringSaysSo()
{
    // No password file, no TOLLIMER_PASSWORD, and no keyring on the test's desktop.
    addPersons({person("Lovelace", "Ada")});
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without these variables the process has no password variable, no session bus address and no
    // display.
    for (const char *name : {"TOLLIMER_PASSWORD", "DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QString::fromLatin1(name));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TOOL_PATH), {QStringLiteral("sync"), m_book, QStringLiteral("https://127.0.0.1:9/"),
                                              QStringLiteral("--user"), QStringLiteral("anna")});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 2);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    // The message must name the user and host and point to TOLLIMER_PASSWORD.
    QVERIFY2(err.contains(QLatin1String("no password for anna at 127.0.0.1")) && err.contains(QLatin1String("TOLLIMER_PASSWORD")),
             qPrintable(err));
}

void TestSyncServers::brokenServersStopTheSync_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("reason");
    // mode tells the broken server how to misbehave, scheme is the address's scheme, and reason is
    // text the error must contain.
    QTest::newRow("500") << "500" << "http" << "the server answered 500";
    QTest::newRow("malformed XML") << "badxml" << "http" << "not well-formed XML";
    QTest::newRow("self-signed certificate") << "tls" << "https" << "certificate is not trusted";
}

void TestSyncServers::brokenServersStopTheSync()
{
    QFETCH(QString, mode);
    QFETCH(QString, scheme);
    QFETCH(QString, reason);
    addPersons({person("Lovelace", "Ada")});
    const QString cert = m_dir->filePath(QStringLiteral("cert.pem"));
    const QString key = m_dir->filePath(QStringLiteral("key.pem"));
    if (mode == QLatin1String("tls")) {
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"), {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                                                  "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key,
                                                  "-out", cert});
        QVERIFY(openssl.waitForFinished(60000));
        QCOMPARE(openssl.exitCode(), 0);
    }
    QTcpServer probe;
    // Port 0 asks the system for a free port. The probe is closed so the broken server can bind
    // that port.
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const int port = probe.serverPort();
    probe.close();
    QProcess server;
    // The script gets the port, mode and certificate and key paths; the paths are passed even when
    // no certificate was made.
    server.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(BROKEN_SERVER), QString::number(port), mode, cert, key});
    // Its first output, within 10 seconds, is taken as the sign that it is ready.
    QVERIFY(server.waitForReadyRead(10000));
    QProcess process;
    process.start(QStringLiteral(TOOL_PATH), {QStringLiteral("sync"), m_book, QStringLiteral("%1://127.0.0.1:%2/book/").arg(scheme).arg(port),
                                              QStringLiteral("--user"), QStringLiteral("anna"),
                                              QStringLiteral("--password-file"), QStringLiteral("/dev/null")});
    QVERIFY(process.waitForFinished(60000));
    // Killed and waited for, so it does not outlive the row.
    server.kill();
    server.waitForFinished();
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(process.exitCode() == 2, qPrintable(err));
    QVERIFY2(err.contains(reason), qPrintable(err));
    // A sync stopped by a broken server leaves no state file and the book unchanged.
    QVERIFY(!QFile::exists(m_book + QLatin1String("-sync")));
    QCOMPARE(keys(), QStringList({"Lovelace, Ada"}));
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestSyncServers)
#include "tst_syncservers.moc"
