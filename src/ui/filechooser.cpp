/*
 * Sets up and runs the file dialogs for books and exchange files. prepare configures a dialog for
 * each purpose. Each choose call runs a BookFileDialog in startFolder and answers its first
 * selected file, or empty. For New and Open, accept completes a name typed without an extension to
 * an existing book found by existingBook, and Open refuses a missing file. Export also answers the
 * form of the chosen filter through exportKind.
 */
#include "filechooser.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QStandardPaths>

namespace {

void prepareExchange(QFileDialog &dialog, QtFileChooser::Purpose purpose)
{
    const bool isImport = purpose == QtFileChooser::Purpose::Import;
    dialog.setWindowTitle(isImport ? QtFileChooser::tr("Import Persons") : QtFileChooser::tr("Export Persons"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    QStringList filters = {QtFileChooser::vCardFilter(), QtFileChooser::csvFilter()};
    // An import takes either format, so the files of both show at first.
    if (isImport) {
        // Import offers the combined filter first, then vCard and CSV, then all files.
        filters.prepend(QtFileChooser::exchangeFilter());
        filters.append(QtFileChooser::tr("All Files (*)"));
    } else {
        // Export replaces the list, so vCard 4.0 is selected first.
        filters = {QtFileChooser::vCard4Filter(), QtFileChooser::vCard3Filter(), QtFileChooser::csvFilter(),
                   QtFileChooser::csvSemicolonFilter()};
    }
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.constFirst());
    dialog.setAcceptMode(isImport ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(isImport ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // False keeps the question before an existing file is replaced.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    if (!isImport) {
        dialog.setDefaultSuffix(QStringLiteral("vcf"));
        // The default suffix follows the filter, so "people" saved under a CSV filter becomes
        // "people.csv". The dialog is also the connection's context, which ends the connection
        // with it.
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString &filter) {
            const ExportKind kind = QtFileChooser::exportKind(filter);
            const bool csv = kind == ExportKind::Csv || kind == ExportKind::CsvSemicolons;
            dialog.setDefaultSuffix(csv ? QStringLiteral("csv") : QStringLiteral("vcf"));
        });
    }
}

} // namespace

QString FileChooser::startFolder() const
{
    const QFileInfo book(m_bookPath);
    // A book at "/data/books/x.TLM" gives "/data/books" while that folder exists. Otherwise the
    // documents folder is used if it is a folder, else home.
    if (!m_bookPath.isEmpty() && book.absoluteDir().exists())
        return book.absolutePath();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

void QtFileChooser::prepare(QFileDialog &dialog, Purpose purpose, const QString &folder)
{
    if (!folder.isEmpty())
        dialog.setDirectory(folder);
    if (purpose == Purpose::Import || purpose == Purpose::Export) {
        prepareExchange(dialog, purpose);
        return;
    }
    const bool isNew = purpose == Purpose::New;
    dialog.setWindowTitle(isNew ? tr("New Tollimer") : tr("Open Tollimer"));
    // Qt's own dialog matches the pattern without regard to case, so friends.tlm shows beside
    // FRIENDS.TLM; the desktop's native dialogs may not.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilter(bookFilter());
    dialog.setDefaultSuffix(DefaultSuffix);
    dialog.setAcceptMode(isNew ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Open takes existing files only, but BookFileDialog checks that itself: Qt's own check
    // greys the Open button while "friends" is typed beside friends.tlm.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
}

namespace {

QString choose(QWidget *parent, QtFileChooser::Purpose purpose, const QString &folder)
{
    BookFileDialog dialog(purpose, parent, folder);
    // A cancel, or nothing selected, answers empty.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace

QString QtFileChooser::chooseNewBook(QWidget *parent)
{
    return choose(parent, Purpose::New, startFolder());
}

QString QtFileChooser::chooseBookToOpen(QWidget *parent)
{
    return choose(parent, Purpose::Open, startFolder());
}

QString QtFileChooser::chooseImportFile(QWidget *parent)
{
    return choose(parent, Purpose::Import, startFolder());
}

QString QtFileChooser::chooseExportFile(QWidget *parent, ExportKind &kind)
{
    BookFileDialog dialog(Purpose::Export, parent, startFolder());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    // Any filter other than the vCard 3 and CSV ones, including the vCard 4 filter, gives VCard4.
    kind = exportKind(dialog.selectedNameFilter());
    return dialog.selectedFiles().constFirst();
}

ExportKind QtFileChooser::exportKind(const QString &filter)
{
    if (filter == vCard3Filter())
        return ExportKind::VCard3;
    if (filter == csvFilter())
        return ExportKind::Csv;
    if (filter == csvSemicolonFilter())
        return ExportKind::CsvSemicolons;
    return ExportKind::VCard4;
}

BookFileDialog::BookFileDialog(QtFileChooser::Purpose purpose, QWidget *parent, const QString &folder)
    : QFileDialog(parent)
    , m_purpose(purpose)
{
    QtFileChooser::prepare(*this, purpose, folder);
}

QString BookFileDialog::existingBook(const QDir &dir, const QString &typed)
{
    const QFileInfo named(dir, typed);
    // "friends.tlm" already has a suffix and answers empty. A name ending in a separator has no
    // file name and answers empty too.
    if (typed.isEmpty() || !named.suffix().isEmpty() || named.fileName().isEmpty())
        return {};
    // The name as typed, the extension in any case: on a file system that tells cases apart
    // "three" is not "Three".
    const QString stem = named.fileName() + QLatin1Char('.');
    // For "friends" the stem is "friends." and the exact name wanted is "friends.TLM".
    const QString wanted = stem + QtFileChooser::DefaultSuffix;
    QString found;
    const QStringList files = named.dir().entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString &file : files) {
        // An exact match returns at once, so ".TLM" wins over other cases.
        if (file == wanted)
            return named.dir().filePath(file);
        // startsWith(stem) keeps the name's case exact, so only the extension may differ in case:
        // "Friends.tlm" does not match "friends". Of several such files, the first in sorted order
        // is kept.
        if (found.isEmpty() && file.startsWith(stem) && file.compare(wanted, Qt::CaseInsensitive) == 0)
            found = named.dir().filePath(file);
    }
    return found;
}

void BookFileDialog::accept()
{
    // Qt's own dialog would add ".TLM" to the typed name and then miss "friends.tlm".
    const bool choosesBook = m_purpose == QtFileChooser::Purpose::New || m_purpose == QtFileChooser::Purpose::Open;
    // The name field is found by its object name in Qt's own dialog. If it is not found, or the
    // purpose is Import or Export, nothing is changed.
    if (auto *name = choosesBook ? findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr) {
        const QString typed = name->text();
        const QString book = existingBook(directory(), typed);
        if (!book.isEmpty())
            name->setText(typed + book.mid(book.lastIndexOf(QLatin1Char('.'))));
    }
    const QStringList files = selectedFiles();
    // The file mode is AnyFile, so existence is checked here. Returning without
    // QFileDialog::accept keeps the dialog open.
    if (m_purpose == QtFileChooser::Purpose::Open && !files.isEmpty() && !QFileInfo::exists(files.constFirst())) {
        // Qt's own words, which its translations already carry.
        QMessageBox::warning(this, windowTitle(),
                             QFileDialog::tr("%1\nFile not found.\nPlease verify the correct file name was given.")
                                 .arg(QFileInfo(files.constFirst()).fileName()));
        return;
    }
    QFileDialog::accept();
}
