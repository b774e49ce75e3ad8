#include "fitcaption.h"

#include <QLabel>
#include <QTextLayout>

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

struct Line {
    int start;
    QString text;
};

// Lines of at most `width` pixels, broken between words where it can and inside a word that
// is longer than a line.
QList<Line> brokenLines(const QString &text, const QFont &font, int width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QList<Line> lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines.append({line.textStart(), withoutTrailingSpaces(text.mid(line.textStart(), line.textLength()))});
    }
    layout.endLayout();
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

} // namespace

void fitCaption(QLabel *label, const QString &caption, int height)
{
    label->setText(caption);
    label->setToolTip(QString());
    const QString visible = withoutTrailingSpaces(caption);
    const int width = label->width();
    QFont font = label->font();
    if (fits(neededSize(font, visible), width, label->height()))
        return;

    const QString whole = visible.trimmed();
    label->setAccessibleName(whole);
    label->resize(width, qMax(height, label->height()));
    for (double points = font.pointSizeF(); points >= SmallestPoints; points -= PointStep) {
        font.setPointSizeF(points);
        const QString text = joined(brokenLines(visible, font, width));
        if (fits(neededSize(font, text), width, height)) {
            label->setFont(font);
            label->setText(text);
            return;
        }
    }

    // Too long for any readable size: as many lines as the height holds at the smallest size,
    // the last of them ending in an ellipsis, and the whole caption where the pointer rests.
    font.setPointSizeF(SmallestPoints);
    const QFontMetrics metrics(font);
    QList<Line> lines = brokenLines(visible, font, width);
    lines.resize(qMin(lines.size(), qMax(1, label->height() / metrics.lineSpacing())));
    Line &last = lines.last();
    last.text = metrics.elidedText(visible.mid(last.start), Qt::ElideRight, width, Qt::TextShowMnemonic);
    label->setFont(font);
    label->setText(joined(lines));
    label->setToolTip(whole);
}
