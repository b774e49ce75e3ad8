#pragma once

#include "dialogs/personform.h"
#include "storage/bookrecords.h"

class MessageBoxes;

// The edit dialog: every field of the person in CurrentPerson but the names can be changed;
// OK writes the record back into the slot it came from, provided the slot still holds the
// record the values were read from (`stored`, CurrentPerson unless given).
class ChangeForm : public PersonForm
{
    Q_OBJECT

public:
    ChangeForm(BookModule &book, MessageBoxes &messages, QWidget *parent = nullptr);
    ChangeForm(BookModule &book, MessageBoxes &messages, const PersonRecord &stored, QWidget *parent = nullptr);

    // OK found the person changed by another program: nothing was written, and edited() holds
    // what the user entered.
    [[nodiscard]] bool changedElsewhere() const { return m_changedElsewhere; }
    [[nodiscard]] const PersonRecord &edited() const { return m_edited; }

    // The user's edits over another program's: each field the user changed from `shown` takes
    // the user's value, every other field what the book holds now in `current`.
    [[nodiscard]] static PersonRecord offerAgain(const PersonRecord &shown, const PersonRecord &edited,
                                                 const PersonRecord &current);

private:
    void okClicked();

    MessageBoxes &m_messages;
    PersonRecord m_stored;
    PersonRecord m_edited;
    bool m_changedElsewhere = false;
};
