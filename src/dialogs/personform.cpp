/*
 * Builds the common body of the add, change and view person dialogs at fixed twips positions, and
 * lays out the optional rows from the book header. The constructor creates the name boxes, a
 * hidden postal box and a hidden row 0; layOut() must run afterwards. layOut() shows the postal
 * row and one row per shown optional field, copying row 0 through addRow() and growing the window.
 * assignInto() writes the boxes back as fixed-width fields, walking the rows in the same order.
 * endTabOrderWithButtons() follows layOut(), and eventFilter() moves OK's default state as the
 * postal box gains or loses focus.
 */
#include "personform.h"

#include "dialogs/storabletext.h"
#include "storage/bookmodule.h"
#include "storage/fieldtable.h"
#include "ui/fitcaption.h"
#include "ui/icons.h"
#include "ui/lightgrey.h"
#include "ui/twips.h"
#include "ui/widentotext.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace BookFormat;

namespace {

// The shared part of the three designs, in twips.
constexpr int DesignClientHeight = 2175;
// Row n of the optional rows stands at 1800 + 350 n twips, so row 2 stands at 2500.
constexpr int RowStep = 350;
const QRect Label1Rect = twips(120, 120, 1215, 255);
const QRect LastNameRect = twips(1440, 120, 2535, 285);
const QRect Label2Rect = twips(120, 480, 1215, 255);
const QRect FirstNameRect = twips(1440, 480, 2535, 285);
const QRect PostalCaptionRect = twips(120, 840, 1215, 255);
const QRect PostalTextRect = twips(1440, 840, 2775, 855);
constexpr int DynamicTextTop = 1800;
const QRect DynamicCaptionRect = twips(120, DynamicTextTop, 1335, 255);
const QRect DynamicTextRect = twips(1440, DynamicTextTop, 2535, 285);
// The add and edit dialogs' buttons.
const QRect OkButtonRect = twips(4440, 120, 1215, 495);
const QRect CancelButtonRect = twips(4440, 720, 1215, 495);
// "EMail Address:" is read out as "EMail Address".
QString accessibleCaption(const QString &caption)
{
    // The text is trimmed first, then one trailing colon is dropped and every '&' is removed. For
    // example, " &Telephone: " becomes "Telephone".
    QString name = caption.trimmed();
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    return name.remove(QLatin1Char('&'));
}

// The fields laid out in the rows of optional fields, in row order.
const QList<const PersonField *> &optionalFields()
{
    // The list is built once, on first call, by keeping the dialogOrder() fields that have an
    // optional row. Both layOut() and assignInto() walk it in the same order.
    static const QList<const PersonField *> fields = [] {
        QList<const PersonField *> rows;
        for (const PersonField *field : dialogOrder()) {
            if (field->optionalRow)
                rows.append(field);
        }
        return rows;
    }();
    return fields;
}

} // namespace

PersonForm::PersonForm(BookModule &book, Mode mode, const QString &caption, int clientWidth,
                       QWidget *parent)
    : QDialog(parent)
    , m_book(book)
    , m_mode(mode)
    , m_clientWidth(clientWidth)
{
    setWindowTitle(caption);
    setWindowIcon(Icons::person());
    setFixedSize(Twips::size(clientWidth, DesignClientHeight));

    // Only the add dialog lets names be typed, and only editable boxes get a length guard.
    const bool namesReadOnly = mode != Mode::Add;
    auto *label1 = createCaption("Label1", tr(fieldOf(FieldId::LastName).dialogCaption), Label1Rect);
    m_lastName = createTextBox("LastNameText", LastNameRect, namesReadOnly);
    // Each name may fill the full name but for the ", " between them.
    const int nameLimit = FullName.size - 2;
    if (!namesReadOnly)
        StorableText::guard(m_lastName, nameLimit);
    auto *label2 = createCaption("Label2", tr(fieldOf(FieldId::FirstName).dialogCaption), Label2Rect);
    m_firstName = createTextBox("FirstNameText", FirstNameRect, namesReadOnly);
    if (!namesReadOnly)
        StorableText::guard(m_firstName, nameLimit);
    widenToText(label1);
    widenToText(label2);
    label1->setBuddy(m_lastName);
    label2->setBuddy(m_firstName);
    m_lastName->setAccessibleName(accessibleCaption(label1->text()));
    m_firstName->setAccessibleName(accessibleCaption(label2->text()));

    m_postalCaption = createCaption("PostalCaption", tr(fieldOf(FieldId::Postal).dialogCaption), PostalCaptionRect);
    m_postal = new PostalTextBox(Postal.size, this);
    m_postal->setObjectName(QStringLiteral("PostalText"));
    m_postal->setGeometry(PostalTextRect);
    // Tab leaves the postal box instead of typing a tab character. Enter is handled through
    // eventFilter().
    m_postal->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_postal->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_postal->setTabChangesFocus(true);
    m_postal->setAccessibleName(accessibleCaption(m_postalCaption->text()));
    paintLightGrey(m_postal);
    // The view dialog makes the postal box read-only and shows the arrow cursor over its text
    // area.
    if (mode == Mode::View) {
        m_postal->setReadOnly(true);
        m_postal->viewport()->setCursor(Qt::ArrowCursor);
    }
    widenToText(m_postalCaption);
    m_postalCaption->setBuddy(m_postal);
    // The postal row stays hidden until layOut() finds ShowPostal non-zero.
    m_postalCaption->hide();
    m_postal->hide();
    m_postal->installEventFilter(this);

    // Row 0 is the template that addRow() copies. Its "Sample1" text is replaced by layOut()
    // before it is shown, and its text box is read-only only in the view dialog.
    m_dynamicCaptions.append(createCaption("DynamicCaption0", QStringLiteral("Sample1"), DynamicCaptionRect));
    m_dynamicTexts.append(createTextBox("DynamicText0", DynamicTextRect, mode == Mode::View));
    m_dynamicCaptions[0]->hide();
    m_dynamicTexts[0]->hide();
    // m_rowTops holds each row's top in twips, indexed by row number.
    m_rowTops.append(DynamicTextTop);
}

QLabel *PersonForm::createCaption(const char *name, const QString &text, const QRect &rect)
{
    auto *label = new QLabel(text, this);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(rect);
    return label;
}

QLineEdit *PersonForm::createTextBox(const char *name, const QRect &rect, bool readOnly)
{
    auto *box = new QLineEdit(this);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(rect);
    paintLightGrey(box);
    if (readOnly) {
        // Read-only boxes look like labels: no border, and the arrow instead of the text cursor.
        box->setReadOnly(true);
        box->setFrame(false);
        box->setCursor(Qt::ArrowCursor);
    }
    return box;
}

void PersonForm::addRow()
{
    // A copy of element 0, one step below the row above it. The step is counted in twips so
    // that rounding to pixels does not add up down the rows.
    const int n = m_rows;
    // This needs at least one row already. With m_rows = 1, the new row's top is 1800 + 350 = 2150
    // twips.
    const int top = m_rowTops[n - 1] + RowStep;
    QLabel *caption = createCaption(qPrintable(QStringLiteral("DynamicCaption%1").arg(n)), QString(),
                                    m_dynamicCaptions[0]->geometry());
    caption->move(caption->x(), Twips::toPixels(top));
    // New rows copy row 0's read-only state, so they follow the dialog's mode.
    const bool readOnly = m_dynamicTexts[0]->isReadOnly();
    QLineEdit *text = createTextBox(qPrintable(QStringLiteral("DynamicText%1").arg(n)),
                                    m_dynamicTexts[0]->geometry(), readOnly);
    text->move(text->x(), Twips::toPixels(top));
    m_dynamicCaptions.append(caption);
    m_dynamicTexts.append(text);
    m_rowTops.append(top);
}

void PersonForm::layOut()
{
    const BookHeader &header = m_book.Header;
    const PersonRecord &person = m_book.CurrentPerson;
    // The change and view dialogs always fill from CurrentPerson. The add dialog fills only when
    // m_offerTyped is set.
    const bool fill = m_mode != Mode::Add || m_offerTyped;

    if (fill) {
        m_lastName->setText(fieldText(person.LastName));
        m_firstName->setText(fieldText(person.FirstName));
    }
    if (header.ShowPostal != 0) {
        m_postalCaption->show();
        m_postal->show();
        if (fill)
            m_postal->setStoredText(fieldText(person.Postal));
    }

    m_rows = 0;
    int height = DesignClientHeight;
    QList<CaptionRow> fixedCaptions;
    QList<CaptionRow> userCaptions;
    // A field whose show flag is 0 takes no row, so shown fields close up in order.
    for (const PersonField *field : optionalFields()) {
        if (header.*field->show == 0)
            continue;
        // The first shown field uses row 0, which fits in the design height. Each later field
        // grows the window by RowStep before its row is made. With three shown fields, the height
        // is 2175 + 700 = 2875 twips and the rows stand at 1800, 2150 and 2500.
        if (m_rows > 0) {
            height += RowStep;
            setFixedSize(Twips::size(m_clientWidth, height));
            addRow();
        }
        QLabel *caption = m_dynamicCaptions[m_rows];
        QLineEdit *text = m_dynamicTexts[m_rows];
        // A user field's caption is read from the header up to its first zero character. Other
        // fields use their translated fixed caption.
        const QString shown = field->caption ? upToZero(header.*field->caption) : tr(field->dialogCaption);
        caption->setText(shown);
        widenToText(caption);
        // A long caption of the user's own may take the whole height of its row, down to the
        // next row's top, but never more.
        const CaptionRow row{caption, shown, Twips::toPixels(m_rowTops[m_rows] + RowStep) - caption->y()};
        (field->caption ? userCaptions : fixedCaptions).append(row);
        caption->setBuddy(text);
        const QString name = accessibleCaption(shown);
        // A caption that is empty once stripped, such as a blank user caption, gives a 1-based
        // name, for example "Field 2" for the second row.
        text->setAccessibleName(name.isEmpty() ? tr("Field %1").arg(m_rows + 1) : name);
        // A read-only row needs no guard. An editable one is limited to the field's stored width.
        if (!text->isReadOnly())
            StorableText::guard(text, field->width());
        caption->show();
        text->show();
        if (fill)
            text->setText(fieldText(person.*field->member));
        ++m_rows;
    }
    // Fixed captions are fitted one by one into their own row height.
    for (const CaptionRow &row : std::as_const(fixedCaptions))
        fitCaption(row.label, row.caption, row.height);
    // The user's captions share one size, so that no row looks louder than another.
    fitCaptions(userCaptions);

    // The tab order follows the rows from the top.
    QWidget *previous = m_firstName;
    // The tab order runs last name, first name, postal, then each shown row downwards.
    setTabOrder(m_lastName, m_firstName);
    setTabOrder(previous, m_postal);
    previous = m_postal;
    for (int n = 0; n < m_rows; ++n) {
        setTabOrder(previous, m_dynamicTexts[n]);
        previous = m_dynamicTexts[n];
    }
}

void PersonForm::assignInto(PersonRecord &person, bool clearHidden) const
{
    const BookHeader &header = m_book.Header;
    const QString last = m_lastName->text();
    const QString first = m_firstName->text();
    person.LastName = fixedWidth(last, LastName.size);
    person.FirstName = fixedWidth(first, FirstName.size);
    // The full name is built as "last, first", for example "Smith, Anna", then padded like the
    // names.
    person.FullName = fixedWidth(last + QStringLiteral(", ") + first, FullName.size);
    // A shown postal box writes its text. A hidden one is blanked only with clearHidden; otherwise
    // `person` keeps its value.
    if (header.ShowPostal != 0)
        person.Postal = fixedWidth(m_postal->storedText(), Postal.size);
    else if (clearHidden)
        person.Postal = fixedWidth(QString(), Postal.size);

    int row = 0;
    // `row` advances only for shown fields, which matches layOut(). This holds only while the
    // header's show flags are the same as when layOut() ran.
    for (const PersonField *field : optionalFields()) {
        if (header.*field->show != 0)
            person.*field->member = fixedWidth(m_dynamicTexts[row++]->text(), field->width());
        else if (clearHidden)
            person.*field->member = fixedWidth(QString(), field->width());
    }
}

QPushButton *PersonForm::createButton(const char *name, const QString &caption, const QRect &rect)
{
    auto *button = new QPushButton(caption, this);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(rect);
    return button;
}

void PersonForm::createOkButton(const QRect &rect)
{
    m_ok = createButton("OkButton", tr("&OK"), rect);
    m_ok->setDefault(true);
}

void PersonForm::createOkAndCancel()
{
    createOkButton(OkButtonRect);
    m_cancel = createButton("CancelButton", tr("&Cancel"), CancelButtonRect);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void PersonForm::endTabOrderWithButtons()
{
    // This uses the last shown row's box. With no rows shown, qMax keeps the index at 0, which is
    // the hidden row 0.
    QWidget *last = DynamicText(qMax(0, m_rows - 1));
    setTabOrder(last, m_ok);
    // The view dialog has no Cancel, so OK ends the order there.
    if (m_cancel)
        setTabOrder(m_ok, m_cancel);
}

bool PersonForm::eventFilter(QObject *watched, QEvent *event)
{
    // While the postal box has focus, OK stops being the default, so Enter starts a new line. OK
    // becomes the default again when focus leaves. The view dialog and a form without OK are left
    // alone.
    if (watched == m_postal && m_ok && m_mode != Mode::View) {
        if (event->type() == QEvent::FocusIn)
            m_ok->setDefault(false);
        else if (event->type() == QEvent::FocusOut)
            m_ok->setDefault(true);
    }
    // The event is never consumed here; it always goes on to QDialog.
    return QDialog::eventFilter(watched, event);
}
