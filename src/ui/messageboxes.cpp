/*
 * Shows message boxes and two-button questions modally through QMessageBox; the base class's ask
 * falls back to showing the text and answering no.
 */
#include "messageboxes.h"

#include <QMessageBox>
#include <QPushButton>

void QtMessageBoxes::show(QWidget *parent, const QString &text, Style style, const QString &title)
{
    // Only Critical gets an icon; Plain and Question both show none.
    QMessageBox box(style == Critical ? QMessageBox::Critical : QMessageBox::NoIcon, title, text,
                    QMessageBox::Ok, parent);
    box.exec();
}

bool MessageBoxes::ask(QWidget *parent, const QString &text, const QString &, const QString &, const QString &title,
                       Default)
{
    show(parent, text, Plain, title);
    return false;
}

bool QtMessageBoxes::ask(QWidget *parent, const QString &text, const QString &yes, const QString &no,
                         const QString &title, Default preferred)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    QPushButton *yesButton = box.addButton(yes, QMessageBox::AcceptRole);
    QPushButton *noButton = box.addButton(no, QMessageBox::RejectRole);
    // Escape and the close button press the escape button, so both answer no.
    box.setEscapeButton(noButton);
    box.setDefaultButton(preferred == Default::Yes ? yesButton : noButton);
    box.exec();
    // Any way out but the yes button, Escape included, returns false.
    return box.clickedButton() == yesButton;
}
