// The look at a file before it is opened as a book: an address file from another program is
// offered for import instead, and a count that the file cannot hold is told once.

#include "mainform.h"

#include "exchange/bookexchange.h"
#include "storage/bookmodule.h"
#include "storage/bookrecords.h"
#include "ui/filechooser.h"
#include "ui/messageboxes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace BookFormat;

namespace {

// A book beside `path` named after it that does not exist yet: "contacts.vcf" gives
// "contacts.TLM", then "contacts (2).TLM" and on. A book of that name with its extension in
// another case counts as existing.
QString newBookBeside(const QString &path)
{
    const QFileInfo file(path);
    const QDir folder = file.absoluteDir();
    const QString stem = file.completeBaseName().isEmpty() ? file.fileName() : file.completeBaseName();
    for (int n = 1;; ++n) {
        const QString name = n == 1 ? stem : QStringLiteral("%1 (%2)").arg(stem).arg(n);
        const QString book = folder.filePath(name + QLatin1Char('.') + QtFileChooser::DefaultSuffix);
        if (!QFileInfo::exists(book) && BookFileDialog::existingBook(folder, name).isEmpty())
            return book;
    }
}

} // namespace

bool MainForm::openCheckedBook(const QString &path)
{
    QFile file(path);
    // A file that is missing, not a regular file (a pipe would block the read) or cannot be
    // read is for openBook to create or to report.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return openBook(path);
    const QByteArray head = file.read(qMax<qint64>(BookExchange::DetectionHeadSize, HeaderSize));
    const qint64 size = file.size();
    file.close();
    const QString shownPath = QDir::toNativeSeparators(path);

    if (const auto format = BookExchange::detectExchangeFile(head)) {
        const QString book = newBookBeside(path);
        const QString kind = *format == BookExchange::Format::VCard ? tr("a vCard file") : tr("a CSV file");
        //: %1 is the chosen file, %2 "a vCard file" or "a CSV file", %3 the new book's file name.
        const QString text = tr("\"%1\" is %2, not a Tollimer book, so it was not opened.\n\n"
                                "Import its persons into a new book \"%3\" beside it?")
                                 .arg(shownPath, kind, QFileInfo(book).fileName());
        if (!m_platform.messages.ask(this, text, tr("&Import"), tr("&Cancel"), tr("Open Tollimer")))
            return false;
        // Opened as a missing book is: created empty, with a header never configured, so that
        // the import shows the fields it fills.
        if (!openBook(book))
            return false;
        importFile(path);
        return true;
    }

    // The program reads what the count says whatever the length, as it always has; the user
    // hears once why the list looks as it does.
    const qint16 count = decodeHeader(head).PersonCount;
    if (count < 0) {
        m_platform.messages.show(this, tr("\"%1\" gives its person count as %2, below zero, so it lists nobody. "
                                          "It may be damaged, or not a Tollimer book.")
                                           .arg(shownPath)
                                           .arg(count));
    } else if (count > SlotsHeld(size)) {
        m_platform.messages.show(this, tr("\"%1\" says it holds %2 persons, but its length of %3 bytes holds only %4. "
                                          "It may be damaged, or not a Tollimer book.")
                                           .arg(shownPath)
                                           .arg(count)
                                           .arg(size)
                                           .arg(SlotsHeld(size)));
    }
    return openBook(path);
}
