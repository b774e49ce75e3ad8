#include "viewpersonform.h"

#include "ui/twips.h"

#include <QLineEdit>
#include <QPushButton>

namespace {

// The design, in twips.
constexpr int ClientWidth = 5385;
const QRect OkButtonRect = twips(4200, 120, 1095, 495);

} // namespace

ViewPersonForm::ViewPersonForm(BookModule &book, QWidget *parent)
    : PersonForm(book, Mode::View, tr("View Person"), ClientWidth, parent)
{
    setObjectName(QStringLiteral("ViewPersonForm"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    createOkButton(OkButtonRect);
    // OK is the cancel button too: Escape lands in reject(), which closes the same way.
    connect(OkButton(), &QPushButton::clicked, this, &QDialog::accept);

    layOut();
    // The read-only boxes stay in the tab order so that a screen reader can reach them.
    endTabOrderWithButtons();
    OkButton()->setFocus();
}
