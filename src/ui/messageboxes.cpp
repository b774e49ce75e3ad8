#include "messageboxes.h"

#include <QMessageBox>

void QtMessageBoxes::show(QWidget *parent, const QString &text, Style style, const QString &title)
{
    QMessageBox box(style == Critical ? QMessageBox::Critical : QMessageBox::NoIcon, title, text,
                    QMessageBox::Ok, parent);
    box.exec();
}
