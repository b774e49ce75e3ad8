// The ways back as the user meets them: Recently Removed, and Clear History's question.

#include "dialogs/recentlyremovedform.h"
#include "mainwindow/mainform.h"
#include "mainwindow/sortedlistbox.h"
#include "storage/bookmodule.h"
#include "testsupport.h"

#include <QAction>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Four persons listed as Abel, Bell, Cole, Dunn.
QByteArray fourPersons()
{
    HandBuilt::Header h;
    h.flags = {1, 1, 0, 0, 0, 0};
    return HandBuilt::book(h, {{"Cole", "C", "", "c@x"}, {"Abel", "A", "", "a@x"}, {"Dunn", "D", "", "d@x"},
                               {"Bell", "B", "", "b@x"}});
}

} // namespace

class TestHistoryCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void recentlyRemovedListsEachPersonOnce_data();
    void recentlyRemovedListsEachPersonOnce();
    void clearHistoryAnswered_data();
    void clearHistoryAnswered();

private:
    // The book of four persons in a window, the first selected and the list focused, with
    // `messages` answering its questions.
    void open(MessageBoxes &messages);

    std::unique_ptr<TestDesktop> m_desktop;
    std::unique_ptr<BookModule> m_book;
    std::unique_ptr<MainForm> m_form;
    QString m_path;
};

void TestHistoryCommands::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void TestHistoryCommands::cleanup()
{
    m_form.reset();
    m_book.reset();
    m_desktop.reset();
}

void TestHistoryCommands::open(MessageBoxes &messages)
{
    m_path = m_desktop->firstBook(fourPersons());
    m_book = std::make_unique<BookModule>();
    Platform platform = m_desktop->platform();
    m_form = std::make_unique<MainForm>(*m_book, Platform{messages, platform.files, platform.settings,
                                                          platform.documents, platform.end}, m_path);
    m_form->show();
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    m_form->listbox()->setFocus();
    m_form->listbox()->select(0);
}

void TestHistoryCommands::recentlyRemovedListsEachPersonOnce_data()
{
    // Keys pressed in the list: D Delete, Z Undo, Y Redo. Each row shown: person, then how.
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("removed") << "D" << QStringList{"Abel, A: Removed"};
    QTest::newRow("removed, taken back, removed by Redo")
        << "DZY" << QStringList{"Abel, A: Removed by Redo of \"Remove Abel, A\""};
    QTest::newRow("back and forth twice") << "DZYZY" << QStringList{"Abel, A: Removed by Redo of \"Remove Abel, A\""};
    QTest::newRow("taken back and the neighbour removed") << "DZD" << QStringList{"Bell, B: Removed"};
    QTest::newRow("two persons, both made again")
        << "DDZZYY"
        << QStringList{"Bell, B: Removed by Redo of \"Remove Bell, B\"", "Abel, A: Removed by Redo of \"Remove Abel, A\""};
}

// One row per person that is gone, however many entries of the history removed them; Put Back
// (Alt+P, the list's caption has a key of its own) brings every one of them back.
void TestHistoryCommands::recentlyRemovedListsEachPersonOnce()
{
    QFETCH(QString, keys);
    QFETCH(QStringList, rows);
    m_desktop = std::make_unique<TestDesktop>();
    open(m_desktop->messages);
    for (const QChar key : keys) {
        if (key == 'D')
            QTest::keyClick(m_form->listbox(), Qt::Key_Delete);
        else
            QTest::keyClick(m_form->listbox(), key == 'Z' ? Qt::Key_Z : Qt::Key_Y, Qt::ControlModifier);
    }
    const qsizetype gone = 4 - m_form->listbox()->count();

    QStringList shown;
    int leftAfter = -1;
    runDialog<RecentlyRemovedForm>([this] { m_form->findChild<QAction *>("RecentlyRemovedMenuItem")->trigger(); },
                                   [&](RecentlyRemovedForm *form) {
                                       auto *list = form->findChild<QTreeWidget *>("RemovedList");
                                       for (int i = 0; i < list->topLevelItemCount(); ++i)
                                           shown.append(list->topLevelItem(i)->text(0) + ": " + list->topLevelItem(i)->text(2));
                                       QTest::keyClick(form, Qt::Key_L, Qt::AltModifier);
                                       QCOMPARE(QApplication::focusWidget(), list);
                                       QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
                                       QTest::keyClick(form, Qt::Key_P, Qt::AltModifier);
                                       QTRY_COMPARE(list->topLevelItemCount(), 0);
                                       leftAfter = list->topLevelItemCount();
                                   });
    QCOMPARE(shown, rows);
    QCOMPARE(shown.size(), gone);
    QCOMPARE(leftAfter, 0);
    QCOMPARE(m_form->listbox()->items(), QStringList({"Abel, A", "Bell, B", "Cole, C", "Dunn, D"}));
    QVERIFY(m_desktop->messages.shown.isEmpty());
}

void TestHistoryCommands::clearHistoryAnswered_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("cleared");
    QTest::newRow("Enter") << int(Qt::Key_Return) << false;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << false;
    QTest::newRow("Alt+C") << int(Qt::Key_C) << true;
}

// The question as the desktop shows it: Enter answers Cancel, since a cleared history cannot
// be had back; only the button itself clears.
void TestHistoryCommands::clearHistoryAnswered()
{
    QFETCH(int, key);
    QFETCH(bool, cleared);
    m_desktop = std::make_unique<TestDesktop>();
    QtMessageBoxes boxes;
    open(boxes);
    QTest::keyClick(m_form->listbox(), Qt::Key_Delete);
    const QByteArray history = readFile(m_path + "-history");
    QVERIFY(history.contains("a@x"));

    ModalAnswer answer([key](QWidget *modal) {
        QVERIFY(qobject_cast<QMessageBox *>(modal));
        QTest::keyClick(modal, Qt::Key(key), key == Qt::Key_C ? Qt::AltModifier : Qt::NoModifier);
    });
    m_form->findChild<QAction *>("ClearHistoryMenuItem")->trigger();
    QVERIFY(answer.appeared());
    QCOMPARE(!readFile(m_path + "-history").contains("a@x"), cleared);
    QCOMPARE(m_form->findChild<QAction *>("UndoMenuItem")->isEnabled(), !cleared);
}

QTEST_MAIN(TestHistoryCommands)
#include "tst_historycommands.moc"
