#pragma once

#include <QString>

class QDialog;
class QVBoxLayout;
class QWidget;

// The windows where the user chooses between values, a group of buttons per field (conflicts,
// merge): the groups scroll when they are many, with OK and Cancel below them.
namespace ChoiceList {

// Puts `inner` (the groups, with `rows` their layout) into a scroll area named `scrollName` at
// the end of `layout`, and OK and Cancel below it.
void finish(QDialog *dialog, QVBoxLayout *layout, QWidget *inner, QVBoxLayout *rows, const QString &scrollName);

} // namespace ChoiceList
