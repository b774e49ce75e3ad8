#include "filechooser.h"

#include <QFileDialog>

void QtFileChooser::prepare(QFileDialog &dialog, Purpose purpose)
{
    const bool isNew = purpose == Purpose::New;
    dialog.setWindowTitle(isNew ? QStringLiteral("New Tollimer") : QStringLiteral("Open Tollimer"));
    // Qt's own dialog matches the pattern without regard to case, so friends.tlm shows beside
    // FRIENDS.TLM; the desktop's native dialogs may not.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilter(Filter);
    dialog.setDefaultSuffix(DefaultSuffix);
    dialog.setAcceptMode(isNew ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(isNew ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
}

namespace {

QString choose(QWidget *parent, QtFileChooser::Purpose purpose)
{
    QFileDialog dialog(parent);
    QtFileChooser::prepare(dialog, purpose);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace

QString QtFileChooser::chooseNewBook(QWidget *parent)
{
    return choose(parent, Purpose::New);
}

QString QtFileChooser::chooseBookToOpen(QWidget *parent)
{
    return choose(parent, Purpose::Open);
}
