/*
 * Implements the edit dialog on PersonForm in Change mode. The constructor takes `stored`, the
 * record as it was read, to compare the slot against; by default this is the book's CurrentPerson.
 * okClicked rebuilds the record from the boxes and keeps the stored names whenever the key would
 * change. It then asks the book to UpdatePerson against that snapshot. Every outcome ends in
 * accept(), so the caller reads changedElsewhere() and edited() to learn whether another program's
 * change blocked the write; offerAgain lays those edits over the book's current record.
 */
#include "changeform.h"

#include "storage/bookmodule.h"
#include "ui/messageboxes.h"
#include "ui/twips.h"

#include <QLineEdit>
#include "dialogs/storabletext.h"
#include <QPushButton>

namespace {

// The design's width, in twips.
constexpr int ClientWidth = 5775;

} // namespace

// Delegates with CurrentPerson as it is when the dialog opens, so that copy becomes the snapshot
// the write is checked against.
ChangeForm::ChangeForm(BookModule &book, MessageBoxes &messages, QWidget *parent)
    : ChangeForm(book, messages, book.CurrentPerson, parent)
{
}

ChangeForm::ChangeForm(BookModule &book, MessageBoxes &messages, const PersonRecord &stored, QWidget *parent)
    : PersonForm(book, Mode::Change, tr("Edit Person"), ClientWidth, parent)
    , m_messages(messages)
    , m_stored(stored)
{
    setObjectName(QStringLiteral("ChangeForm"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    createOkAndCancel();
    connect(OkButton(), &QPushButton::clicked, this, &ChangeForm::okClicked);

    layOut();
    endTabOrderWithButtons();

    // The names cannot change here, so the focus starts in the first box that can.
    if (!PostalText()->isHidden())
        PostalText()->setFocus();
    else if (rowCount() > 0)
        DynamicText(0)->setFocus();
    else
        OkButton()->setFocus();
}

void ChangeForm::okClicked()
{
    const PersonRecord &found = m_book.CurrentPerson;
    const QString key = found.key();
    // A copy of the found record: any field assignInto leaves alone keeps its stored value.
    PersonRecord edited = found;
    assignInto(edited, false);
    // Names rebuilt from the boxes can differ from the stored key (a name cut to its field,
    // spaces at a name's inner end); the key never changes here, so the stored names stay.
    if (edited.key() != key) {
        edited.FullName = found.FullName;
        edited.LastName = found.LastName;
        edited.FirstName = found.FirstName;
    }

    // m_stored is the snapshot taken when the dialog opened, not the current CurrentPerson, so a
    // change made by another program in between is noticed.
    const BookOutcome outcome = m_book.UpdatePerson(key, edited, &m_stored);
    switch (outcome.kind) {
    case BookOutcome::Done:
        // Only on Done does CurrentPerson take the edited values; on every other outcome it keeps
        // the record as it was.
        m_book.CurrentPerson = edited;
        break;
    case BookOutcome::Changed:
        // Only a Changed outcome that names a key sets changedElsewhere and keeps the edits in
        // m_edited for the caller; one without a key just shows the error.
        if (!outcome.key.isEmpty()) {
            m_changedElsewhere = true;
            m_edited = edited;
            m_messages.show(this,
                            tr("%1\nYour changes are offered again over the person as the book now "
                               "holds it; OK writes them, Cancel keeps the book's.")
                                .arg(outcome.error.message),
                            MessageBoxes::Critical);
            break;
        }
        m_messages.show(this, outcome.error.message, MessageBoxes::Critical);
        break;
    case BookOutcome::NotFound:
        m_messages.show(this,
                        tr("\"%1\" is no longer in the book; another program may have "
                           "changed it. Nothing was written.")
                            .arg(key),
                        MessageBoxes::Critical);
        break;
    case BookOutcome::Duplicate:
    case BookOutcome::Full:
    case BookOutcome::Failed:
        m_messages.show(this, outcome.error.message, MessageBoxes::Critical);
        break;
    }
    // Reached on every outcome, failures included, so the dialog's result says nothing about
    // whether the write happened.
    accept();
}

// Walks personFields() through member pointers. For example, with a field shown as "1", edited to
// "2" and now "3" in the book, the result holds "2". Had the user left it at "1", the result would
// take "3".
PersonRecord ChangeForm::offerAgain(const PersonRecord &shown, const PersonRecord &edited, const PersonRecord &current)
{
    PersonRecord offered = current;
    for (const PersonField &field : personFields()) {
        if (edited.*field.member != shown.*field.member)
            offered.*field.member = edited.*field.member;
    }
    return offered;
}
