#include "fitcaption.h"

#include <QLabel>

#include <algorithm>

namespace {

// Below this a condensed sans serif stops being comfortable to read on screen.
constexpr double SmallestPoints = 6.0;
constexpr double PointStep = 0.5;

constexpr int TextFlags = Qt::AlignLeft | Qt::TextShowMnemonic;

// Trailing spaces pad a stored caption to its width; they take room but show nothing.
QString withoutTrailingSpaces(QString text)
{
    while (text.endsWith(QLatin1Char(' ')))
        text.chop(1);
    return text;
}

QSize neededSize(const QFont &font, const QString &text)
{
    return QFontMetrics(font).boundingRect(QRect(0, 0, QWIDGETSIZE_MAX, QWIDGETSIZE_MAX), TextFlags, text).size();
}

// Where a line may end: after the spaces that follow a word, or after a hyphen within a word.
bool breaksAfter(const QString &text, qsizetype i)
{
    if (i + 1 >= text.size() || text[i + 1] == QLatin1Char(' '))
        return false;
    if (text[i] == QLatin1Char(' '))
        return true;
    return text[i] == QLatin1Char('-') && i > 0 && text[i - 1] != QLatin1Char(' ') && text[i + 1] != QLatin1Char('-');
}

struct Line {
    qsizetype start;
    QString text;
};

// Lines of at most `width` pixels, broken only where breaksAfter() allows, as many pieces on a
// line as it holds. A piece wider than a line stands on a line of its own, too wide.
QList<Line> brokenLines(const QString &text, const QFont &font, int width)
{
    QList<Line> lines;
    Line current{0, {}};
    qsizetype pieceStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (i + 1 < text.size() && !breaksAfter(text, i))
            continue;
        const QString piece = text.mid(pieceStart, i + 1 - pieceStart);
        const QString longer = current.text + piece;
        if (current.text.isEmpty() || neededSize(font, withoutTrailingSpaces(longer)).width() <= width) {
            current.text = longer;
        } else {
            lines.append({current.start, withoutTrailingSpaces(current.text)});
            current = {pieceStart, piece};
        }
        pieceStart = i + 1;
    }
    if (!current.text.isEmpty())
        lines.append({current.start, withoutTrailingSpaces(current.text)});
    return lines;
}

QString joined(const QList<Line> &lines)
{
    QStringList texts;
    for (const Line &line : lines)
        texts.append(line.text);
    return texts.join(QLatin1Char('\n'));
}

bool fits(const QSize &needed, int width, int height)
{
    return needed.width() <= width && needed.height() <= height;
}

bool fitsWhole(const QList<Line> &lines, const QFont &font, int width, int height)
{
    for (const Line &line : lines) {
        if (neededSize(font, line.text).width() > width)
            return false;
    }
    return fits(neededSize(font, joined(lines)), width, height);
}

QFont atPoints(QFont font, double points)
{
    font.setPointSizeF(points);
    return font;
}

// What one row needs: the largest size at which its caption shows whole (0 for none), and
// whether it shows on one line as stored, in the label's own font.
struct Need {
    double points = 0;
    bool asStored = false;
};

Need needOf(const CaptionRow &row)
{
    const QFont font = row.label->font();
    const int width = row.label->width();
    if (fits(neededSize(font, withoutTrailingSpaces(row.caption)), width, row.label->height()))
        return {font.pointSizeF(), true};
    const QString whole = row.caption.trimmed();
    for (double points = font.pointSizeF(); points >= SmallestPoints; points -= PointStep) {
        const QFont smaller = atPoints(font, points);
        if (fitsWhole(brokenLines(whole, smaller, width), smaller, width, qMax(row.height, row.label->height())))
            return {points, false};
    }
    return {};
}

void showWhole(const CaptionRow &row, const QFont &font, const QList<Line> &lines)
{
    QLabel *label = row.label;
    if (lines.size() > 1 || !fits(neededSize(font, joined(lines)), label->width(), label->height()))
        label->resize(label->width(), qMax(row.height, label->height()));
    label->setFont(font);
    label->setText(joined(lines));
}

// As many lines as the height holds, the last of them ending in an ellipsis, and the whole
// caption where the pointer rests.
void showShortened(const CaptionRow &row, const QFont &font)
{
    QLabel *label = row.label;
    const int width = label->width();
    const QString whole = row.caption.trimmed();
    const QFontMetrics metrics(font);
    const int height = qMax(row.height, label->height());
    const qsizetype room = qMax(1, height / metrics.lineSpacing());
    QList<Line> lines = brokenLines(whole, font, width);
    qsizetype kept = 0;
    while (kept < lines.size() && kept + 1 < room && neededSize(font, lines[kept].text).width() <= width)
        ++kept;
    if (kept < lines.size()) {
        const Line last{lines[kept].start,
                        metrics.elidedText(whole.mid(lines[kept].start), Qt::ElideRight, width, Qt::TextShowMnemonic)};
        lines.resize(kept);
        lines.append(last);
    }
    if (lines.size() > 1)
        label->resize(width, height);
    label->setFont(font);
    label->setText(joined(lines));
    label->setToolTip(whole);
}

} // namespace

void fitCaptions(const QList<CaptionRow> &rows)
{
    if (rows.isEmpty())
        return;
    QList<Need> needs;
    double shared = 0;
    for (const CaptionRow &row : rows) {
        row.label->setText(row.caption);
        row.label->setToolTip(QString());
        needs.append(needOf(row));
        if (needs.last().points > 0)
            shared = shared == 0 ? needs.last().points : std::min(shared, needs.last().points);
    }
    // Captions that fit at no size do not shrink the others: they end in "…" at their size.
    if (shared == 0)
        shared = rows.first().label->font().pointSizeF();

    for (qsizetype i = 0; i < rows.size(); ++i) {
        const CaptionRow &row = rows[i];
        QLabel *label = row.label;
        const QFont font = atPoints(label->font(), shared);
        if (needs[i].asStored && shared == label->font().pointSizeF())
            continue;
        if (needs[i].asStored && fits(neededSize(font, withoutTrailingSpaces(row.caption)), label->width(), label->height())) {
            label->setFont(font);
            continue;
        }
        const QString whole = row.caption.trimmed();
        label->setAccessibleName(whole);
        const QList<Line> lines = brokenLines(whole, font, label->width());
        if (needs[i].points > 0 && fitsWhole(lines, font, label->width(), qMax(row.height, label->height())))
            showWhole(row, font, lines);
        else
            showShortened(row, font);
    }
}
