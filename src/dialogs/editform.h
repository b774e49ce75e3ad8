#pragma once

#include "dialogs/personform.h"

class MessageBoxes;

// The add dialog: the user types a new person; OK appends it unless its key is taken.
class EditForm : public PersonForm
{
    Q_OBJECT

public:
    // With `offerTyped`, the boxes hold CurrentPerson: what the user typed before another
    // program's change of the book kept it from being added.
    EditForm(BookModule &book, MessageBoxes &messages, QWidget *parent = nullptr, bool offerTyped = false);

    // OK wrote nothing because another program had changed the book; the user was told.
    [[nodiscard]] bool changedElsewhere() const { return m_changedElsewhere; }

    // The count is a signed 16-bit number; a book at its limit takes nobody more.
    [[nodiscard]] static QString bookFullMessage();

private:
    void okClicked();

    MessageBoxes &m_messages;
    bool m_changedElsewhere = false;
};
