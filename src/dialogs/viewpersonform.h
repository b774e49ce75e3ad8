#pragma once

#include "dialogs/personform.h"

// Shows the person in CurrentPerson, read-only. OK, Enter and Escape close it.
class ViewPersonForm : public PersonForm
{
    Q_OBJECT

public:
    explicit ViewPersonForm(BookModule &book, QWidget *parent = nullptr);
};
