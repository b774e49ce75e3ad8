/*
 * Tests the program's desktop layer: twip and pixel conversion, the startup window position kept
 * in an INI file, turning command-line arguments into one book path, keeping a window on some
 * screen, the wait cursor, small icons' contrast, moving a shown window, and the question box's
 * default button. Each data-driven slot pairs a _data function that fills rows with a test that
 * reads them through QFETCH. initTestCase turns on QStandardPaths test mode before any slot runs.
 * The settings tests each write into their own temporary directory, so no row sees another's file.
 */
#include "testsupport.h"
#include "ui/commandline.h"
#include "ui/hourglass.h"
#include "ui/icons.h"
#include "ui/messageboxes.h"
#include "ui/startupsettings.h"
#include "ui/twips.h"
#include "ui/windowplacement.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QWidget>
#include <QtTest>

#include <stdexcept>

class TestPlatform : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void twipsToPixels_data();
    void twipsToPixels();
    void storedPositions_data();
    void storedPositions();
    void positionRoundTripsAsDigits();
    void commandLineIsOneString_data();
    void commandLineIsOneString();
    void toolkitOptionsStayInTheBookPath();
    void positionWhollyOffScreenFallsBack_data();
    void positionWhollyOffScreenFallsBack();
    void hourglassIsRestoredOnEveryPath();
    void placingAShownWindowMovesItAndKeepsItShown();
    void smallIconsStandOutOnLightAndGrey_data();
    void smallIconsStandOutOnLightAndGrey();
    void enterAnswersTheDefaultButton_data();
    void enterAnswersTheDefaultButton();
};

void TestPlatform::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void TestPlatform::twipsToPixels_data()
{
    QTest::addColumn<int>("twips");
    QTest::addColumn<int>("pixels");
    // Every row agrees with 15 twips per pixel: 5400 / 15 = 360 and -3000 / 15 = -200, while 175 /
    // 15 = 11.67 must come out as 12.
    QTest::newRow("exact") << 1440 << 96;
    QTest::newRow("main window width") << 5400 << 360;
    QTest::newRow("rounds down") << 1095 << 73;
    QTest::newRow("half rounds away from zero") << 2175 << 145;
    QTest::newRow("dialog offset") << 175 << 12;
    QTest::newRow("negative") << -3000 << -200;
}

void TestPlatform::twipsToPixels()
{
    QFETCH(int, twips);
    QFETCH(int, pixels);
    QCOMPARE(Twips::toPixels(twips), pixels);
    // Converting the pixels back to twips and dividing by PerPixel must give the same pixel count,
    // so the round trip loses nothing.
    QCOMPARE(Twips::fromPixels(Twips::toPixels(twips)) / Twips::PerPixel, pixels);
}

void TestPlatform::storedPositions_data()
{
    QTest::addColumn<QString>("storedX");
    QTest::addColumn<QString>("storedY");
    QTest::addColumn<QPoint>("position");
    // A missing, unreadable or out-of-range value gives the fallback (25, 25) for both coordinates
    // together, as the rows "not a number" and "infinite" show. Float text is read and rounded, so
    // 1499.6 becomes 1500 and 2.5E+03 becomes 2500.
    QTest::newRow("nothing stored") << QString() << QString() << QPoint(25, 25);
    QTest::newRow("digits") << "3000" << "1500" << QPoint(3000, 1500);
    QTest::newRow("negative") << "-1200" << "0" << QPoint(-1200, 0);
    QTest::newRow("single-precision text") << "2.5E+03" << "1499.6" << QPoint(2500, 1500);
    QTest::newRow("not a number") << "left" << "" << QPoint(25, 25);
    QTest::newRow("infinite") << "inf" << "1e30" << QPoint(25, 25);
}

void TestPlatform::storedPositions()
{
    QFETCH(QString, storedX);
    QFETCH(QString, storedY);
    QFETCH(QPoint, position);
    QTemporaryDir dir;
    const QString file = dir.filePath("settings.ini");
    {
        QSettings raw(file, QSettings::IniFormat);
        // A null string leaves the key absent, unlike the empty string in the "not a number" row,
        // which stores an empty value.
        if (!storedX.isNull())
            raw.setValue("Startup/Window_x", storedX);
        if (!storedY.isNull())
            raw.setValue("Startup/Window_y", storedY);
    }
    QCOMPARE(StartupSettings(file).windowPosition(), position);
}

void TestPlatform::positionRoundTripsAsDigits()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("settings.ini");
    // The stored position must be plain integer digits with a sign, checked through a raw
    // QSettings, and must then read back unchanged.
    StartupSettings(file).storeWindowPosition(QPoint(-45, 1500));
    QSettings raw(file, QSettings::IniFormat);
    QCOMPARE(raw.value("Startup/Window_x").toString(), QString("-45"));
    QCOMPARE(raw.value("Startup/Window_y").toString(), QString("1500"));
    QCOMPARE(StartupSettings(file).windowPosition(), QPoint(-45, 1500));
}

void TestPlatform::commandLineIsOneString_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    // The arguments after the program name are joined with single spaces into one path, and
    // fileTitle keeps the last path component. For example, "/home/a/My" and "Friends.tlm" become
    // "/home/a/My Friends.tlm" with the title "My Friends.tlm".
    QTest::newRow("none") << QStringList{"tollimer"} << "" << "";
    QTest::newRow("one") << QStringList{"tollimer", "/home/a/Friends.tlm"} << "/home/a/Friends.tlm"
                         << "Friends.tlm";
    QTest::newRow("unquoted spaces")
        << QStringList{"tollimer", "/home/a/My", "Friends.tlm"} << "/home/a/My Friends.tlm"
        << "My Friends.tlm";
}

void TestPlatform::commandLineIsOneString()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(CommandLine::bookPath(arguments), path);
    QCOMPARE(CommandLine::fileTitle(path), title);
}

void TestPlatform::toolkitOptionsStayInTheBookPath()
{
    // What main() hands on: the process's own arguments, read before the toolkit starts.
    const char *argv[] = {"tollimer", "-reverse", "-style", "fusion"};
    // Reading the raw argv keeps options such as -reverse and -style, which the toolkit would
    // otherwise take, inside the book path.
    QCOMPARE(CommandLine::bookPath(CommandLine::arguments(4, argv)), QString("-reverse -style fusion"));
    const char *one[] = {"tollimer", "/home/a/Fr\xc3\xbcnde.tlm"};
    // The argument's UTF-8 bytes must decode to the same path with u-umlaut.
    QCOMPARE(CommandLine::bookPath(CommandLine::arguments(2, one)), QString::fromUtf8("/home/a/Fr\u00fcnde.tlm"));
}

void TestPlatform::positionWhollyOffScreenFallsBack_data()
{
    QTest::addColumn<QPoint>("stored");
    QTest::addColumn<bool>("kept");
    QTest::newRow("on screen") << QPoint(3000, 1500) << true;
    QTest::newRow("partly off the left") << QPoint(-3000, 1500) << true;
    QTest::newRow("far right") << QPoint(900000, 1500) << false;
    QTest::newRow("far above") << QPoint(3000, -900000) << false;
}

void TestPlatform::positionWhollyOffScreenFallsBack()
{
    QFETCH(QPoint, stored);
    QFETCH(bool, kept);
    QWidget window;
    // The window's size counts, because a point at -3000 still lets part of the window overlap a
    // screen, while 900000 to the right or above leaves none of it visible.
    window.resize(360, 320);
    const QPoint fallback(25, 25);
    QCOMPARE(WindowPlacement::onSomeScreen(stored, &window, fallback), kept ? stored : fallback);
}

void TestPlatform::hourglassIsRestoredOnEveryPath()
{
    {
        Hourglass busy;
        // Creating an Hourglass pushes the wait cursor. restore() pops it early, and the
        // destructor that follows must not pop a second time, as the check after the scope shows.
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        busy.restore();
        QVERIFY(!QApplication::overrideCursor());
    }
    QVERIFY(!QApplication::overrideCursor());
    try {
        // Unwinding from the throw runs the destructor, which takes the cursor away on the error
        // path too.
        Hourglass busy;
        throw std::runtime_error("scan failed");
    } catch (const std::runtime_error &) {
    }
    QVERIFY(!QApplication::overrideCursor());
}

void TestPlatform::smallIconsStandOutOnLightAndGrey_data()
{
    QTest::addColumn<QIcon>("icon");
    QTest::newRow("cards") << Icons::mainWindow();
    QTest::newRow("person") << Icons::person();
    QTest::newRow("spanner") << Icons::options();
    QTest::newRow("bubble") << Icons::about();
}

void TestPlatform::smallIconsStandOutOnLightAndGrey()
{
    // Every pixel on a picture's edge, where it meets what is behind it, differs clearly from
    // both a white and a light grey (192) background; so the outline is whole and nothing
    // melts into a dialog's grey.
    QFETCH(QIcon, icon);
    // Converting to ARGB32 makes qAlpha and pixel read the same way for every icon source.
    const QImage image = icon.pixmap(16).toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(image.size(), QSize(16, 16));
    // Points outside the 16 by 16 image count as clear, so opaque pixels on the image border count
    // as edge pixels.
    auto clear = [&](int x, int y) {
        return x < 0 || y < 0 || x >= 16 || y >= 16 || qAlpha(image.pixel(x, y)) == 0;
    };
    int edge = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            if (clear(x, y) || !(clear(x - 1, y) || clear(x + 1, y) || clear(x, y - 1) || clear(x, y + 1)))
                continue;
            ++edge;
            const int grey = qGray(image.pixel(x, y));
            // Both checks together mean an edge pixel's grey must be 96 or less. For example, grey
            // 100 is 155 away from 255 but only 92 from 192, so the check fails.
            for (int background : {255, 192})
                QVERIFY2(qAbs(grey - background) >= 96,
                         qPrintable(QStringLiteral("pixel %1,%2 (grey %3) melts into %4").arg(x).arg(y).arg(grey).arg(background)));
        }
    }
    // More than 16 edge pixels are required, so a nearly empty icon cannot pass by having almost
    // no edge.
    QVERIFY(edge > 16);
}

// A window already on the screen is moved where it is asked to be, and stays there: it is not
// made again as a window not yet shown would be.
void TestPlatform::placingAShownWindowMovesItAndKeepsItShown()
{
    QWidget window;
    window.resize(200, 100);
    // Placing the window before it is shown sets up the case the second move is compared against.
    WindowPlacement::moveOuterTopLeft(&window, {720, 720});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The native handle is kept so the test can later prove the window was not recreated.
    const WId native = window.winId();

    WindowPlacement::moveOuterTopLeft(&window, {1440, 2160});
    // QTRY_COMPARE polls, because a window system may apply the move to a shown window only later.
    QTRY_COMPARE(WindowPlacement::outerTopLeft(&window), QPoint(1440, 2160));
    QVERIFY(window.isVisible());
    QCOMPARE(window.winId(), native);
    QVERIFY(window.windowHandle() && window.windowHandle()->isExposed());
}

void TestPlatform::enterAnswersTheDefaultButton_data()
{
    QTest::addColumn<MessageBoxes::Default>("preferred");
    QTest::addColumn<bool>("answer");
    QTest::newRow("yes the default") << MessageBoxes::Default::Yes << true;
    QTest::newRow("cannot be taken back: no the default") << MessageBoxes::Default::No << false;
}

// The desktop's question box: Enter presses the default button, whichever it is.
void TestPlatform::enterAnswersTheDefaultButton()
{
    QFETCH(MessageBoxes::Default, preferred);
    QFETCH(bool, answer);
    QtMessageBoxes boxes;
    QString defaultText;
    // ModalAnswer runs this handler on the modal box that appears. It records the default button's
    // text and then presses Return, so whatever ask returns comes from that keypress.
    ModalAnswer enter([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        QVERIFY(box);
        defaultText = box->defaultButton()->text();
        QTest::keyClick(modal, Qt::Key_Return);
    });
    // ask returns true when the first button ("&Clear") answers, so Default::No makes "Cancel" the
    // default and Enter yields false.
    QCOMPARE(boxes.ask(nullptr, "Clear it?", "&Clear", "Cancel", "Tollimer", preferred), answer);
    QVERIFY(enter.appeared());
    QCOMPARE(defaultText, answer ? QString("&Clear") : QString("Cancel"));
}

QTEST_MAIN(TestPlatform)
#include "tst_platform.moc"
