#pragma once

#include "dialogs/personform.h"

class MessageBoxes;

// The edit dialog: every field of the person in CurrentPerson but the names can be changed;
// OK writes the record back into the slot it came from.
class ChangeForm : public PersonForm
{
    Q_OBJECT

public:
    ChangeForm(BookModule &book, MessageBoxes &messages, QWidget *parent = nullptr);

private:
    void okClicked();

    MessageBoxes &m_messages;
};
