#include "testsupport.h"

#include "mainwindow/mainform.h"

#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <QtTest>

// The message is recorded first and onShow is called after that, so a check made in onShow finds
// this message at the end of `shown`.
void FakeMessageBoxes::show(QWidget *, const QString &text, Style style, const QString &title)
{
    shown.append({text, style, title});
    if (onShow)
        onShow();
}

bool FakeMessageBoxes::ask(QWidget *, const QString &text, const QString &yes, const QString &no,
                           const QString &title, Default preferred)
{
    // A question is recorded in `shown` with the Question style. Its two captions go into
    // `buttons`, and the caption that Enter would press goes into `defaultButtons`, so all three
    // lists stay at the same index.
    shown.append({text, Question, title});
    buttons.append({yes, no});
    defaultButtons.append(preferred == Default::Yes ? yes : no);
    if (onShow)
        onShow();
    // Answers are used in order. Once none are left, every further question is answered no.
    return !answers.isEmpty() && answers.takeFirst();
}

QString FakeFileChooser::chooseNewBook(QWidget *)
{
    ++asked;
    folders.append(startFolder());
    // Each chooser counts the call and records its start folder, then takes the next queued
    // answer. With none left, it returns an empty path.
    return newAnswers.isEmpty() ? QString() : newAnswers.takeFirst();
}

QString FakeFileChooser::chooseBookToOpen(QWidget *)
{
    ++asked;
    folders.append(startFolder());
    return openAnswers.isEmpty() ? QString() : openAnswers.takeFirst();
}

QString FakeFileChooser::chooseImportFile(QWidget *)
{
    ++asked;
    folders.append(startFolder());
    return importAnswers.isEmpty() ? QString() : importAnswers.takeFirst();
}

QString FakeFileChooser::chooseExportFile(QWidget *, ExportKind &kind)
{
    ++asked;
    folders.append(startFolder());
    const QString answer = exportAnswers.isEmpty() ? QString() : exportAnswers.takeFirst();
    // A queued kind takes priority. Without one, the kind follows the answer's extension, ignoring
    // case: "out.CSV" gives Csv, while any other name, including an empty answer, gives VCard4.
    kind = !exportKinds.isEmpty() ? exportKinds.takeFirst()
           : answer.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive) ? ExportKind::Csv : ExportKind::VCard4;
    return answer;
}

Platform TestDesktop::platform()
{
    // Every request from the program to end itself only increases endRequests, so the test process
    // keeps running.
    return Platform{messages, files, settings, documents, [this] { ++endRequests; }};
}

QString TestDesktop::firstBook(const QByteArray &bytes)
{
    // Only a null array means "no book". An empty but non-null array still writes an empty
    // FIRST.TLM and returns its path.
    if (bytes.isNull())
        return {};
    const QString path = dir.filePath(QStringLiteral("FIRST.TLM"));
    writeFile(path, bytes);
    return path;
}

void TestDesktop::startMainForm(BookModule &book, const QString &path, std::unique_ptr<MainForm> &form)
{
    form = std::make_unique<MainForm>(book, platform(), path);
    form->show();
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
}

QString TestDesktop::settingsText() const
{
    return QString::fromUtf8(readFile(dir.filePath(QStringLiteral("settings.ini"))));
}

void keepActive(QWidget *dialog)
{
    if (dialog->isActiveWindow())
        return;
    dialog->activateWindow();
    // If the platform delivers activation late, or never, the dialog is made the active window
    // directly after up to 30 s, so that the keys go to it.
    if (!QTest::qWaitForWindowActive(dialog, 30000) || !dialog->isActiveWindow())
        QApplication::setActiveWindow(dialog);
}

ModalAnswer::ModalAnswer(std::function<void(QWidget *)> answer, QWidget *opener)
    : m_answer(std::move(answer))
    , m_opener(opener)
{
    // Polls, since a command may do some work before its dialog is up.
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
        QWidget *modal = QApplication::activeModalWidget();
        // A tick finds nothing to do when no modal is up, when the modal is still hidden, or when
        // it is the opener that was already up.
        if (!modal || !modal->isVisible() || modal == m_opener)
            return;
        // The timer stops before the answer runs, so each ModalAnswer answers exactly one dialog,
        // even if the answer opens another.
        m_timer.stop();
        m_appeared = true;
        // Keys go where the focus is, so the dialog must be the active window first.
        modal->activateWindow();
        // A busy machine delivers activation late; forcing it early lets an earlier window's late
        // activation take the keys away again.
        if (!QTest::qWaitForWindowActive(modal, 30000) || !modal->isActiveWindow())
            QApplication::setActiveWindow(modal);
        m_answer(modal);
    });
    // Checks every 5 ms until a dialog appears or the object is destroyed.
    m_timer.start(5);
}
