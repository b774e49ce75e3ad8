/*
 * Implements the add dialog on PersonForm in Add mode. OK fills CurrentPerson from the boxes and
 * asks the book to AddPerson, showing a message for each failure. Every outcome ends in accept(),
 * and only Changed sets changedElsewhere. The window has a title bar but no close button.
 */
#include "editform.h"

#include "storage/bookmodule.h"
#include "ui/messageboxes.h"
#include "ui/twips.h"

#include <QLineEdit>
#include <QPushButton>

namespace {

// The design's width, in twips.
constexpr int ClientWidth = 5760;

} // namespace

EditForm::EditForm(BookModule &book, MessageBoxes &messages, QWidget *parent, bool offerTyped)
    : PersonForm(book, Mode::Add, tr("Edit Person"), ClientWidth, parent)
    , m_messages(messages)
{
    m_offerTyped = offerTyped;
    setObjectName(QStringLiteral("EditForm"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    createOkAndCancel();
    connect(OkButton(), &QPushButton::clicked, this, &EditForm::okClicked);

    layOut();
    endTabOrderWithButtons();
    LastNameText()->setFocus();
}

// Names BookFormat::MaxPersons in the message, so the text always shows the same limit the book
// keeps.
QString EditForm::bookFullMessage()
{
    return tr("This book is full: it already holds %1 persons, the most a book can "
              "hold. Nothing was added.")
        .arg(BookFormat::MaxPersons);
}

void EditForm::okClicked()
{
    // Fields the book hides start blank, so no other person's values reach the new slot.
    PersonRecord &person = m_book.CurrentPerson;
    // person refers to CurrentPerson itself, so the typed values stay there whatever AddPerson
    // answers; a later dialog opened with offerTyped shows them again.
    assignInto(person, true);

    const BookOutcome outcome = m_book.AddPerson(person);
    switch (outcome.kind) {
    case BookOutcome::Done:
        break;
    case BookOutcome::Duplicate:
        m_messages.show(this, tr("You cannot have duplicate entries in the Tollimer!"),
                        MessageBoxes::Critical, tr("Sorry"));
        break;
    case BookOutcome::Full:
        // Full gets the same message bookFullMessage() gives, not the book's error text.
        m_messages.show(this, bookFullMessage(), MessageBoxes::Critical);
        break;
    case BookOutcome::Changed:
        m_changedElsewhere = true;
        m_messages.show(this, outcome.error.message, MessageBoxes::Critical);
        break;
    case BookOutcome::NotFound:
    case BookOutcome::Failed:
        m_messages.show(this, outcome.error.message, MessageBoxes::Critical);
        break;
    }
    // Reached on every outcome, so the caller learns of a change by another program from
    // changedElsewhere(), not from the dialog's result.
    accept();
}
