// The commands that take persons in from vCard and CSV files and give them out again.

#include "mainform.h"

#include "exchange/bookexchange.h"
#include "ui/filechooser.h"
#include "ui/hourglass.h"
#include "ui/messageboxes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// A summary box lists this many of each kind; the rest is counted.
constexpr int SummaryLines = 15;

// `message` names the file as %1 and gives the system's reason as %2.
BookError fileError(const QString &message, const QString &path, const QString &reason)
{
    return {message.arg(QDir::toNativeSeparators(path), reason)};
}

} // namespace

void MainForm::importClicked()
{
    const QString path = m_platform.files.chooseImportFile(this);
    if (path.isEmpty())
        return;
    Hourglass busy;
    QFile file(path);
    BookExchange::Source source{QFileInfo(path).fileName(), {}, BookExchange::Format::VCard};
    if (file.open(QIODevice::ReadOnly))
        source.bytes = file.readAll();
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        busy.restore();
        report(fileError(tr("Could not read \"%1\":\n%2"), path, file.errorString()));
        return;
    }
    source.format = BookExchange::guessFormat(path, source.bytes);
    const BookExchange::Summary summary = BookExchange::importPersons(m_book, {source}, false);
    refreshList(0);
    busy.restore();
    const bool failed = summary.outcome.kind != BookOutcome::Done;
    m_platform.messages.show(this, summary.text(SummaryLines),
                             failed ? MessageBoxes::Critical : MessageBoxes::Plain, tr("Import"));
}

void MainForm::exportClicked()
{
    const QString path = m_platform.files.chooseExportFile(this);
    if (path.isEmpty())
        return;
    // Replacing the open book with its own export would lose it.
    if (QFileInfo(path).canonicalFilePath() == QFileInfo(m_book.BookPath).canonicalFilePath()) {
        report(fileError(tr("Could not write \"%1\":\n%2"), path, tr("It is the open book.")));
        return;
    }
    Hourglass busy;
    BookExchange::ExportOptions options;
    options.format = path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive) ? BookExchange::Format::Csv
                                                                             : BookExchange::Format::VCard;
    QByteArray out;
    int count = 0;
    if (auto error = BookExchange::exportPersons(m_book, options, out, count)) {
        busy.restore();
        report(*error);
        return;
    }
    // The file is replaced only once the export is complete.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit()) {
        busy.restore();
        report(fileError(tr("Could not write \"%1\":\n%2"), path, file.errorString()));
    }
}
