/*
 * Finishes a choice dialog: the groups go into a scroll area, with OK and Cancel below, wired to
 * accept and reject.
 */
#include "choicelist.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ChoiceList {

void finish(QDialog *dialog, QVBoxLayout *layout, QWidget *inner, QVBoxLayout *rows, const QString &scrollName)
{
    // The trailing stretch keeps the groups at the top when the area is taller than they are.
    rows->addStretch();
    auto *scroll = new QScrollArea(dialog);
    scroll->setObjectName(scrollName);
    scroll->setWidget(inner);
    scroll->setWidgetResizable(true);
    // The minimum width is the groups' own width plus 24 pixels. The minimum height is their own
    // height plus 4, but never more than 24 lines of the dialog's font; past that the groups
    // scroll.
    scroll->setMinimumWidth(inner->sizeHint().width() + 24);
    scroll->setMinimumHeight(qMin(inner->sizeHint().height() + 4, dialog->fontMetrics().height() * 24));
    layout->addWidget(scroll);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OkButton"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("CancelButton"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
}

} // namespace ChoiceList
