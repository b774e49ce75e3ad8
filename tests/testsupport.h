#pragma once

#include "bookbytes.h"
#include "ui/documentopener.h"
#include "ui/filechooser.h"
#include "ui/messageboxes.h"
#include "ui/platform.h"
#include "ui/startupsettings.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QDialog>
#include <QtTest>

#include <functional>
#include <memory>

class BookModule;
class MainForm;
class QWidget;

class FakeMessageBoxes final : public MessageBoxes
{
public:
    struct Shown {
        QString text;
        Style style;
        QString title;
    };
    QList<Shown> shown;
    // Called while "showing", so a test can look at the screen as the message stands.
    std::function<void()> onShow;
    // The answers to questions, in turn; a question beyond them is answered no. Each question
    // is also in `shown`, with the style Question and its buttons in `buttons`.
    QList<bool> answers;
    QList<QStringList> buttons;
    // The caption of each question's default button, the one Enter presses.
    QStringList defaultButtons;

    void show(QWidget *parent, const QString &text, Style style, const QString &title) override;
    bool ask(QWidget *parent, const QString &text, const QString &yes, const QString &no,
             const QString &title, Default preferred) override;
};

// Records the documents the program asks the desktop to show, and shows none.
class FakeDocumentOpener final : public DocumentOpener
{
public:
    QList<QUrl> opened;
    bool open(const QUrl &document) override
    {
        opened.append(document);
        return true;
    }
};

class FakeFileChooser final : public FileChooser
{
public:
    QStringList newAnswers;
    QStringList openAnswers;
    QStringList importAnswers;
    QStringList exportAnswers;
    // The form chosen with each export answer; by its extension where none is given.
    QList<ExportKind> exportKinds;
    int asked = 0;
    // The folder each dialog was to start in, in turn.
    QStringList folders;

    QString chooseNewBook(QWidget *parent) override;
    QString chooseBookToOpen(QWidget *parent) override;
    QString chooseImportFile(QWidget *parent) override;
    QString chooseExportFile(QWidget *parent, ExportKind &kind) override;
};

// The desktop for one test: settings in a temporary directory and scripted answers.
struct TestDesktop {
    QTemporaryDir dir;
    StartupSettings settings{dir.filePath(QStringLiteral("settings.ini"))};
    FakeMessageBoxes messages;
    FakeFileChooser files;
    FakeDocumentOpener documents;
    int endRequests = 0;

    Platform platform();
    [[nodiscard]] QString settingsText() const;
    // A book "FIRST.TLM" in this desktop's folder holding `bytes`; an empty path, and no file,
    // when `bytes` is null.
    [[nodiscard]] QString firstBook(const QByteArray &bytes);
    // Starts the main window on `path` as the program does, and waits until it is active.
    void startMainForm(BookModule &book, const QString &path, std::unique_ptr<MainForm> &form);
};

// Answers the next modal dialog that comes up while it lives; appeared() says whether one did.
// Makes `dialog` the active window again where a late activation of the window it blocks took
// the keys away: a window manager never lets that happen; the offscreen platform, on a busy
// machine, can.
void keepActive(QWidget *dialog);

// Scoped, so that an answer meant for one command never meets another's dialog.
class ModalAnswer
{
public:
    // A dialog that is already up (`opener`, the one whose button opens the next) is not the one
    // to answer.
    explicit ModalAnswer(std::function<void(QWidget *)> answer, QWidget *opener = nullptr);
    [[nodiscard]] bool appeared() const { return m_appeared; }

private:
    std::function<void(QWidget *)> m_answer;
    QWidget *m_opener;
    QTimer m_timer;
    bool m_appeared = false;
};

// Starts a command and answers the dialog of type Form that it opens; the dialog is closed
// afterwards in any case, so that a failed check cannot leave the test waiting.
template<typename Form>
void runDialog(const std::function<void()> &start, const std::function<void(Form *)> &answer)
{
    ModalAnswer answering([answer](QWidget *modal) {
        auto *form = qobject_cast<Form *>(modal);
        QVERIFY2(form, qPrintable(QStringLiteral("another dialog opened: %1").arg(modal->objectName())));
        answer(form);
        if (form->isVisible())
            form->done(QDialog::Rejected);
    }, QApplication::activeModalWidget());
    start();
    // An access key clicks its button a moment later, so the dialog may still be on its way.
    QTRY_VERIFY2_WITH_TIMEOUT(answering.appeared(), "the dialog did not open", 30000);
}
