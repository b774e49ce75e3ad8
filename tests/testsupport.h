#pragma once

#include "storage/bookrecords.h"
#include "storage/filelayer.h"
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
#include <QDialog>
#include <QtTest>

#include <functional>
#include <memory>

class QWidget;

// Book bytes spelled out by hand, independently of the storage code: ASCII text padded with
// spaces, little-endian counts, records at their offsets with zero gaps.
namespace HandBuilt {

constexpr int HeaderSize = 194;
constexpr int RecordSize = 1320;
constexpr int Stride = 1325;

QByteArray padded(const QByteArray &text, int width);
QByteArray int16(int value);

struct Header {
    int count = 0;
    // postal, e-mail, telephone, user 1, user 2, user 3, in the order they are stored
    QList<int> flags = {0, 0, 0, 0, 0, 0};
    // A null caption is left as zero bytes, as in a header nobody has configured.
    QByteArray captions[3];
};
QByteArray header(const Header &h);

struct Person {
    QByteArray last = {};
    QByteArray first = {};
    QByteArray postal = {};
    QByteArray email = {};
    QByteArray telephone = {};
    QByteArray user1 = {};
    QByteArray user2 = {};
    QByteArray user3 = {};
    // Defaults to "last, first".
    QByteArray full = {};
};
QByteArray slot(const Person &p);

// The header followed by each slot at its offset; the five bytes after a slot are zeros.
QByteArray book(const QByteArray &header, const QList<QByteArray> &records);

} // namespace HandBuilt

// A person as the add dialog would build it from the two names (and a telephone number).
PersonRecord personRecord(const QString &last, const QString &first, const QString &telephone = {});

QByteArray readFile(const QString &path);
void writeFile(const QString &path, const QByteArray &bytes);
// A copy of a test book in `dir`, free to change.
QString copyFixture(const QTemporaryDir &dir, const QString &name);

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

    void show(QWidget *parent, const QString &text, Style style, const QString &title) override;
};

class FakeFileChooser final : public FileChooser
{
public:
    QStringList newAnswers;
    QStringList openAnswers;
    int asked = 0;

    QString chooseNewBook(QWidget *parent) override;
    QString chooseBookToOpen(QWidget *parent) override;
};

// Real files, but a book that refuses write access, or one write of which fails once a number
// of them have gone through. The journal beside the book is left alone.
class FailingFiles final : public PosixFileLayer
{
public:
    bool refuseWriteAccess = false;
    int writesBeforeFailure = -1;

    Failure open(const QString &path, Access access, Handle &handle) override;
    Failure writeAt(Handle handle, qint64 offset, QByteArrayView bytes) override;
    void close(Handle handle) override;

private:
    QList<Handle> m_sideFiles;
};

// The desktop for one test: settings in a temporary directory and scripted answers.
struct TestDesktop {
    QTemporaryDir dir;
    StartupSettings settings{dir.filePath(QStringLiteral("settings.ini"))};
    FakeMessageBoxes messages;
    FakeFileChooser files;
    int endRequests = 0;

    Platform platform();
    [[nodiscard]] QString settingsText() const;
};

// Answers the next modal dialog that comes up while it lives; appeared() says whether one did.
// Scoped, so that an answer meant for one command never meets another's dialog.
class ModalAnswer
{
public:
    explicit ModalAnswer(std::function<void(QWidget *)> answer);
    [[nodiscard]] bool appeared() const { return m_appeared; }

private:
    std::function<void(QWidget *)> m_answer;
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
    });
    start();
    // An access key clicks its button a moment later, so the dialog may still be on its way.
    QTRY_VERIFY2_WITH_TIMEOUT(answering.appeared(), "the dialog did not open", 2000);
}
