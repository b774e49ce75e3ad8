#include "editform.h"

#include "storage/bookmodule.h"
#include "ui/messageboxes.h"
#include "ui/twips.h"

#include <QLineEdit>
#include <QPushButton>

namespace {

// The design, in twips.
constexpr int ClientWidth = 5760;
const QRect OkButtonRect = twips(4440, 120, 1215, 495);
const QRect CancelButtonRect = twips(4440, 720, 1215, 495);

} // namespace

EditForm::EditForm(BookModule &book, MessageBoxes &messages, QWidget *parent)
    : PersonForm(book, Mode::Add, QStringLiteral("Edit Person"), ClientWidth, parent)
    , m_messages(messages)
{
    setObjectName(QStringLiteral("EditForm"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    m_okButton = new QPushButton(QStringLiteral("&OK"), this);
    m_okButton->setObjectName(QStringLiteral("OkButton"));
    m_okButton->setGeometry(OkButtonRect);
    m_cancelButton = new QPushButton(QStringLiteral("&Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("CancelButton"));
    m_cancelButton->setGeometry(CancelButtonRect);
    setOkButton(m_okButton);
    connect(m_okButton, &QPushButton::clicked, this, &EditForm::okClicked);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    layOut();
    setTabOrder(DynamicText(rowCount() > 0 ? rowCount() - 1 : 0), m_okButton);
    setTabOrder(m_okButton, m_cancelButton);
    LastNameText()->setFocus();
}

void EditForm::okClicked()
{
    // Fields the book hides start blank, so no other person's values reach the new slot.
    PersonRecord &person = m_book.CurrentPerson;
    assignInto(person, true);

    const BookOutcome outcome = m_book.AddPerson(person);
    switch (outcome.kind) {
    case BookOutcome::Done:
        break;
    case BookOutcome::Duplicate:
        m_messages.show(this, QStringLiteral("You cannot have duplicate entries in the Tollimer!"),
                        MessageBoxes::Critical, QStringLiteral("Sorry"));
        break;
    case BookOutcome::Full:
        m_messages.show(this,
                        QStringLiteral("This book is full: it already holds %1 persons, the most "
                                       "a book can hold. Nothing was added.")
                            .arg(BookFormat::MaxPersons),
                        MessageBoxes::Critical);
        break;
    case BookOutcome::NotFound:
    case BookOutcome::Failed:
        m_messages.show(this, outcome.error.message, MessageBoxes::Critical);
        break;
    }
    accept();
}
