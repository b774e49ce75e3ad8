#pragma once

#include <QCoreApplication>
#include <QFileDialog>
#include <QString>

class QDir;
class QWidget;

// The forms an export is written in, as the Export dialog offers them.
enum class ExportKind {
    VCard4,
    VCard3,        // for older phones
    Csv,
    CsvSemicolons  // for spreadsheets in languages that write decimals with a comma
};

// Chooses book files. Each call answers the full path, or an empty string when the user
// cancelled.
class FileChooser
{
public:
    virtual ~FileChooser() = default;

    // The dialogs start in the folder of this book, so that the files kept beside it are at
    // hand; with none, in the user's documents folder.
    void startBeside(const QString &bookPath) { m_bookPath = bookPath; }
    [[nodiscard]] QString startFolder() const;

    // A save dialog titled "New Tollimer" that asks before replacing an existing file.
    virtual QString chooseNewBook(QWidget *parent) = 0;
    // An open dialog titled "Open Tollimer" that accepts existing files only.
    virtual QString chooseBookToOpen(QWidget *parent) = 0;
    // An open dialog titled "Import Persons" for vCard and CSV files.
    virtual QString chooseImportFile(QWidget *parent) = 0;
    // A save dialog titled "Export Persons"; the chosen filter gives the form in `kind`, and a
    // name without an extension its extension, .vcf or .csv.
    virtual QString chooseExportFile(QWidget *parent, ExportKind &kind) = 0;

private:
    QString m_bookPath;
};

class QtFileChooser final : public FileChooser
{
    Q_DECLARE_TR_FUNCTIONS(QtFileChooser)

public:
    enum class Purpose { New, Open, Import, Export };

    static inline const QString DefaultSuffix = QStringLiteral("TLM");
    // The name filters, in the user's language; the patterns in them stay as they are.
    [[nodiscard]] static QString bookFilter() { return tr("Tollimer Files (*.TLM)"); }
    [[nodiscard]] static QString vCardFilter() { return tr("vCard Files (*.vcf *.vcard)"); }
    [[nodiscard]] static QString csvFilter() { return tr("CSV Files (*.csv)"); }
    [[nodiscard]] static QString exchangeFilter() { return tr("vCard and CSV Files (*.vcf *.vcard *.csv)"); }
    // The Export dialog's filters, one for each form it writes.
    [[nodiscard]] static QString vCard4Filter() { return tr("vCard 4.0 Files (*.vcf *.vcard)"); }
    [[nodiscard]] static QString vCard3Filter() { return tr("vCard 3.0 Files, for older phones (*.vcf *.vcard)"); }
    [[nodiscard]] static QString csvSemicolonFilter()
    {
        return tr("CSV Files with Semicolons, for spreadsheets that write decimals with a comma (*.csv)");
    }
    // The form an Export filter stands for.
    [[nodiscard]] static ExportKind exportKind(const QString &filter);

    QString chooseNewBook(QWidget *parent) override;
    QString chooseBookToOpen(QWidget *parent) override;
    QString chooseImportFile(QWidget *parent) override;
    QString chooseExportFile(QWidget *parent, ExportKind &kind) override;

    // Sets up a dialog as the command shows it, in `folder`; public so tests can look at one.
    static void prepare(QFileDialog &dialog, Purpose purpose, const QString &folder = QString());
};

// The file dialog of New, Open, Import and Export. In New and Open a name typed without an
// extension means an existing book of that name whatever the case of its extension, as on a
// file system that ignores case: Open opens it, New asks before replacing it. Only a new file
// gets ".TLM". Open takes an existing file only, and says so when the name is of none.
class BookFileDialog : public QFileDialog
{
    Q_OBJECT

public:
    BookFileDialog(QtFileChooser::Purpose purpose, QWidget *parent = nullptr, const QString &folder = QString());

    // The book in `dir` that `typed` names when its extension is left out; empty when `typed`
    // has an extension or no such book exists. A ".TLM" book wins over other cases.
    [[nodiscard]] static QString existingBook(const QDir &dir, const QString &typed);

public slots:
    void accept() override;

private:
    QtFileChooser::Purpose m_purpose;
};
