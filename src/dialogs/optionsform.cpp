#include "optionsform.h"

#include "dialogs/storabletext.h"
#include "storage/bookmodule.h"
#include "ui/icons.h"
#include "ui/messageboxes.h"
#include "ui/twips.h"
#include "ui/windowplacement.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace {

// The design, in twips, in tab order.
constexpr int ClientWidth = 4200;
constexpr int ClientHeight = 3870;
const QRect PostalRect = twips(120, 120, 2415, 255);
const QRect TelephoneRect = twips(120, 360, 2415, 495);
const QRect EmailRect = twips(120, 840, 2415, 375);
const QRect UserDef1Rect = twips(120, 1320, 2415, 375);
const QRect Caption1Rect = twips(120, 1800, 2415, 285);
const QRect UserDef2Rect = twips(120, 2160, 2415, 375);
const QRect Caption2Rect = twips(120, 2640, 2415, 285);
const QRect UserDef3Rect = twips(120, 3000, 2415, 375);
const QRect Caption3Rect = twips(120, 3480, 2415, 285);
const QRect OkButtonRect = twips(2760, 120, 1335, 495);
const QRect CancelButtonRect = twips(2760, 720, 1335, 495);

// Only spaces: every other character of a caption is the user's and stays.
QString withoutPadding(QString caption)
{
    while (caption.endsWith(QLatin1Char(' ')))
        caption.chop(1);
    return caption;
}

// A caption as its box shows it: as stored, up to a zero character if there is one, without
// the spaces that pad it to its width, so that a click into the box puts the caret after the
// caption, not after 60 spaces. Spaces before it are the user's and stay.
QString shownCaption(const QString &stored)
{
    return withoutPadding(upToZero(stored));
}

// A caption that holds only zero characters: the book file's header was never given one.
bool neverAssigned(const QString &stored)
{
    return std::all_of(stored.begin(), stored.end(), [](QChar c) { return c.unicode() == 0; });
}

} // namespace

OptionsForm::OptionsForm(BookModule &book, MessageBoxes &messages, QPoint ownerTwips,
                         QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , m_book(book)
    , m_messages(messages)
{
    setObjectName(QStringLiteral("OptionsForm"));
    setWindowTitle(tr("Tollimer Options"));
    setWindowIcon(Icons::options());
    setFixedSize(Twips::size(ClientWidth, ClientHeight));

    auto checkBox = [this](const char *name, const QString &caption, const QRect &rect) {
        auto *box = new QCheckBox(caption, this);
        box->setObjectName(QLatin1String(name));
        box->setGeometry(rect);
        return box;
    };
    auto captionBox = [this](const char *name, int field, const QRect &rect) {
        auto *box = new QLineEdit(this);
        box->setObjectName(QLatin1String(name));
        box->setGeometry(rect);
        // No label stands beside these boxes; name them for screen readers.
        box->setAccessibleName(tr("Caption of user defined field #%1").arg(field));
        // The box shows the caption without its padding, so it holds what the header can.
        StorableText::guard(box, BookFormat::CaptionWidth);
        return box;
    };
    auto button = [this](const char *name, const QString &caption, const QRect &rect) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(rect);
        return b;
    };

    m_postal = checkBox("PostalCheckBox", tr("Show &Postal Address Field"), PostalRect);
    m_telephone = checkBox("TelephoneCheckBox", tr("Show &Telephone Field"), TelephoneRect);
    m_email = checkBox("EmailCheckbox", tr("Show &EMail Address Field"), EmailRect);
    m_user1 = checkBox("UserDef1Checkbox", tr("Show User Defined Field #&1"), UserDef1Rect);
    m_caption1 = captionBox("UserDef1Text", 1, Caption1Rect);
    m_user2 = checkBox("UserDef2CheckBox", tr("Show User Defined Field #&2"), UserDef2Rect);
    m_caption2 = captionBox("UserDef2Text", 2, Caption2Rect);
    m_user3 = checkBox("UserDef3Checkbox", tr("Show User Defined Field #&3"), UserDef3Rect);
    m_caption3 = captionBox("UserDef3Text", 3, Caption3Rect);
    m_okButton = button("OkButton", tr("&OK"), OkButtonRect);
    m_cancelButton = button("CancelButton", tr("&Cancel"), CancelButtonRect);
    m_okButton->setDefault(true);
    connect(m_okButton, &QPushButton::clicked, this, &OptionsForm::okClicked);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    const QList<QWidget *> order = {m_postal, m_telephone, m_email, m_user1, m_caption1, m_user2,
                                    m_caption2, m_user3, m_caption3, m_okButton, m_cancelButton};
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    // Load: place, then fill from the header. Any flag but 0 shows its field, so it is checked.
    WindowPlacement::placeBeside(this, ownerTwips);
    const BookHeader &header = m_book.Header;
    m_postal->setChecked(header.ShowPostal != 0);
    m_email->setChecked(header.ShowEmail != 0);
    m_telephone->setChecked(header.ShowTelephone != 0);
    m_user1->setChecked(header.ShowUserDef1 != 0);
    m_user2->setChecked(header.ShowUserDef2 != 0);
    m_user3->setChecked(header.ShowUserDef3 != 0);
    for (auto [box, caption] : {std::pair{m_caption1, &header.UserDef1Caption},
                                {m_caption2, &header.UserDef2Caption},
                                {m_caption3, &header.UserDef3Caption}}) {
        box->setText(shownCaption(*caption));
        box->setCursorPosition(0);
    }
    m_postal->setFocus();
}

void OptionsForm::okClicked()
{
    BookHeader chosen = m_book.Header;
    chosen.ShowPostal = m_postal->isChecked() ? 1 : 0;
    chosen.ShowEmail = m_email->isChecked() ? 1 : 0;
    chosen.ShowTelephone = m_telephone->isChecked() ? 1 : 0;
    chosen.ShowUserDef1 = m_user1->isChecked() ? 1 : 0;
    chosen.ShowUserDef2 = m_user2->isChecked() ? 1 : 0;
    chosen.ShowUserDef3 = m_user3->isChecked() ? 1 : 0;
    // What the box holds, padded again as stored. A caption left as it was keeps the bytes it
    // was read from, a zero and what follows it among them; one never assigned (zeros only)
    // is stored as the box shows it, in spaces.
    for (auto [box, caption] : {std::pair{m_caption1, &BookHeader::UserDef1Caption},
                                {m_caption2, &BookHeader::UserDef2Caption},
                                {m_caption3, &BookHeader::UserDef3Caption}}) {
        const QString &stored = m_book.Header.*caption;
        if (box->text() != shownCaption(stored) || neverAssigned(stored))
            chosen.*caption = fixedWidth(box->text(), BookFormat::CaptionWidth);
    }
    // The header takes the choices only once they are in the file.
    const BookOutcome outcome = m_book.SaveHeader(chosen);
    m_changedElsewhere = outcome.kind == BookOutcome::Changed;
    m_saved = outcome.kind == BookOutcome::Done;
    if (outcome.kind != BookOutcome::Done)
        m_messages.show(this, outcome.error.message, MessageBoxes::Critical);
    accept();
}
