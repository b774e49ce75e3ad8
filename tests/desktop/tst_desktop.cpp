// What only a real window manager shows: where frames land, and how the list answers real
// mouse clicks. Runs on Xvfb with openbox (see under-x.sh).

#include "dialogs/aboutform.h"
#include "dialogs/changeform.h"
#include "dialogs/editform.h"
#include "dialogs/optionsform.h"
#include "dialogs/viewpersonform.h"
#include "mainwindow/mainform.h"
#include "mainwindow/sortedlistbox.h"
#include "storage/bookmodule.h"
#include "testsupport.h"
#include "ui/twips.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

namespace {

// The window manager frames a window some moments after it is mapped.
bool waitForFrame(QWidget *window)
{
    // Exposure alone is not enough. The window manager has added its decoration only once the
    // frame geometry differs from the widget geometry, and that is waited for up to 3000 ms.
    return QTest::qWaitForWindowExposed(window)
           && QTest::qWaitFor([window] { return window->frameGeometry() != window->geometry(); }, 3000);
}

// This is the top-left of the whole frame, title bar included, which is what the stored positions
// and expected twips in these tests refer to.
QPoint frameCorner(const QWidget *window)
{
    return window->frameGeometry().topLeft();
}

} // namespace

class TestRealDesktop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void frameStartsAtTheStoredPosition_data();
    void frameStartsAtTheStoredPosition();
    void closeAndStartAgainLandsWhereItWas();
    void everyDialogOpensBesideTheMainFrame_data();
    void everyDialogOpensBesideTheMainFrame();
    void clickOnEmptySpaceKeepsTheSelection();

private:
    void start();

    // cleanup destroys these in the reverse of this order, because the form is built on the book
    // and on the desktop's platform.
    std::unique_ptr<TestDesktop> m_desktop;
    std::unique_ptr<BookModule> m_book;
    std::unique_ptr<MainForm> m_form;
    QString m_path;
};

void TestRealDesktop::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    // Frame geometry differs from client geometry only under a real window manager, so any other
    // platform plugin stops the whole run here.
    QVERIFY2(QGuiApplication::platformName() == "xcb",
             "this tier needs a real X server; run it through under-x.sh");
}

void TestRealDesktop::init()
{
    m_desktop = std::make_unique<TestDesktop>();
    // Each test starts from its own copy of the three.tlm fixture in a fresh desktop directory, so
    // a position stored by one test never reaches the next.
    m_path = copyFixture(m_desktop->dir, "three.tlm");
}

void TestRealDesktop::cleanup()
{
    m_form.reset();
    m_book.reset();
    m_desktop.reset();
}

void TestRealDesktop::start()
{
    // The old form goes first because it was built on the old book, which the next line destroys.
    m_form.reset();
    m_book = std::make_unique<BookModule>();
    m_form = std::make_unique<MainForm>(*m_book, m_desktop->platform(), m_path);
    m_form->show();
    QVERIFY(waitForFrame(m_form.get()));
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
}

void TestRealDesktop::frameStartsAtTheStoredPosition_data()
{
    QTest::addColumn<QPoint>("stored");
    QTest::addColumn<QPoint>("frame");
    // With nothing stored, the frame lands at 25, 25 twips. A stored position is used as it is.
    QTest::newRow("first start") << QPoint() << QPoint(25, 25);
    QTest::newRow("stored") << QPoint(3000, 1500) << QPoint(3000, 1500);
}

void TestRealDesktop::frameStartsAtTheStoredPosition()
{
    QFETCH(QPoint, stored);
    QFETCH(QPoint, frame);
    if (!stored.isNull())
        m_desktop->settings.storeWindowPosition(stored);
    start();
    // The whole frame, title bar included, stands where it was asked to.
    QTRY_COMPARE_WITH_TIMEOUT(frameCorner(m_form.get()), Twips::toPixels(frame), 10000);
    // The client area starts below the frame's top, so a title bar is present and an undecorated
    // window cannot pass the comparison above.
    QVERIFY(m_form->geometry().top() > m_form->frameGeometry().top());
}

void TestRealDesktop::closeAndStartAgainLandsWhereItWas()
{
    m_desktop->settings.storeWindowPosition({1500, 1200});
    start();
    const QPoint moved = Twips::toPixels(QPoint(4500, 3000));
    m_form->move(moved);
    QTRY_COMPARE_WITH_TIMEOUT(frameCorner(m_form.get()), moved, 10000);
    // There are three close-and-start cycles. Each close must write the position back in twips
    // (4500, 3000, although the move was given in pixels), and each start must land there again,
    // so drift would add up and show.
    for (int cycle = 0; cycle < 3; ++cycle) {
        QVERIFY(m_form->close());
        const QString stored = m_desktop->settingsText();
        QVERIFY2(stored.contains("Window_x=4500") && stored.contains("Window_y=3000"), qPrintable(stored));
        start();
        QTRY_COMPARE_WITH_TIMEOUT(frameCorner(m_form.get()), moved, 10000);
    }
}

void TestRealDesktop::everyDialogOpensBesideTheMainFrame_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("dialog");
    QTest::newRow("View") << "ViewButton" << "ViewPersonForm";
    QTest::newRow("Add") << "AddButton" << "EditForm";
    QTest::newRow("Edit") << "EditMenuItem" << "ChangeForm";
    QTest::newRow("Configure") << "ConfigureButton" << "OptionsForm";
    QTest::newRow("About") << "AboutMenuItem" << "AboutForm";
}

void TestRealDesktop::everyDialogOpensBesideTheMainFrame()
{
    QFETCH(QString, command);
    QFETCH(QString, dialog);
    m_desktop->settings.storeWindowPosition({3000, 1500});
    start();
    QTRY_COMPARE_WITH_TIMEOUT(frameCorner(m_form.get()), Twips::toPixels(QPoint(3000, 1500)), 10000);

    QPoint dialogFrame;
    QString opened;
    // This runs inside the modal dialog's event loop when it appears. The frame gets 2000 ms to
    // settle 175 twips right of and below the main frame (3000 + 175 = 3175, 1500 + 175 = 1675).
    // Then whatever corner it has is recorded, and the dialog is closed so the loop returns.
    ModalAnswer answer([&](QWidget *modal) {
        opened = modal->objectName();
        if (waitForFrame(modal))
            (void)QTest::qWaitFor([&] { return frameCorner(modal) == Twips::toPixels(QPoint(3175, 1675)); }, 2000);
        dialogFrame = frameCorner(modal);
        if (auto *about = qobject_cast<AboutForm *>(modal))
            about->OkButton()->click();
        else
            qobject_cast<QDialog *>(modal)->done(QDialog::Rejected);
    });
    // Some commands are buttons on the form and others are only menu actions, both looked up by
    // the same object name.
    if (auto *button = m_form->findChild<QPushButton *>(command))
        button->click();
    else
        m_form->findChild<QAction *>(command)->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(answer.appeared(), 30000);
    QCOMPARE(opened, dialog);
    QCOMPARE(dialogFrame, Twips::toPixels(QPoint(3175, 1675)));
}

void TestRealDesktop::clickOnEmptySpaceKeepsTheSelection()
{
    start();
    SortedListBox *list = m_form->listbox();
    list->select(1);
    // This point is five pixels above the viewport's bottom, below the last row, and the next line
    // checks that it is empty before the click.
    const QPoint empty(list->viewport()->width() / 2, list->viewport()->height() - 5);
    QVERIFY(!list->indexAt(empty).isValid());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, empty);
    QCOMPARE(list->selectedText(), QString("Brown, Bob"));
    // Ctrl+click on the selected item does not take the selection away either.
    const QPoint selected = list->visualRect(list->model()->index(1, 0)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, selected);
    QCOMPARE(list->selectedText(), QString("Brown, Bob"));
}

QTEST_MAIN(TestRealDesktop)
#include "tst_desktop.moc"
