#include "mainwindow/mainform.h"
#include "mainwindow/sortedlistbox.h"
#include "storage/bookmodule.h"
#include "testsupport.h"
#include "ui/twips.h"

#include <QAction>
#include <QPushButton>
#include <QtTest>

namespace {

QByteArray bookOf(const QList<HandBuilt::Person> &persons)
{
    HandBuilt::Header h;
    h.flags = {1, 1, 0, 0, 0, 0};
    return HandBuilt::book(h, persons);
}

bool enabled(const MainForm &form, const char *name)
{
    if (auto *widget = form.findChild<QWidget *>(QLatin1String(name)))
        return widget->isEnabled();
    auto *action = form.findChild<QAction *>(QLatin1String(name));
    Q_ASSERT(action);
    return action->isEnabled();
}

} // namespace

class TestMainForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void threeStates_data();
    void threeStates();
    void listsBookSortedAndSelectsFirst();
    void sortsWithoutRegardToCaseInAFixedOrder();
    void missingBookIsCreatedWithZeroLength();
    void unopenableBookIsReportedAndLeavesNoBook();
    void placesItselfFromSettings_data();
    void placesItselfFromSettings();
    void closingStoresPositionAndExitDoesNot();

private:
    std::unique_ptr<TestDesktop> m_desktop;
};

void TestMainForm::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void TestMainForm::init()
{
    m_desktop = std::make_unique<TestDesktop>();
}

void TestMainForm::threeStates_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("bookControls");
    QTest::addColumn<bool>("personControls");
    QTest::newRow("no book") << QString() << "Tollimer" << false << false;
    QTest::newRow("empty book") << "missing.tlm" << "Tollimer (MISSING.TLM)" << true << false;
    QTest::newRow("book with persons") << "three.tlm" << "Tollimer (THREE.TLM)" << true << true;
}

void TestMainForm::threeStates()
{
    QFETCH(QString, fixture);
    QFETCH(QString, caption);
    QFETCH(bool, bookControls);
    QFETCH(bool, personControls);

    QString path;
    if (fixture == "three.tlm")
        path = copyFixture(m_desktop->dir, fixture);
    else if (!fixture.isEmpty())
        path = m_desktop->dir.filePath(fixture);
    BookModule book;
    MainForm form(book, m_desktop->platform(), path);

    QCOMPARE(form.windowTitle(), caption);
    for (const char *name : {"NewMenuItem", "OpenMenuItem", "ExitMenuItem", "AboutMenuItem"})
        QVERIFY2(enabled(form, name), name);
    for (const char *name : {"AddButton", "AddMenuItem", "ConfigureButton"})
        QVERIFY2(enabled(form, name) == bookControls, name);
    for (const char *name : {"MainListbox", "ViewButton", "RemoveButton", "ViewMenuItem",
                             "EditMenuItem", "RemoveMenuItem"})
        QVERIFY2(enabled(form, name) == personControls, name);
    QCOMPARE(form.listbox()->selectedIndex(), personControls ? 0 : -1);
    QVERIFY(m_desktop->messages.shown.isEmpty());
}

void TestMainForm::listsBookSortedAndSelectsFirst()
{
    BookModule book;
    MainForm form(book, m_desktop->platform(), copyFixture(m_desktop->dir, "three.tlm"));
    QCOMPARE(form.listbox()->items(), QStringList({"Adams, Zed", "Brown, Bob", "Smith, Anna"}));
    QCOMPARE(form.listbox()->selectedText(), QString("Adams, Zed"));
    // The refresh read every slot through the shared buffer and left the last one there.
    QCOMPARE(book.CurrentPerson.key(), QString("Brown, Bob"));
}

void TestMainForm::sortsWithoutRegardToCaseInAFixedOrder()
{
    const QString path = m_desktop->dir.filePath("case.tlm");
    writeFile(path, bookOf({{"smith", "anna"}, {"Zed", "a"}, {"Smith", "Anna"}, {"adams", "b"},
                            {"Smith", "anna"}}));
    BookModule book;
    MainForm form(book, m_desktop->platform(), path);
    QCOMPARE(form.listbox()->items(),
             QStringList({"adams, b", "Smith, Anna", "Smith, anna", "smith, anna", "Zed, a"}));
}

void TestMainForm::missingBookIsCreatedWithZeroLength()
{
    const QString path = m_desktop->dir.filePath("Friends.tlm");
    BookModule book;
    MainForm form(book, m_desktop->platform(), path);
    QVERIFY(QFileInfo::exists(path));
    QCOMPARE(QFileInfo(path).size(), 0);
    QCOMPARE(form.windowTitle(), QString("Tollimer (FRIENDS.TLM)"));
    QCOMPARE(form.listbox()->count(), 0);
}

void TestMainForm::unopenableBookIsReportedAndLeavesNoBook()
{
    const QString path = m_desktop->dir.filePath("no/such/dir/Friends.tlm");
    BookModule book;
    MainForm form(book, m_desktop->platform(), path);
    QCOMPARE(m_desktop->messages.shown.size(), 1);
    const auto &shown = m_desktop->messages.shown.constFirst();
    QVERIFY2(shown.text.contains(path) && shown.text.contains("No such file or directory"),
             qPrintable(shown.text));
    QCOMPARE(shown.style, MessageBoxes::Critical);
    QCOMPARE(form.windowTitle(), QString("Tollimer"));
    QVERIFY(book.BookPath.isEmpty());
    QVERIFY(!enabled(form, "AddButton"));
    QVERIFY(enabled(form, "OpenMenuItem"));
}

void TestMainForm::placesItselfFromSettings_data()
{
    QTest::addColumn<QPoint>("stored");
    QTest::addColumn<QPoint>("placed");
    QTest::newRow("first start") << QPoint() << QPoint(25, 25);
    QTest::newRow("stored") << QPoint(3000, 1500) << QPoint(3000, 1500);
    QTest::newRow("lost off every screen") << QPoint(3000, 400000) << QPoint(25, 25);
}

void TestMainForm::placesItselfFromSettings()
{
    QFETCH(QPoint, stored);
    QFETCH(QPoint, placed);
    if (!stored.isNull())
        m_desktop->settings.storeWindowPosition(stored);
    BookModule book;
    MainForm form(book, m_desktop->platform(), QString());
    QCOMPARE(form.pos(), Twips::toPixels(placed));
}

void TestMainForm::closingStoresPositionAndExitDoesNot()
{
    BookModule book;
    {
        MainForm form(book, m_desktop->platform(), QString());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.move(Twips::toPixels(QPoint(3000, 1500)));
        QVERIFY(form.close());
    }
    const QString stored = m_desktop->settingsText();
    QVERIFY2(stored.contains("Window_x=3000") && stored.contains("Window_y=1500"), qPrintable(stored));

    MainForm form(book, m_desktop->platform(), QString());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.pos(), Twips::toPixels(QPoint(3000, 1500)));
    form.move(Twips::toPixels(QPoint(600, 900)));
    form.findChild<QAction *>("ExitMenuItem")->trigger();
    QCOMPARE(m_desktop->endRequests, 1);
    QCOMPARE(m_desktop->settingsText(), stored);
}

QTEST_MAIN(TestMainForm)
#include "tst_mainform.moc"
