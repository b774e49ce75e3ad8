#pragma once

#include "storage/fieldtable.h"

#include <QDialog>
#include <QList>

class QRadioButton;

// Person › Find Duplicates › Merge: the persons side by side, field by field, where they hold
// different values; the user chooses which to keep. A value one of them lacks comes from the
// other without asking; the names of the first in the list's order are proposed. Fields the
// book hides are not shown and keep the first value any of them holds.
class MergeForm : public QDialog
{
    Q_OBJECT

public:
    MergeForm(const QList<PersonRecord> &persons, const BookHeader &header, QWidget *parent = nullptr);

    // The one person the choices make.
    [[nodiscard]] PersonRecord merged() const;

private:
    struct Option {
        const PersonField *field;
        qsizetype holder;
        QRadioButton *button;
    };

    QList<PersonRecord> m_persons;
    QList<Option> m_options;
};
