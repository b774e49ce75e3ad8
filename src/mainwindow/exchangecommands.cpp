// The commands that take persons in from vCard and CSV files and give them out again.

#include "mainform.h"

#include "dialogs/columnmapform.h"
#include "exchange/bookexchange.h"
#include "mainwindow/importreport.h"
#include "mainwindow/sortedlistbox.h"
#include "ui/filechooser.h"
#include "ui/hourglass.h"
#include "ui/messageboxes.h"
#include "ui/startupsettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <optional>

namespace {

// A summary box lists this many of each kind; the rest is counted.
constexpr int SummaryLines = 15;

// `message` names the file as %1 and gives the system's reason as %2.
BookError fileError(const QString &message, const QString &path, const QString &reason)
{
    return {message.arg(QDir::toNativeSeparators(path), reason)};
}

// Where the file's encoding is a guess, the user says which of the likely ones reads right, each
// shown with the file's first lines that tell them apart. False when none does.
bool chooseEncoding(MessageBoxes &messages, QWidget *parent, const QString &fileName, const QByteArray &bytes,
                    FileText::Encoding &encoding)
{
    QStringList names;
    for (const QByteArray &name : std::as_const(encoding.likely))
        names.append(FileText::shownName(name));
    for (qsizetype i = 0; i < encoding.likely.size(); ++i) {
        const QByteArray &name = encoding.likely.at(i);
        const bool last = i + 1 == encoding.likely.size();
        const QString text = MainForm::tr("\"%1\" is not in UTF-8, and its encoding is not certain; likely are %2.\n\n"
                                          "Read as %3, it says:\n\n%4\n\nRead it as %3?")
                                 .arg(fileName, names.join(QLatin1String(", ")), names.at(i),
                                      FileText::tellingLines(bytes, name).join(QLatin1Char('\n')));
        if (messages.ask(parent, text, MainForm::tr("&Read as %1").arg(names.at(i)),
                         last ? MainForm::tr("&Cancel") : MainForm::tr("&Other Encoding"), MainForm::tr("Import"))) {
            encoding = *FileText::named(QString::fromLatin1(name));
            return true;
        }
    }
    return false;
}

} // namespace

void MainForm::importClicked()
{
    m_platform.files.startBeside(m_book.BookPath);
    const QString path = m_platform.files.chooseImportFile(this);
    if (!path.isEmpty())
        importFile(path);
}

void MainForm::importFile(const QString &path)
{
    std::optional<Hourglass> busy(std::in_place);
    QFile file(path);
    BookExchange::Source source{QFileInfo(path).fileName(), {}, BookExchange::Format::VCard, {}, {}};
    if (file.open(QIODevice::ReadOnly))
        source.bytes = file.readAll();
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        busy->restore();
        report(fileError(tr("Could not read \"%1\":\n%2"), path, file.errorString()));
        return;
    }
    source.format = BookExchange::guessFormat(path, source.bytes);
    source.encoding = FileText::detect(source.bytes);
    if (source.encoding.weak) {
        busy->restore();
        if (!chooseEncoding(m_platform.messages, this, source.name, source.bytes, source.encoding))
            return;
        busy.emplace();
    }
    if (source.format == BookExchange::Format::Csv) {
        busy->restore();
        QList<QPair<QString, QString>> map;
        if (!chooseColumns(source.name, FileText::toUtf8(source.bytes, source.encoding), map))
            return;
        for (const auto &[column, field] : std::as_const(map))
            source.columns.append({column, field});
        busy.emplace();
    }
    const BookExchange::Summary summary = BookExchange::importPersons(m_book, {source}, false);
    refreshList(0);
    busy->restore();
    const bool failed = summary.outcome.kind != BookOutcome::Done;
    if (failed || summary.hidden.isEmpty()) {
        m_platform.messages.show(this, ImportReport::text(summary, SummaryLines),
                                 failed ? MessageBoxes::Critical : MessageBoxes::Plain, tr("Import"));
        return;
    }
    offerHiddenFields(ImportReport::text(summary, SummaryLines), summary.hidden, tr("Import"));
}

void MainForm::offerHiddenFields(const QString &text, const QList<BookExchange::HiddenField> &hidden, const QString &title)
{
    // The book's options hide what the command filled: the summary offers to show it.
    const QString question = hidden.size() == 1 ? tr("Show this field in the book?")
                                                : tr("Show these fields in the book?");
    if (!m_platform.messages.ask(this, text + QLatin1Char('\n') + question, tr("&Show"), tr("&Keep Hidden"), title))
        return;
    BookHeader shown = m_book.Header;
    for (const BookExchange::HiddenField &field : hidden)
        shown.*field.flag = 1;
    const BookOutcome outcome = m_book.SaveHeader(shown);
    if (outcome.kind != BookOutcome::Done)
        report(outcome.error);
    // Another program changed the book meanwhile: the list shows it as it now is.
    if (outcome.kind == BookOutcome::Changed)
        refreshList(qMax(0, m_list->selectedIndex()));
}

bool MainForm::chooseColumns(const QString &fileName, const QByteArray &bytes, QList<QPair<QString, QString>> &map)
{
    const std::array<QString, 3> captions = exportCaptions(m_book.Header);
    const CsvFormat::Preview preview = CsvFormat::preview(bytes, captions);
    // A header the import knows asks only where values would go into no field of the book.
    const bool losing = !BookExchange::lostColumns(preview.unused, m_book.Header).isEmpty();
    if (preview.columns.isEmpty() || (preview.recognised && !losing))
        return true;
    QStringList chosen = m_platform.settings.columnFields(preview.columns);
    if (chosen.isEmpty())
        chosen = preview.recognisedFields;
    ColumnMapForm form(fileName, preview.columns, preview.firstValues, CsvFormat::mappableFields(), chosen, captions,
                       preview.recognised, this);
    if (form.exec() != QDialog::Accepted)
        return false;
    const QStringList fields = form.chosenFields();
    m_platform.settings.storeColumnFields(preview.columns, fields);
    // Where the import knows the header, the columns the user left as it reads them keep what
    // it makes of them: an address's parts, a type, an organisation that names a company.
    for (qsizetype c = 0; c < preview.columns.size(); ++c) {
        if (!preview.recognised || fields.value(c) != preview.recognisedFields.value(c))
            map.append({preview.columns.at(c), fields.value(c)});
    }
    return true;
}

void MainForm::exportClicked()
{
    // An empty file would only look like an export that went wrong.
    if (m_book.Header.PersonCount <= 0) {
        m_platform.messages.show(this, tr("The book holds no persons, so there is nothing to export."),
                                 MessageBoxes::Plain, tr("Export"));
        return;
    }
    m_platform.files.startBeside(m_book.BookPath);
    ExportKind kind = ExportKind::VCard4;
    const QString path = m_platform.files.chooseExportFile(this, kind);
    if (path.isEmpty())
        return;
    // A name typed with the other format's extension says which format the user wants.
    const bool csvChosen = kind == ExportKind::Csv || kind == ExportKind::CsvSemicolons;
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (!csvChosen && suffix == QLatin1String("csv"))
        kind = ExportKind::Csv;
    else if (csvChosen && (suffix == QLatin1String("vcf") || suffix == QLatin1String("vcard")))
        kind = ExportKind::VCard4;
    // Replacing the open book with its own export would lose it.
    if (QFileInfo(path).canonicalFilePath() == QFileInfo(m_book.BookPath).canonicalFilePath()) {
        report(fileError(tr("Could not write \"%1\":\n%2"), path, tr("It is the open book.")));
        return;
    }
    Hourglass busy;
    BookExchange::ExportOptions options;
    options.format = kind == ExportKind::Csv || kind == ExportKind::CsvSemicolons ? BookExchange::Format::Csv
                                                                                   : BookExchange::Format::VCard;
    options.version = kind == ExportKind::VCard3 ? VCard::Version::V3 : VCard::Version::V4;
    options.separator = kind == ExportKind::CsvSemicolons ? ';' : ',';
    QByteArray out;
    int count = 0;
    if (auto error = BookExchange::exportPersons(m_book, options, out, count)) {
        busy.restore();
        report(*error);
        return;
    }
    if (count == 0) {
        busy.restore();
        m_platform.messages.show(this, tr("The book holds no persons, so there is nothing to export."),
                                 MessageBoxes::Plain, tr("Export"));
        return;
    }
    // The file is replaced only once the export is complete.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit()) {
        busy.restore();
        report(fileError(tr("Could not write \"%1\":\n%2"), path, file.errorString()));
        return;
    }
    busy.restore();
    m_platform.messages.show(this, tr("Exported: %1\nFile: %2").arg(count).arg(QDir::toNativeSeparators(path)),
                             MessageBoxes::Plain, tr("Export"));
}
