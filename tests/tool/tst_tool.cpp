// The tool as scripts meet it: a real process, its exit status and both output streams.

#include "bookbytes.h"

#include <QProcess>
#include <QtTest>

namespace {

struct Run {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

Run tool(const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.start(QStringLiteral(TOOL_PATH), arguments);
    if (!process.waitForStarted())
        return {};
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

} // namespace

class TestTool : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void listsAndShowsAsTheWindowDoes();
    void exportsAndImportsThroughFilesAndPipes();
    void dryRunAndRefusalsChangeNothing();
    void checkFindsDamage_data();
    void checkFindsDamage();
    void importThatAddsNobodySaysWhy_data();
    void importThatAddsNobodySaysWhy();
    void badUsageAndMissingFiles_data();
    void badUsageAndMissingFiles();

private:
    QTemporaryDir m_dir;
    QString three;
};

void TestTool::init()
{
    QVERIFY(m_dir.isValid());
    three = copyFixture(m_dir, QStringLiteral("three.tlm"));
}

void TestTool::listsAndShowsAsTheWindowDoes()
{
    Run run = tool({"list", three});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.out, QByteArray("Adams, Zed\nBrown, Bob\nSmith, Anna\n"));
    QCOMPARE(run.err, QByteArray());

    run = tool({"show", three, "Smith, Anna"});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.out, QByteArray("Last Name: Smith\nFirst Name: Anna\n"
                                 "Postal Address: 12 High Street\n    Little Whinging\n    Surrey\n"
                                 "Telephone: +44 20 7946 0018\nEMail Address: anna@example.org\n"
                                 "Birthday 1970-01-01\nRelation Cousin\n"));
    run = tool({"show", three, "Smith, Nobody"});
    QCOMPARE(run.status, 1);
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(run.err, "tollimer-tool: " + three.toUtf8() + ": no person has the key \"Smith, Nobody\"\n");
}

void TestTool::exportsAndImportsThroughFilesAndPipes()
{
    const QString vcf = m_dir.filePath(QStringLiteral("out.vcf"));
    Run run = tool({"export", three, "-o", vcf});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.out + run.err, QByteArray());
    const QByteArray cards = readFile(vcf);
    QCOMPARE(cards.count("BEGIN:VCARD\r\nVERSION:4.0\r\n"), 3);
    QCOMPARE(tool({"export", three, "--format=vcard"}).out, cards);
    QVERIFY(tool({"export", three, "--vcard-version", "3.0"}).out.startsWith("BEGIN:VCARD\r\nVERSION:3.0\r\n"));
    QCOMPARE(tool({"export", three, "-f", "csv", "--key", "Adams, Zed"}).out,
             QByteArray("\xEF\xBB\xBF" "LastName,FirstName,Postal,Email,Telephone,UserDef1 (Birthday),UserDef2 (Nickname),UserDef3 (Relation)\r\n"
                        "Adams,Zed,,zed@example.org,555-0101,,,\r\n"));

    // Standard input, format named; the book is created; quiet when all went in unchanged.
    const QString created = m_dir.filePath(QStringLiteral("sub/NEW.TLM"));
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("sub")));
    run = tool({"import", created, "-", "-f", "vcard"}, cards);
    QCOMPARE(run.status, 0);
    QCOMPARE(run.out + run.err, QByteArray());
    QCOMPARE(tool({"export", created}).out, cards);
    QCOMPARE(tool({"list", created}).out, tool({"list", three}).out);
}

void TestTool::dryRunAndRefusalsChangeNothing()
{
    const QByteArray before = readFile(three);
    const QString vcf = m_dir.filePath(QStringLiteral("more.vcf"));
    writeFile(vcf, "BEGIN:VCARD\r\nN:Smith;Anna\r\nEND:VCARD\r\nBEGIN:VCARD\r\nN:New;One\r\nPHOTO:x\r\nEND:VCARD\r\n");
    Run run = tool({"import", "--dry-run", three, vcf});
    QCOMPARE(run.status, 1);
    QCOMPARE(run.err, "Dry run, nothing written.\nAdded: 1\nRefused as duplicates: 1\nDuplicates:\n  Smith, Anna ("
                          + vcf.toUtf8() + ", line 1)\nChanged on the way:\n  New, One: a photo dropped\n");
    QCOMPARE(readFile(three), before);
    const QString missing = m_dir.filePath(QStringLiteral("NONE.TLM"));
    run = tool({"import", "-n", missing, vcf});
    QCOMPARE(run.status, 0);
    QVERIFY2(run.err.startsWith("Dry run, nothing written.\nAdded: 2\n"), run.err.constData());
    QVERIFY(!QFile::exists(missing));

    // The book's own path as the export's output would replace the book with its cards.
    run = tool({"export", three, "-o", three});
    QCOMPARE(run.status, 1);
    QVERIFY2(run.err.contains("is the book being exported"), run.err.constData());
    QCOMPARE(readFile(three), before);

    run = tool({"import", three, vcf});
    QCOMPARE(run.status, 1);
    QCOMPARE(tool({"list", three}).out, QByteArray("Adams, Zed\nBrown, Bob\nNew, One\nSmith, Anna\n"));
}

void TestTool::checkFindsDamage_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("report");

    QTest::newRow("sound") << "three.tlm" << 0 << QByteArray(": 3 persons, 0 problems\n");
    // Five counted, one slot present: slots 2 to 5 read as zeros.
    QTest::newRow("count beyond the file") << "overcount.tlm" << 1
        << QByteArray(": 5 persons, 5 problems\n"
                      "problem: the count says 5 persons, but the file (1514 bytes) holds 1 complete slots; the missing ones read as zeros\n"
                      "problem: slot 2: the key is empty\nproblem: slot 3: the key is empty\n"
                      "problem: slot 4: the key is empty\nproblem: slot 5: the key is empty\n");
    QTest::newRow("count below zero") << "negative.tlm" << 1
        << QByteArray(": -3 persons, 1 problems\nproblem: the person count is -3, below zero: the book lists nobody\n"
                      "note: 1320 bytes after the last person belong to no one (left by removed persons)\n");
}

void TestTool::checkFindsDamage()
{
    QFETCH(QString, fixture);
    QFETCH(int, status);
    QFETCH(QByteArray, report);
    const QString book = copyFixture(m_dir, fixture);
    const QByteArray before = readFile(book);
    const Run run = tool({"check", book});
    QCOMPARE(run.status, status);
    QCOMPARE(run.out, book.toUtf8() + report);
    QCOMPARE(readFile(book), before);
}

void TestTool::importThatAddsNobodySaysWhy_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("why");

    QTest::newRow("CSV header alone") << "header.csv" << QByteArray("Last Name,First Name,E-mail Address\r\n")
                                      << "@/header.csv: no person below the header row";
    QTest::newRow("CSV of empty lines") << "empty.csv" << QByteArray(200000, '\n') << "@/empty.csv: no header row found";
    QTest::newRow("CSV header and empty rows") << "rows.csv" << "Name\r\n" + QByteArray(100000, '\n') + QByteArray(1000, ',')
                                               << "@/rows.csv: no person below the header row";
    QTest::newRow("empty file") << "zero.vcf" << QByteArray() << "@/zero.vcf: no vCard found";
    QTest::newRow("vCard of nothing") << "blank.vcf" << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nEND:VCARD\r\n")
                                      << "@/blank.vcf: line 1: the card that begins here holds no name, e-mail address, "
                                         "telephone number or address; skipped";
}

// Exit status 1 always comes with the reason on standard error, and no book is left behind.
void TestTool::importThatAddsNobodySaysWhy()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, why);
    const QString file = m_dir.filePath(name);
    writeFile(file, content);
    const QString book = m_dir.filePath(QStringLiteral("NEW.TLM"));
    const Run run = tool({"import", book, file});
    QCOMPARE(run.status, 1);
    const QString err = QString::fromUtf8(run.err);
    QVERIFY2(err.startsWith(QStringLiteral("Added: 0\n")), qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("\n  ") + QString(why).replace(QLatin1Char('@'), m_dir.path()) + QLatin1Char('\n')), qPrintable(err));
    QFile::remove(book);
    QFile::remove(file);
}

void TestTool::badUsageAndMissingFiles_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");

    QTest::newRow("no command") << QStringList{} << 2 << "tollimer-tool: no command given\nTry \"tollimer-tool --help\".\n";
    QTest::newRow("unknown command") << QStringList{"frob"} << 2 << "tollimer-tool: unknown command \"frob\"\nTry \"tollimer-tool --help\".\n";
    QTest::newRow("unknown option") << QStringList{"list", "--fast", "B.TLM"} << 2
                                    << "tollimer-tool: unknown option --fast\nTry \"tollimer-tool list --help\".\n";
    QTest::newRow("unknown format") << QStringList{"export", "B.TLM", "-f", "xml"} << 2
                                    << "tollimer-tool: unknown format \"xml\"\nTry \"tollimer-tool export --help\".\n";
    QTest::newRow("option without value") << QStringList{"export", "B.TLM", "-o"} << 2
                                          << "tollimer-tool: option -o needs a value\nTry \"tollimer-tool export --help\".\n";
    QTest::newRow("missing book") << QStringList{"list", "@/NONE.TLM"} << 1 << "tollimer-tool: @/NONE.TLM: no such file\n";
    QTest::newRow("missing import file") << QStringList{"import", "@/B.TLM", "@/none.vcf"} << 1
                                         << "tollimer-tool: @/none.vcf: No such file or directory\n";
    QTest::newRow("help") << QStringList{"import", "--help"} << 0 << QString();
}

void TestTool::badUsageAndMissingFiles()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, error);
    for (QString &argument : arguments)
        argument.replace(QLatin1Char('@'), m_dir.path());
    const Run run = tool(arguments);
    QCOMPARE(run.status, status);
    QCOMPARE(QString::fromUtf8(run.err), QString(error).replace(QLatin1Char('@'), m_dir.path()));
    if (status == 0)
        QVERIFY(run.out.startsWith("Usage: tollimer-tool import BOOK FILE..."));
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("B.TLM"))));
}

QTEST_GUILESS_MAIN(TestTool)
#include "tst_tool.moc"
