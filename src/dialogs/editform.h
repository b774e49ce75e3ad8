#pragma once

#include "dialogs/personform.h"

class MessageBoxes;

// The add dialog: the user types a new person; OK appends it unless its key is taken.
class EditForm : public PersonForm
{
    Q_OBJECT

public:
    EditForm(BookModule &book, MessageBoxes &messages, QWidget *parent = nullptr);

    // The count is a signed 16-bit number; a book at its limit takes nobody more.
    [[nodiscard]] static QString bookFullMessage();

private:
    void okClicked();

    MessageBoxes &m_messages;
};
