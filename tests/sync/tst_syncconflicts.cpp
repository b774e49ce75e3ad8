// The conflicts file read in any language: a conflict kept while the program speaks the test's
// German is listed and settled by the tool in English, and one the tool kept is settled here;
// files of earlier versions, which said it in a note, still read. The conflicts window names
// each value to a screen reader. Against a real Radicale on 127.0.0.1; the environment sets a
// German system locale.

#include "davservers.h"
#include "testsupport.h"

#include "dialogs/syncconflictsform.h"
#include "exchange/exchangeperson.h"
#include "storage/bookmodule.h"
#include "sync/cardtext.h"
#include "sync/syncconflicts.h"
#include "sync/syncengine.h"
#include "sync/syncstate.h"
#include "ui/translations.h"

#include <QAccessible>
#include <QLabel>
#include <QProcess>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// This is the book's key for the person every conflict here is about, in the "Last, First" form
// the book uses.
const QString Ada = QStringLiteral("Lovelace, Ada");

struct Run {
    int status = -1;
    QString out;
};

// The runner's result is narrowed to the exit status and the text the tool printed.
Run tool(const QStringList &arguments)
{
    const RunnerRun run = runTool(QStringLiteral(TOOL_PATH), arguments);
    return {run.status, run.out};
}

// The stable names of the fields a conflict names.
QStringList namesOf(const QList<SyncConflicts::Member> &fields)
{
    QStringList names;
    // CardText::fieldName gives the stable name of a member, for example "Email" for the e-mail
    // field, so comparisons do not depend on the installed language.
    for (SyncConflicts::Member m : fields)
        names.append(CardText::fieldName(m));
    return names;
}

// A true result from LoadHeader or LocatePerson, or a slot of 0, yields an empty record, so a
// missing person shows up as a failed comparison and not as a crash.
PersonRecord personIn(const QString &path, const QString &key)
{
    BookModule book;
    book.BookPath = path;
    PersonRecord person;
    int slot = 0;
    if (book.LoadHeader() || book.LocatePerson(key, person, slot) || slot == 0)
        return {};
    return person;
}

} // namespace

class TestSyncConflicts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void keptHereSettledByTheToolInEnglish();
    void keptByTheToolSettledHere();
    void earlierVersionsNotesAreRead_data();
    void earlierVersionsNotesAreRead();
    void windowNamesBothValuesToScreenReaders();
    void windowSaysWhichFieldChangedOutside();

private:
    // Ada synchronized once, then her e-mail changed on both sides, and synchronized again by
    // `sync` (true for this program, false for the tool).
    bool conflicted(const DavServer &server, const QString &path, bool here);
};

void TestSyncConflicts::initTestCase()
{
    // Test mode points Qt's standard paths at test locations, so the engine's files do not touch
    // the user's own.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(Translations::install({QStringLiteral(TRANSLATION_DIR)}));
    // The German label shows that the translation is active; this gives meaning to the later check
    // that the conflicts file does not contain "E-Mail".
    QCOMPARE(fieldLabel(&PersonRecord::Email), QStringLiteral("E-Mail"));
}

bool TestSyncConflicts::conflicted(const DavServer &server, const QString &path, bool here)
{
    // For the in-process engine, the lambda maps the summary to the tool's statuses: 2 for an
    // error or any refusal, 1 for any conflict, and 0 otherwise. Both paths can then be judged by
    // the same numbers.
    const auto sync = [&] {
        if (!here)
            return tool({QStringLiteral("sync"), path, server.collection().toString(), QStringLiteral("--user"), server.user()}).status;
        SyncEngine::Options options;
        options.bookPath = path;
        options.url = server.collection();
        options.user = server.user();
        options.password = server.password();
        const SyncSummary summary = SyncEngine(options).run();
        return summary.error || !summary.refusals.isEmpty() ? 2 : summary.conflicts.isEmpty() ? 0 : 1;
    };
    OtherDevice phone(server);
    // The phone must create Ada's card (201), and the first sync must bring her into the book
    // cleanly before either side edits her.
    if (phone.put("ada", card("UID:ada\nFN:Ada Lovelace\nN:Lovelace;Ada;;;\nEMAIL:ada@example.org\n")) != 201 || sync() != 0)
        return false;
    BookModule book;
    book.BookPath = path;
    PersonRecord ada = personIn(path, Ada);
    // The value is padded to the book's fixed width for the e-mail field, as the stored record
    // expects.
    ada.Email = fixedWidth(QStringLiteral("ada@book.example"), BookFormat::Email.size);
    if (book.LoadHeader() || book.UpdatePerson(Ada, ada).kind != BookOutcome::Done)
        return false;
    const auto [href, text] = phone.find("ada@example.org");
    // The phone's write passes the card's current etag; any 2xx answer counts as accepted.
    if (phone.put(href, QByteArray(text).replace("ada@example.org", "ada@phone.example"), phone.etag(href)) / 100 != 2)
        return false;
    // The second sync must report a conflict (status 1) and leave the server's e-mail in the book,
    // with the book's value kept aside in the conflicts file.
    return sync() == 1 && exportText(personIn(path, Ada).Email) == QLatin1String("ada@phone.example");
}

void TestSyncConflicts::keptHereSettledByTheToolInEnglish()
{
    DavServer server(DavServer::Radicale);
    QVERIFY2(server.start(), qPrintable(server.log()));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("HERE.TLM"));
    QVERIFY(conflicted(server, path, true));
    // The file holds the field's name and the time, not the words shown here.
    const QByteArray record = readFile(SyncFiles::conflictsPath(path));
    // The conflicts file stores the stable field name and a time on CRLF vCard lines, so a program
    // speaking another language can still read it.
    QVERIFY2(record.contains("\r\nX-TOLLIMER-CONFLICT-FIELDS:Email\r\n") && record.contains("\r\nX-TOLLIMER-CONFLICT-TIME:")
                 && !record.contains("E-Mail"),
             record.constData());

    const Run listed = tool({QStringLiteral("conflicts"), path});
    QCOMPARE(listed.status, 0);
    // The tool lists the conflict in English with lowercase labels: the key, then each field with
    // the value on this computer and the value in the book now.
    QVERIFY2(listed.out.startsWith(QLatin1String("Lovelace, Ada (")) && listed.out.contains(QLatin1String("): e-mail\n"))
                 && listed.out.contains(QLatin1String("  e-mail, on this computer: ada@book.example\n"))
                 && listed.out.contains(QLatin1String("  e-mail, in the book now: ada@phone.example\n")),
             qPrintable(listed.out));
    // --keep-mine with Ada's key puts her kept values back into the book, which the next line
    // checks on disk.
    const Run kept = tool({QStringLiteral("conflicts"), path, QStringLiteral("--keep-mine"), Ada});
    QVERIFY2(kept.status == 0 && kept.out.contains(QLatin1String("values of e-mail are back")), qPrintable(kept.out));
    QCOMPARE(exportText(personIn(path, Ada).Email), QStringLiteral("ada@book.example"));
}

void TestSyncConflicts::keptByTheToolSettledHere()
{
    DavServer server(DavServer::Radicale);
    QVERIFY2(server.start(), qPrintable(server.log()));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("TOOL.TLM"));
    QVERIFY(conflicted(server, path, false));

    QList<SyncConflicts::Recorded> recorded;
    QString error;
    QVERIFY2(SyncConflicts::read(path, recorded, error), qPrintable(error));
    QCOMPARE(recorded.size(), 1);
    QCOMPARE(recorded.first().key, Ada);
    QCOMPARE(namesOf(recorded.first().fields), QStringList{QStringLiteral("Email")});
    // The recorded time must lie within 600 seconds of now, in either direction, which allows for
    // clock granularity and a slow run.
    QVERIFY(qAbs(recorded.first().when.secsTo(QDateTime::currentDateTimeUtc())) < 600);
    BookModule book;
    book.BookPath = path;
    QVERIFY(!book.LoadHeader());
    // keepMine returns an empty string on success; any text it returns is the error, and QCOMPARE
    // shows it.
    QCOMPARE(SyncConflicts::keepMine(book, Ada, recorded.first().mine, recorded.first().fields), QString());
    QCOMPARE(exportText(personIn(path, Ada).Email), QStringLiteral("ada@book.example"));
}

void TestSyncConflicts::earlierVersionsNotesAreRead_data()
{
    QTest::addColumn<QByteArray>("note");
    QTest::addColumn<QStringList>("fields");
    // Notes from earlier versions escape commas as "\,", as vCard text does. The field is named in
    // the note's own words, and each row maps those words back to a stable name.
    QTest::newRow("English") << QByteArray("The book's values on 2026-03-01T10:20:30\\, when the server's went into the book for: e-mail")
                             << QStringList{QStringLiteral("Email")};
    // Two fields in one note are split on the escaped comma: "telephone" becomes Telephone and
    // "user-defined field 2" becomes UserDef2.
    QTest::newRow("two fields") << QByteArray("The book's values on 2026-03-01T10:20:30\\, when the server's went into the book "
                                              "for: telephone\\, user-defined field 2")
                                << QStringList{QStringLiteral("Telephone"), QStringLiteral("UserDef2")};
    QTest::newRow("as shown here") << QByteArray("Die Werte des Buchs am 2026-03-01T10:20:30\\, als die des Servers ins Buch "
                                                 "kamen: E-Mail")
                                   << QStringList{QStringLiteral("Email")};
}

void TestSyncConflicts::earlierVersionsNotesAreRead()
{
    QFETCH(QByteArray, note);
    QFETCH(QStringList, fields);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("OLD.TLM"));
    // The record carries only a NOTE, with no X-TOLLIMER-CONFLICT lines, so the note is the sole
    // source of the fields and the time.
    writeFile(SyncFiles::conflictsPath(path),
              "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ada Lovelace\r\nN:Lovelace;Ada;;;\r\nEMAIL:ada@book.example\r\nNOTE:" + note
                  + "\r\nEND:VCARD\r\n");
    QList<SyncConflicts::Recorded> recorded;
    QString error;
    QVERIFY2(SyncConflicts::read(path, recorded, error), qPrintable(error));
    QCOMPARE(recorded.size(), 1);
    QCOMPARE(recorded.first().key, Ada);
    QCOMPARE(namesOf(recorded.first().fields), fields);
    // A QDateTime built from a date and a time alone is in local time, so the note's time is read
    // as local time.
    QCOMPARE(recorded.first().when, QDateTime(QDate(2026, 3, 1), QTime(10, 20, 30)));
}

void TestSyncConflicts::windowNamesBothValuesToScreenReaders()
{
    PersonRecord mine, theirs;
    mine.Email = fixedWidth(QStringLiteral("ada@book.example"), BookFormat::Email.size);
    theirs.Email = fixedWidth(QStringLiteral("ada@phone.example"), BookFormat::Email.size);
    // Each conflict is built from its key, the book's record, the server's record and the fields
    // in conflict; the file name is what the window names as the file.
    SyncConflictsForm form({{Ada, mine, theirs, {&PersonRecord::Email}}}, QStringLiteral("HERE.TLM-conflicts.vcf"));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const auto nameOf = [&](const char *objectName) {
        // The lookup returns an empty name when no such button exists, so a wrong object name
        // fails the comparison instead of dereferencing null.
        QAccessibleInterface *button = QAccessible::queryAccessibleInterface(form.findChild<QRadioButton *>(QLatin1String(objectName)));
        return button ? button->text(QAccessible::Name) : QString();
    };
    // Object names follow Conflict<person>_<field>_Mine or _Server. The accessible name joins the
    // key, the translated label, the side and the value.
    QCOMPARE(nameOf("Conflict0_0_Mine"), QStringLiteral("Lovelace, Ada, E-Mail, on this computer: ada@book.example"));
    QCOMPARE(nameOf("Conflict0_0_Server"), QStringLiteral("Lovelace, Ada, E-Mail, on the server: ada@phone.example"));
}

// A field the book held differently with no command behind it is no change on both sides: the
// window says so beneath its choice, and to a screen reader; a field both sides changed is
// shown as before.
void TestSyncConflicts::windowSaysWhichFieldChangedOutside()
{
    PersonRecord mine, theirs;
    mine.Email = fixedWidth(QStringLiteral("ada@book.example"), BookFormat::Email.size);
    theirs.Email = fixedWidth(QStringLiteral("ada@phone.example"), BookFormat::Email.size);
    mine.Telephone = fixedWidth(QStringLiteral("111"), BookFormat::Telephone.size);
    theirs.Telephone = fixedWidth(QStringLiteral("222"), BookFormat::Telephone.size);
    // The fifth element lists the fields changed outside the program. Only Email is listed, so
    // field 0 gets a reason label and field 1, Telephone, gets none.
    SyncConflictsForm form({{Ada, mine, theirs, {&PersonRecord::Email, &PersonRecord::Telephone}, {&PersonRecord::Email}}},
                           QStringLiteral("HERE.TLM-conflicts.vcf"));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QLabel *reason = form.findChild<QLabel *>(QStringLiteral("Conflict0_0_Reason"));
    QVERIFY(reason && reason->isVisible());
    QVERIFY2(reason->text().startsWith(QLatin1String("Changed outside Tollimer; the server's value is back in the book, yours is kept")),
             qPrintable(reason->text()));
    QAccessibleInterface *mineButton = QAccessible::queryAccessibleInterface(form.findChild<QRadioButton *>(QStringLiteral("Conflict0_0_Mine")));
    QVERIFY(mineButton);
    // The reason is also the Mine button's accessible description, so a screen reader announces it
    // along with the choice.
    QCOMPARE(mineButton->text(QAccessible::Description), reason->text());
    QVERIFY(!form.findChild<QLabel *>(QStringLiteral("Conflict0_1_Reason")));
}

// QTEST_MAIN keeps a full application, because these tests show windows and wait for them to be
// exposed.
QTEST_MAIN(TestSyncConflicts)
#include "tst_syncconflicts.moc"
