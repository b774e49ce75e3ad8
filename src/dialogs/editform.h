#pragma once

#include "dialogs/personform.h"

class MessageBoxes;

// The add dialog: the user types a new person; OK appends it unless its key is taken.
class EditForm : public PersonForm
{
    Q_OBJECT

public:
    EditForm(BookModule &book, MessageBoxes &messages, QWidget *parent = nullptr);

private:
    void okClicked();

    MessageBoxes &m_messages;
};
