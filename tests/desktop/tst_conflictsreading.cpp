// The conflicts window as a screen reader hears it: read through the desktop's accessibility
// bus (AT-SPI) by a reader of its own (read_conflicts.py), not through Qt. Runs on Xvfb with
// openbox and a session bus with the accessibility bus (under-x.sh, with-atspi.sh).

#include "dialogs/syncconflictsform.h"
#include "storage/bookformat.h"
#include "storage/bookrecords.h"

#include <QProcess>
#include <QtTest>

class TestConflictsReading : public QObject
{
    Q_OBJECT

private slots:
    void bothValuesAreNamed();
};

void TestConflictsReading::bothValuesAreNamed()
{
    SyncConflict conflict;
    conflict.key = QStringLiteral("Smith, Anna");
    conflict.mine.Email = fixedWidth(QStringLiteral("anna@desk.example"), BookFormat::Email.size);
    conflict.theirs.Email = fixedWidth(QStringLiteral("anna@phone.example"), BookFormat::Email.size);
    conflict.fields = {&PersonRecord::Email};
    SyncConflictsForm form({conflict}, QStringLiteral("Friends.TLM-conflicts.vcf"));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // The reader's questions are answered by this event loop, so it is waited for by its state.
    QProcess reader;
    reader.setProcessChannelMode(QProcess::MergedChannels);
    reader.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(READER), QString::number(QCoreApplication::applicationPid()),
                  QStringLiteral("Smith, Anna"), QStringLiteral("on this computer: anna@desk.example"),
                  QStringLiteral("on the server: anna@phone.example")});
    QVERIFY(reader.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(reader.state() == QProcess::NotRunning, 90000);
    const QByteArray said = reader.readAll();
    QVERIFY2(reader.exitStatus() == QProcess::NormalExit && reader.exitCode() == 0, said.constData());
}

QTEST_MAIN(TestConflictsReading)
#include "tst_conflictsreading.moc"
