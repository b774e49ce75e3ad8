/*
 * Builds the column step of an import as a scrolled grid. After a heading row, each column gets a
 * row with its name, its first value cut to one line, and a combo box of the book's fields. Each
 * box's first item, "(not imported)", carries empty data; the others carry a field name, shown
 * with the caption from fieldCaption. chosenFields() reads the boxes' data back in column order.
 * updateOk enables Import only while at least one box names a field.
 */
#include "columnmapform.h"

#include "storage/fieldtable.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A label's text shown as it is: an ampersand in a column's name is no access key.
QString literal(QString text)
{
    // Each ampersand is doubled: "R&D" becomes "R&&D", which the label shows as R&D without making
    // D an access key.
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

// Enough of a first value to recognise the column by, on one line.
QString shortValue(const QLabel *label, QString value)
{
    // Line breaks become spaces so a multi-line value stays on one line; the result is then elided
    // to 240 pixels in the label's own font.
    value.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return label->fontMetrics().elidedText(value, Qt::ElideRight, 240);
}

} // namespace

ColumnMapForm::ColumnMapForm(const QString &fileName, const QStringList &columns, const QStringList &firstValues,
                             const QStringList &fields, const QStringList &chosen,
                             const std::array<QString, 3> &captions, bool someKnown, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ColumnMapForm"));
    setWindowTitle(tr("Import Columns"));

    const QString introText = someKnown ? tr("Some columns of \"%1\" hold values that would go into no field of the book. "
                                             "Choose the book's field for each column; the columns Tollimer knows are "
                                             "filled in, and the choice is kept for the next file with the same columns.")
                                        : tr("Tollimer does not know the columns of \"%1\". Choose the book's field for each "
                                             "column; the choice is kept for the next file with the same columns.");
    auto *intro = new QLabel(introText.arg(fileName), this);
    intro->setObjectName(QStringLiteral("IntroLabel"));
    intro->setWordWrap(true);

    // No parent yet; the scroll area takes the widget over in setWidget below.
    auto *rows = new QWidget;
    auto *grid = new QGridLayout(rows);
    auto *columnHeading = new QLabel(tr("Column"), rows);
    auto *valueHeading = new QLabel(tr("First value"), rows);
    auto *fieldHeading = new QLabel(tr("Field in the book"), rows);
    for (QLabel *heading : {columnHeading, valueHeading, fieldHeading}) {
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
    }
    grid->addWidget(columnHeading, 0, 0);
    grid->addWidget(valueHeading, 0, 1);
    grid->addWidget(fieldHeading, 0, 2);
    // value() answers an empty string when firstValues or chosen is shorter than columns. A
    // missing first value then shows blank, and a missing choice falls to "(not imported)".
    for (int c = 0; c < columns.size(); ++c)
        addRow(grid, c, columns.at(c), firstValues.value(c), fields, chosen.value(c), captions);
    // Row 0 holds the headings, so the stretch row sits just below the last column row and keeps
    // the rows at the top.
    grid->setRowStretch(int(columns.size()) + 1, 1);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("ColumnsArea"));
    scroll->setWidget(rows);
    scroll->setWidgetResizable(true);

    auto *buttons = new QDialogButtonBox(this);
    m_okButton = buttons->addButton(tr("&Import"), QDialogButtonBox::AcceptRole);
    m_okButton->setObjectName(QStringLiteral("OkButton"));
    m_cancelButton = buttons->addButton(tr("&Cancel"), QDialogButtonBox::RejectRole);
    m_cancelButton->setObjectName(QStringLiteral("CancelButton"));
    m_okButton->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(scroll, 1);
    layout->addWidget(buttons);
    // The height is 140 plus 34 per column, capped at 520. For example, 3 columns give 242, while
    // 12 would give 548 and are held to 520, with the rest scrolling.
    resize(640, qMin(520, 140 + 34 * int(columns.size())));

    // With no columns there is no box to focus, and updateOk leaves Import disabled, since any_of
    // over no boxes is false.
    if (!m_boxes.isEmpty())
        m_boxes.first()->setFocus();
    updateOk();
}

void ColumnMapForm::addRow(QGridLayout *grid, int column, const QString &name, const QString &value,
                           const QStringList &fields, const QString &chosen, const std::array<QString, 3> &captions)
{
    QWidget *rows = grid->parentWidget();
    auto *label = new QLabel(literal(name), rows);
    label->setObjectName(QStringLiteral("ColumnLabel%1").arg(column));
    auto *first = new QLabel(rows);
    first->setObjectName(QStringLiteral("FirstValueLabel%1").arg(column));
    first->setText(shortValue(first, value));
    first->setTextFormat(Qt::PlainText);
    auto *box = new QComboBox(rows);
    box->setObjectName(QStringLiteral("FieldBox%1").arg(column));
    box->addItem(tr("(not imported)"), QString());
    for (const QString &field : fields)
        box->addItem(fieldCaption(field, captions), field);
    // A choice that names no field in the list makes findData return -1, which qMax turns into
    // item 0, "(not imported)".
    box->setCurrentIndex(qMax(0, box->findData(chosen)));
    // The column's name says what the box is for; screen readers hear it with its first value.
    label->setBuddy(box);
    box->setAccessibleName(tr("Field for column \"%1\"").arg(name));
    box->setAccessibleDescription(tr("First value: %1").arg(value));
    // Every change of choice re-checks whether Import can be offered.
    connect(box, &QComboBox::currentIndexChanged, this, &ColumnMapForm::updateOk);
    grid->addWidget(label, column + 1, 0);
    grid->addWidget(first, column + 1, 1);
    grid->addWidget(box, column + 1, 2);
    // Chains the tab order box to box in column order, skipping the labels.
    if (!m_boxes.isEmpty())
        setTabOrder(m_boxes.last(), box);
    m_boxes.append(box);
}

// An unknown name is shown as it is, and a built-in field by its translated column caption. A
// user-defined field is shown by its number, userIndex + 1, with the book's trimmed caption in
// parentheses when there is one. For example, index 1 with caption " Spouse " gives "User Defined
// Field #2 (Spouse)".
QString ColumnMapForm::fieldCaption(const QString &name, const std::array<QString, 3> &captions) const
{
    const PersonField *field = fieldNamed(name);
    if (!field)
        return name;
    if (field->userIndex < 0)
        return tr(field->columnCaption);
    const int i = field->userIndex;
    const QString caption = captions[size_t(i)].trimmed();
    return caption.isEmpty() ? tr("User Defined Field #%1").arg(i + 1)
                             : tr("User Defined Field #%1 (%2)").arg(i + 1).arg(caption);
}

// A box left on "(not imported)" gives an empty string, so the list always has one entry per
// column.
QStringList ColumnMapForm::chosenFields() const
{
    QStringList fields;
    for (const QComboBox *box : m_boxes)
        fields.append(box->currentData().toString());
    return fields;
}

// Enabled exactly when some box's data is a non-empty field name.
void ColumnMapForm::updateOk()
{
    m_okButton->setEnabled(std::any_of(m_boxes.begin(), m_boxes.end(), [](const QComboBox *box) {
        return !box->currentData().toString().isEmpty();
    }));
}
