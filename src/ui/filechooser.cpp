#include "filechooser.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

void QtFileChooser::prepare(QFileDialog &dialog, Purpose purpose)
{
    const bool isNew = purpose == Purpose::New;
    dialog.setWindowTitle(isNew ? QStringLiteral("New Tollimer") : QStringLiteral("Open Tollimer"));
    // Qt's own dialog matches the pattern without regard to case, so friends.tlm shows beside
    // FRIENDS.TLM; the desktop's native dialogs may not.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilter(Filter);
    dialog.setDefaultSuffix(DefaultSuffix);
    dialog.setAcceptMode(isNew ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(isNew ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
}

namespace {

QString choose(QWidget *parent, QtFileChooser::Purpose purpose)
{
    BookFileDialog dialog(purpose, parent);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace

QString QtFileChooser::chooseNewBook(QWidget *parent)
{
    return choose(parent, Purpose::New);
}

QString QtFileChooser::chooseBookToOpen(QWidget *parent)
{
    return choose(parent, Purpose::Open);
}

BookFileDialog::BookFileDialog(QtFileChooser::Purpose purpose, QWidget *parent)
    : QFileDialog(parent)
{
    QtFileChooser::prepare(*this, purpose);
}

QString BookFileDialog::existingBook(const QDir &dir, const QString &typed)
{
    const QFileInfo named(dir, typed);
    if (typed.isEmpty() || !named.suffix().isEmpty() || named.fileName().isEmpty())
        return {};
    const QString wanted = named.fileName() + QLatin1Char('.') + QtFileChooser::DefaultSuffix;
    QString found;
    const QStringList files = named.dir().entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString &file : files) {
        if (file == wanted)
            return named.dir().filePath(file);
        if (found.isEmpty() && file.compare(wanted, Qt::CaseInsensitive) == 0)
            found = named.dir().filePath(file);
    }
    return found;
}

void BookFileDialog::accept()
{
    // Qt's own dialog would add ".TLM" to the typed name and then miss "friends.tlm".
    if (auto *name = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) {
        const QString typed = name->text();
        const QString book = existingBook(directory(), typed);
        if (!book.isEmpty())
            name->setText(typed + book.mid(book.lastIndexOf(QLatin1Char('.'))));
    }
    QFileDialog::accept();
}
