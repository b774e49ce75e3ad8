/*
 * Turns an import's summary into one translated text for the user: the outcome, how many rows were
 * refused as duplicates, skipped groups, how each file was read, fields filled but hidden, values
 * placed by kind and rows skipped, then the lists of duplicates, changes and problems. Each part
 * ends in its own newline, and a part with nothing to say adds nothing, so the parts are simply
 * joined in order. The three lists go through list(), which caps them at limit. Notes are worded
 * by noteLine, the same function the header offers to other windows.
 */
#include "importreport.h"

#include <QCoreApplication>

#include <algorithm>

namespace ImportReport {

namespace {

// The texts keep the context "BookExchange" they were translated in when the import worded
// them itself.

QString list(const QString &title, const QStringList &items, int limit)
{
    // An empty list adds neither its title nor a newline, so its section vanishes from the text.
    if (items.isEmpty())
        return {};
    QString text = title;
    // With limit 2 and five items, two are shown, then "and 3 more"; with a negative limit all
    // five are shown; with limit 0 only the title and "and 5 more" remain.
    const qsizetype shown = limit < 0 ? items.size() : qMin<qsizetype>(limit, items.size());
    for (qsizetype i = 0; i < shown; ++i)
        text += QLatin1String("\n  ") + items.at(i);
    if (shown < items.size())
        text += QCoreApplication::translate("BookExchange", "\n  and %1 more").arg(items.size() - shown);
    return text + QLatin1Char('\n');
}

QString outcomeLine(const BookExchange::Summary &summary)
{
    const BookOutcome &outcome = summary.outcome;
    // Failed and Changed both word the error the outcome carries, Duplicate names the key already
    // held, and Full names the book's maximum; any other kind reports how many were added.
    if (outcome.kind == BookOutcome::Failed || outcome.kind == BookOutcome::Changed)
        return QCoreApplication::translate("BookExchange", "Nothing was imported: %1\n").arg(outcome.error.message);
    if (outcome.kind == BookOutcome::Duplicate)
        return QCoreApplication::translate("BookExchange", "Nothing was imported: the book already holds \"%1\".\n").arg(outcome.key);
    if (outcome.kind == BookOutcome::Full)
        return QCoreApplication::translate("BookExchange", "Nothing was imported: the book holds at most %1 persons.\n")
            .arg(BookFormat::MaxPersons);
    return QCoreApplication::translate("BookExchange", "Added: %1\n").arg(summary.added);
}

// Where user fields took values by their captions' kinds, and the rows skipped.
QString kindsAndSkipped(const BookExchange::Summary &summary)
{
    QString text;
    for (const BookExchange::KindPlacement &placed : summary.kinds) {
        // The second arg() fills %2 with the count and the third fills %3 with the kind's label,
        // so the text reads the label first and the count in parentheses.
        text += QCoreApplication::translate("BookExchange", "By kind into \"%1\": %3 (%2)\n")
                    .arg(placed.caption)
                    .arg(placed.count)
                    .arg(QCoreApplication::translate("ExchangePerson", valueKinds().at(placed.kind).label));
    }
    for (const BookExchange::SkippedRows &rows : summary.skipped) {
        QStringList lines;
        for (const int line : rows.lines)
            lines.append(QString::number(line));
        // The wording is chosen by how many line numbers there are; %1 gets that count, %2 the
        // source and %3 the joined numbers.
        text += (lines.size() == 1 ? QCoreApplication::translate("BookExchange", "Skipped, with nothing to import: %1 (%2, line %3)\n")
                                   : QCoreApplication::translate("BookExchange", "Skipped, with nothing to import: %1 (%2, lines %3)\n"))
                    .arg(lines.size())
                    .arg(rows.source, listed(lines));
    }
    return text;
}

} // namespace

QString noteLine(const ExchangeNote &note)
{
    // A note with no person's key is named by its file instead.
    return QCoreApplication::translate("BookExchange", "%1: %2").arg(note.key.isEmpty() ? note.source : note.key, noteText(note));
}

QStringList noteLines(const QList<ExchangeNote> &notes)
{
    // The list is sized to the notes first, so std::transform writes into existing entries rather
    // than past the end.
    QStringList lines(notes.size());
    std::transform(notes.begin(), notes.end(), lines.begin(), noteLine);
    return lines;
}

QString hiddenLabel(const BookExchange::HiddenField &field)
{
    // A field without a caption is named by its field's report label; a captioned one by its
    // caption in quotes.
    return field.caption.isEmpty() ? fieldOf(field.field).reportLabel() : QStringLiteral("\"%1\"").arg(field.caption);
}

QString text(const BookExchange::Summary &summary, int limit)
{
    QString text = outcomeLine(summary);
    // The duplicate count is always printed, even when it is zero; the groups line appears only
    // when some were skipped.
    text += QCoreApplication::translate("BookExchange", "Refused as duplicates: %1\n").arg(summary.duplicates.size());
    if (summary.groups > 0)
        text += QCoreApplication::translate("BookExchange", "Groups skipped: %1\n").arg(summary.groups);
    for (const BookExchange::FileEncoding &file : summary.encodings) {
        // An encoding that was only guessed is marked as a guess, so the user can check that file.
        text += (file.encoding.weak ? QCoreApplication::translate("BookExchange", "Read as %1, a guess: %2\n")
                                    : QCoreApplication::translate("BookExchange", "Read as %1: %2\n"))
                    .arg(file.encoding.shownName(), file.source);
    }
    if (!summary.hidden.isEmpty()) {
        QStringList labels;
        for (const BookExchange::HiddenField &field : summary.hidden)
            labels.append(hiddenLabel(field));
        text += QCoreApplication::translate("BookExchange", "Filled, but hidden in this book: %1\n").arg(labels.join(QLatin1String(", ")));
    }
    text += kindsAndSkipped(summary);
    QStringList duplicates;
    for (const BookExchange::Duplicate &duplicate : summary.duplicates)
        duplicates.append(QCoreApplication::translate("BookExchange", "%1 (%2, line %3)").arg(duplicate.key, duplicate.source).arg(duplicate.line));
    text += list(QCoreApplication::translate("BookExchange", "Duplicates:"), duplicates, limit);
    text += list(QCoreApplication::translate("BookExchange", "Changed on the way:"), noteLines(summary.changes), limit);
    text += list(QCoreApplication::translate("BookExchange", "Problems:"), noteLines(summary.problems), limit);
    return text;
}

} // namespace ImportReport
