// Every window against its design: one table per window, written out from the designs
// (object name, place and size in twips, caption, access key, read-only, visible), and the
// captions measured in the font the windows use.

#include "dialogs/aboutform.h"
#include "dialogs/changeform.h"
#include "dialogs/editform.h"
#include "dialogs/findform.h"
#include "dialogs/optionsform.h"
#include "dialogs/storabletext.h"
#include "dialogs/viewpersonform.h"
#include "mainwindow/mainform.h"
#include "storage/bookmodule.h"
#include "testsupport.h"
#include "ui/designfont.h"
#include "ui/twips.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QtTest>

namespace {

struct Control {
    const char *name;
    QRect twips; // left, top, width, height
    QString caption = {};
    bool readOnly = false;
    bool visible = true;
};
using Design = QList<Control>;

Control box(const char *name, QRect rect, bool readOnly = false, bool visible = true)
{
    return {name, rect, QString(), readOnly, visible};
}

// The three person dialogs share their rows; with nothing shown the optional rows stay hidden.
Design personRows(bool namesReadOnly, bool allReadOnly)
{
    return {
        {"Label1", {120, 120, 1215, 255}, "Last Name:"},
        box("LastNameText", {1440, 120, 2535, 285}, namesReadOnly),
        {"Label2", {120, 480, 1215, 255}, "First Name:"},
        box("FirstNameText", {1440, 480, 2535, 285}, namesReadOnly),
        {"PostalCaption", {120, 840, 1215, 255}, "Postal Address:", false, false},
        box("PostalText", {1440, 840, 2775, 855}, allReadOnly, false),
        {"DynamicCaption0", {120, 1800, 1335, 255}, "Sample1", false, false},
        box("DynamicText0", {1440, 1800, 2535, 285}, allReadOnly, false),
    };
}

const Design &mainFormDesign()
{
    static const Design d = {
        box("MainListbox", {120, 120, 3975, 4545}),
        {"ViewButton", {4200, 120, 1095, 495}, "&View"},
        {"AddButton", {4200, 720, 1095, 495}, "&Add"},
        {"RemoveButton", {4200, 1320, 1095, 495}, "&Remove"},
    };
    return d;
}

Design editFormDesign()
{
    return personRows(false, false)
           + Design{{"OkButton", {4440, 120, 1215, 495}, "&OK"}, {"CancelButton", {4440, 720, 1215, 495}, "&Cancel"}};
}

Design changeFormDesign()
{
    return personRows(true, false)
           + Design{{"OkButton", {4440, 120, 1215, 495}, "&OK"}, {"CancelButton", {4440, 720, 1215, 495}, "&Cancel"}};
}

Design viewPersonFormDesign()
{
    return personRows(true, true) + Design{{"OkButton", {4200, 120, 1095, 495}, "&OK"}};
}

const Design &optionsFormDesign()
{
    static const Design d = {
        {"PostalCheckBox", {120, 120, 2415, 255}, "Show &Postal Address Field"},
        {"TelephoneCheckBox", {120, 360, 2415, 495}, "Show &Telephone Field"},
        {"EmailCheckbox", {120, 840, 2415, 375}, "Show &EMail Address Field"},
        {"UserDef1Checkbox", {120, 1320, 2415, 375}, "Show User Defined Field #&1"},
        box("UserDef1Text", {120, 1800, 2415, 285}),
        {"UserDef2CheckBox", {120, 2160, 2415, 375}, "Show User Defined Field #&2"},
        box("UserDef2Text", {120, 2640, 2415, 285}),
        {"UserDef3Checkbox", {120, 3000, 2415, 375}, "Show User Defined Field #&3"},
        box("UserDef3Text", {120, 3480, 2415, 285}),
        {"OkButton", {2760, 120, 1335, 495}, "&OK"},
        {"CancelButton", {2760, 720, 1335, 495}, "&Cancel"},
    };
    return d;
}

const Design &aboutFormDesign()
{
    // Phone and the two labels are placed within the frame.
    static const Design d = {
        box("Frame1", {120, 0, 3135, 1335}),
        box("Phone", {120, 240, 615, 495}),
        {"Label1", {840, 240, 1575, 495}, "Tollimer 3.0 For Windows95"},
        {"Label2", {120, 840, 2535, 375}, AboutForm::MakersNotice},
        {"OkButton", {2040, 1440, 1215, 375}, "&OK"},
    };
    return d;
}

// Not of the original design: a small dialog in its manner, the note under the box.
const Design &findFormDesign()
{
    static const Design d = {
        {"FindCaption", {120, 165, 735, 255}, "&Find:"},
        box("FindText", {840, 120, 3135, 285}),
        {"FindNextButton", {4080, 120, 1215, 375}, "Find &Next"},
        {"CloseButton", {4080, 600, 1215, 375}, "&Close"},
        box("FindNote", {120, 540, 3855, 495}),
    };
    return d;
}

QString captionOf(const QWidget *w)
{
    if (auto *label = qobject_cast<const QLabel *>(w))
        return label->pixmap().isNull() ? label->text() : QString();
    if (auto *button = qobject_cast<const QAbstractButton *>(w))
        return button->text();
    return {};
}

bool readOnlyOf(const QWidget *w)
{
    if (auto *line = qobject_cast<const QLineEdit *>(w))
        return line->isReadOnly();
    if (auto *text = qobject_cast<const QPlainTextEdit *>(w))
        return text->isReadOnly();
    return false;
}

// The width the caption's text needs inside its control.
int neededWidth(const QWidget *w)
{
    const QString text = QString(captionOf(w)).remove(QLatin1Char('&'));
    const int advance = w->fontMetrics().horizontalAdvance(text);
    const QStyle *style = w->style();
    if (qobject_cast<const QCheckBox *>(w))
        return style->pixelMetric(QStyle::PM_IndicatorWidth) + style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing) + advance;
    if (qobject_cast<const QPushButton *>(w))
        return advance + 2 * style->pixelMetric(QStyle::PM_ButtonMargin);
    return advance;
}

struct Windows {
    TestDesktop desktop;
    BookModule book;
    FakeMessageBoxes messages;
    std::unique_ptr<QWidget> window;
    // As designed: no optional field shown.
    BookHeader header = [] {
        BookHeader h = BookHeader::newBook();
        h.ShowPostal = 0;
        h.ShowEmail = 0;
        return h;
    }();

    QWidget *open(const QString &name)
    {
        book.Header = header;
        if (name == "MainForm")
            window = std::make_unique<MainForm>(book, desktop.platform(), QString());
        else if (name == "EditForm")
            window = std::make_unique<EditForm>(book, messages);
        else if (name == "ChangeForm")
            window = std::make_unique<ChangeForm>(book, messages);
        else if (name == "ViewPersonForm")
            window = std::make_unique<ViewPersonForm>(book);
        else if (name == "FindForm")
            window = std::make_unique<FindForm>([](const QString &) { return FindForm::Outcome::NotFound; });
        else if (name == "OptionsForm")
            window = std::make_unique<OptionsForm>(book, messages, QPoint());
        else
            window = std::make_unique<AboutForm>();
        return window.get();
    }
};

const QList<std::pair<QString, Design>> &allDesigns()
{
    static const QList<std::pair<QString, Design>> all = {
        {"MainForm", mainFormDesign()},       {"EditForm", editFormDesign()},
        {"ChangeForm", changeFormDesign()},   {"ViewPersonForm", viewPersonFormDesign()},
        {"OptionsForm", optionsFormDesign()}, {"AboutForm", aboutFormDesign()},
        {"FindForm", findFormDesign()},
    };
    return all;
}

} // namespace

Q_DECLARE_METATYPE(Control)

class TestDesigns : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void controlsAreAsDesigned_data();
    void controlsAreAsDesigned();
    void captionsFitTheirControls_data();
    void captionsFitTheirControls();
    void optionalRowCaptionsFit();
    void userCaptionsShowWhole_data();
    void userCaptionsShowWhole();
    void userCaptionsShareOneSize();
    void loneBreaksShowInTheFont();
    void menusAreAsDesigned();
};

void TestDesigns::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    DesignFont::apply();
    // The measurements below mean something only in the font dev.sh installs.
    QCOMPARE(QFontInfo(QApplication::font()).family(), QString("DejaVu Sans Condensed"));
}

void TestDesigns::controlsAreAsDesigned_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<Control>("control");
    for (const auto &[window, design] : allDesigns()) {
        for (const Control &c : design)
            QTest::addRow("%s %s", qPrintable(window), c.name) << window << c;
    }
}

void TestDesigns::controlsAreAsDesigned()
{
    QFETCH(QString, window);
    QFETCH(Control, control);
    Windows windows;
    QWidget *form = windows.open(window);
    auto *w = form->findChild<QWidget *>(QLatin1String(control.name));
    QVERIFY2(w, control.name);
    const QRect r = control.twips;
    QCOMPARE(w->geometry(), twips(r.x(), r.y(), r.width(), r.height()));
    QCOMPARE(captionOf(w), control.caption);
    QCOMPARE(QKeySequence::mnemonic(captionOf(w)), QKeySequence::mnemonic(control.caption));
    QCOMPARE(readOnlyOf(w), control.readOnly);
    QCOMPARE(!w->isHidden(), control.visible);
}

void TestDesigns::captionsFitTheirControls_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("name");
    for (const auto &[window, design] : allDesigns()) {
        for (const Control &c : design) {
            if (!c.caption.isEmpty())
                QTest::addRow("%s %s", qPrintable(window), c.name) << window << QString(c.name);
        }
    }
}

void TestDesigns::captionsFitTheirControls()
{
    QFETCH(QString, window);
    QFETCH(QString, name);
    Windows windows;
    QWidget *w = windows.open(window)->findChild<QWidget *>(name);
    QVERIFY(w);
    auto *label = qobject_cast<QLabel *>(w);
    if (label && label->wordWrap()) {
        QVERIFY2(label->heightForWidth(label->width()) <= label->height(), qPrintable(captionOf(w)));
        return;
    }
    QVERIFY2(neededWidth(w) <= w->width(),
             qPrintable(QStringLiteral("\"%1\" needs %2 px, has %3").arg(captionOf(w)).arg(neededWidth(w)).arg(w->width())));
}

void TestDesigns::optionalRowCaptionsFit()
{
    // The captions the rows take at run time: "Telephone:" and "EMail Address:".
    for (const QString &window : {QString("EditForm"), QString("ChangeForm"), QString("ViewPersonForm")}) {
        Windows windows;
        windows.header.ShowTelephone = 1;
        windows.header.ShowEmail = 1;
        QWidget *form = windows.open(window);
        for (const char *name : {"DynamicCaption0", "DynamicCaption1"}) {
            auto *caption = form->findChild<QLabel *>(name);
            QVERIFY(caption);
            QVERIFY2(neededWidth(caption) <= caption->width(), qPrintable(window + ": " + caption->text()));
            QCOMPARE(caption->geometry().width(), Twips::toPixels(1335));
        }
    }
}

void TestDesigns::userCaptionsShowWhole_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("whole");
    const QList<std::pair<const char *, bool>> captions = {
        {"Birthday:", true},
        {"Date of birth (day/month/year):", true},
        {"Mobile telephone number (work):", true},
        {"Sozialversicherungsnummer:", false}, // one word, longer than a line: never split
        {"E-Mail-Adresse der Arbeitsstelle:", true}, // broken after a hyphen
        {"Name of the partner's favourite bookshop", true},
        {"  Indented caption of thirty-one", true},
        // Typed after a new book's padding: shown on one line, not pushed out of the label.
        {"                                                      Spouse", true},
        {"Membership number of the tennis club we both play at, if any", false},
        {"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW", false},
    };
    for (const QString window : {"EditForm", "ChangeForm", "ViewPersonForm"}) {
        for (const auto &[caption, whole] : captions)
            QTest::addRow("%s %s", qPrintable(window), caption) << window << QString(caption) << whole;
    }
}

void TestDesigns::userCaptionsShowWhole()
{
    QFETCH(QString, window);
    QFETCH(QString, caption);
    QFETCH(bool, whole);
    // The same caption in three rows one under the other, so that each row's caption can be
    // seen to stay out of the next.
    Windows windows;
    windows.header.ShowTelephone = 1;
    windows.header.ShowUserDef1 = windows.header.ShowUserDef2 = windows.header.ShowUserDef3 = 1;
    windows.header.UserDef1Caption = windows.header.UserDef2Caption = windows.header.UserDef3Caption =
        fixedWidth(caption, 60);
    QWidget *form = windows.open(window);
    const auto squeezed = [](QString text) { return text.remove(QRegularExpression("\\s")); };
    for (int n = 1; n <= 3; ++n) {
        auto *label = form->findChild<QLabel *>(QStringLiteral("DynamicCaption%1").arg(n));
        auto *box = form->findChild<QLineEdit *>(QStringLiteral("DynamicText%1").arg(n));
        QVERIFY(label && box);
        const int top = 1800 + 350 * n;
        QCOMPARE(box->geometry(), twips(1440, top, 2535, 285));
        QCOMPARE(label->pos(), twips(120, top, 0, 0).topLeft());
        QCOMPARE(label->width(), Twips::toPixels(1335));
        QVERIFY2(label->geometry().bottom() < Twips::toPixels(top + 350), qPrintable(label->text()));

        // What the label draws, in its own font, lies inside it.
        const QFontMetrics metrics = label->fontMetrics();
        const QString drawn = label->text().trimmed();
        const QRect needed = metrics.boundingRect(QRect(0, 0, 10000, 10000), Qt::TextShowMnemonic, drawn);
        QVERIFY2(needed.width() <= label->width() && needed.height() <= label->height(),
                 qPrintable(QStringLiteral("\"%1\" needs %2 x %3 px").arg(drawn).arg(needed.width()).arg(needed.height())));
        QVERIFY(label->font().pointSizeF() >= 6);
        QCOMPARE(box->accessibleName(), caption.trimmed().remove(QRegularExpression(":$")));

        if (!whole) {
            QVERIFY(drawn.endsWith(QChar(0x2026)));
            QCOMPARE(label->toolTip(), caption.trimmed());
            continue;
        }
        QCOMPARE(squeezed(label->text()), squeezed(caption));
        // Lines end at a space or after a hyphen, never inside a word.
        QCOMPARE(QString(label->text()).replace("-\n", "-").replace('\n', ' ').simplified(), caption.simplified());
        QVERIFY(label->toolTip().isEmpty());
        QString stored = caption;
        while (stored.endsWith(' '))
            stored.chop(1);
        if (QFontMetrics(QApplication::font()).horizontalAdvance(caption.trimmed()) <= label->width())
            QCOMPARE(label->text().count('\n'), 0); // a short caption stays on one line
        if (QFontMetrics(QApplication::font()).horizontalAdvance(stored) <= label->width()) {
            // What fits on one line is left exactly as stored, in the windows' font and size.
            QCOMPARE(label->text(), fixedWidth(caption, 60));
            QCOMPARE(label->font(), QApplication::font());
            QCOMPARE(label->height(), Twips::toPixels(255));
        }
    }
}

void TestDesigns::userCaptionsShareOneSize()
{
    // Three captions that need three sizes: the labels take the smallest of those that show
    // their caption whole; the caption that fits at no size does not shrink them further.
    const QStringList captions = {"Birthday:", "Date of birth (day/month/year):", "Sozialversicherungsnummer:"};
    for (const QString &window : {QString("EditForm"), QString("ChangeForm"), QString("ViewPersonForm")}) {
        Windows windows;
        windows.header.ShowTelephone = 1;
        windows.header.ShowUserDef1 = windows.header.ShowUserDef2 = windows.header.ShowUserDef3 = 1;
        windows.header.UserDef1Caption = fixedWidth(captions[0], 60);
        windows.header.UserDef2Caption = fixedWidth(captions[1], 60);
        windows.header.UserDef3Caption = fixedWidth(captions[2], 60);
        QWidget *form = windows.open(window);
        QList<QLabel *> labels;
        for (int n = 1; n <= 3; ++n)
            labels.append(form->findChild<QLabel *>(QStringLiteral("DynamicCaption%1").arg(n)));
        QVERIFY(labels[0] && labels[1] && labels[2]);
        // The telephone's caption is not the user's and keeps the windows' font.
        QCOMPARE(form->findChild<QLabel *>("DynamicCaption0")->font(), QApplication::font());
        const double points = labels[1]->font().pointSizeF();
        QVERIFY2(points < QApplication::font().pointSizeF(), qPrintable(window)); // it needs a smaller size
        for (QLabel *label : labels)
            QCOMPARE(label->font().pointSizeF(), points);
        QCOMPARE(labels[0]->text(), fixedWidth(captions[0], 60));
        QVERIFY(labels[1]->toolTip().isEmpty());
        QVERIFY(labels[2]->text().endsWith(QChar(0x2026)));
        QCOMPARE(labels[2]->toolTip(), captions[2]);
        // The size is the one the second caption takes when it is the only one.
        Windows alone;
        alone.header.ShowUserDef2 = 1;
        alone.header.UserDef2Caption = fixedWidth(captions[1], 60);
        auto *single = alone.open(window)->findChild<QLabel *>("DynamicCaption0");
        QVERIFY(single);
        QCOMPARE(single->font().pointSizeF(), points);
    }
}

void TestDesigns::loneBreaksShowInTheFont()
{
    // A character the font lacks would show as an empty box, telling the user nothing.
    Windows windows;
    windows.header.ShowPostal = 1;
    auto *postal = windows.open("ChangeForm")->findChild<PostalTextBox *>("PostalText");
    QVERIFY(postal);
    for (const QChar picture : {PostalTextBox::LoneCr, PostalTextBox::LoneLf})
        QVERIFY2(QFontMetrics(postal->font()).inFontUcs4(picture.unicode()), qPrintable(QString(picture)));
}

void TestDesigns::menusAreAsDesigned()
{
    struct Item {
        const char *name;
        QString caption;
        QKeySequence shortcut;
        bool enabled;
    };
    // In their order on screen; separators have no caption.
    const QList<std::pair<const char *, QList<Item>>> menus = {
        {"FileMenuItem",
         {{"NewMenuItem", "&New Tollimer", QKeySequence("Ctrl+N"), true},
          {"OpenMenuItem", "&Open Tollimer", QKeySequence("Ctrl+O"), true},
          // Exchange with other address books sits between opening and configuring.
          {"ImportMenuItem", "&Import...", {}, false},
          {"ExportMenuItem", "&Export...", {}, false},
          {"SynchronizeMenuItem", "&Synchronize...", QKeySequence("F5"), false},
          // The ways back from a change, beside the other commands on the whole book.
          {"RecentlyRemovedMenuItem", "Recently Remo&ved...", {}, false},
          {"ClearHistoryMenuItem", "Clear &History...", {}, false},
          {"SyncSettingsMenuItem", "Synchronize Se&ttings...", {}, false},
          {"Seperator2", "", {}, true},
          {"ConfigureButton", "&Configure Tollimer", {}, false},
          {"Seperator1", "", {}, true},
          {"ExitMenuItem", "E&xit", {}, true}}},
        // Undo and Redo where desktop users look for them, between the designed File and Person.
        {"UndoMenu",
         {{"UndoMenuItem", "&Undo", QKeySequence("Ctrl+Z"), false},
          {"RedoMenuItem", "&Redo", QKeySequence("Ctrl+Shift+Z"), false}}},
        {"PersonMenuItem",
         {{"AddMenuItem", "&Add", {}, false},
          // Edit has a key of its own, as the commands desktop users reach most do.
          {"EditMenuItem", "&Edit", QKeySequence("F2"), false},
          {"RemoveMenuItem", "&Remove", {}, false},
          {"ViewMenuItem", "&View", {}, false},
          // Finding a person by any part of what the book shows comes after the designed items.
          {"FindMenuItem", "&Find...", QKeySequence("Ctrl+F"), false},
          {"FindNextMenuItem", "Find &Next", QKeySequence("F3"), false},
          {"FindDuplicatesMenuItem", "Find &Duplicates...", {}, false}}},
        // The user's guide before the designed About.
        {"HelpMenuItem",
         {{"HelpContentsMenuItem", "Tollimer &Help", QKeySequence("F1"), true},
          {"AboutMenuItem", "About...", {}, true}}},
    };
    const QStringList titles = {"&File", "&Edit", "&Person", "&Help"};
    Windows windows;
    QWidget *form = windows.open("MainForm");
    for (qsizetype m = 0; m < menus.size(); ++m) {
        auto *menu = form->findChild<QMenu *>(menus[m].first);
        QVERIFY2(menu, menus[m].first);
        QCOMPARE(menu->title(), titles[m]);
        const QList<QAction *> actions = menu->actions();
        QCOMPARE(actions.size(), menus[m].second.size());
        for (qsizetype i = 0; i < actions.size(); ++i) {
            const Item &item = menus[m].second[i];
            QCOMPARE(actions[i]->objectName(), QString(item.name));
            QCOMPARE(actions[i]->text(), item.caption);
            QCOMPARE(actions[i]->shortcut(), item.shortcut);
            QCOMPARE(actions[i]->isEnabled(), item.enabled);
        }
    }
    QStringList bar;
    for (const QAction *action : form->findChild<QMenuBar *>()->actions())
        bar.append(action->text());
    QCOMPARE(bar, titles);
}

QTEST_MAIN(TestDesigns)
#include "tst_designs.moc"
