// File › Synchronize: the book and an address book on a CardDAV server made the same.

#include "mainform.h"

#include "dialogs/syncaccountform.h"
#include "storage/bookmodule.h"
#include "sync/keyring.h"
#include "sync/syncengine.h"
#include "ui/messageboxes.h"
#include "ui/windowplacement.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>

#include <atomic>

namespace {

// The address book to synchronize with, of those the server offers; -1 when none is chosen.
int chooseAddressBook(QWidget *parent, const QList<AddressBook> &books)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("AddressBookForm"));
    dialog.setWindowTitle(MainForm::tr("Synchronize"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *label = new QLabel(MainForm::tr("&Address books on the server:"), &dialog);
    auto *list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("AddressBookList"));
    list->setAccessibleName(MainForm::tr("Address books on the server"));
    label->setBuddy(list);
    for (const AddressBook &book : books)
        list->addItem(book.name.isEmpty() ? book.url.toString() : QStringLiteral("%1 (%2)").arg(book.name, book.url.path()));
    list->setCurrentRow(0);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OkButton"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("CancelButton"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemActivated, &dialog, &QDialog::accept);
    layout->addWidget(label);
    layout->addWidget(list);
    layout->addWidget(buttons);
    return dialog.exec() == QDialog::Accepted ? list->currentRow() : -1;
}

} // namespace

void MainForm::synchronizeClicked()
{
    if (!m_book.isOpen())
        return;
    SyncEngine::Options options;
    options.bookPath = m_book.BookPath;
    const auto stored = SyncEngine::storedAccount(m_book.BookPath);
    bool asked = false;
    if (stored) {
        options.user = stored->user;
        QString error;
        if (!options.user.isEmpty()
            && !Keyring::read(Keyring::entryName(options.user, stored->collection.host()), options.password, error)) {
            // No keyring, or nothing in it: the password is asked each time.
            SyncAccountForm form(stored->collection.toString(), stored->user, stored->insecureHttp, false, this);
            WindowPlacement::placeBeside(&form, dialogOwnerPosition());
            if (form.exec() != QDialog::Accepted)
                return;
            options.password = form.password();
            asked = true;
        }
    } else {
        SyncAccountForm form(QString(), QString(), false, true, this);
        WindowPlacement::placeBeside(&form, dialogOwnerPosition());
        if (form.exec() != QDialog::Accepted)
            return;
        options.url = form.url();
        options.user = form.user();
        options.password = form.password();
        options.insecureHttp = form.insecureHttp();
        asked = true;
    }

    QProgressDialog progress(tr("Synchronizing..."), tr("Cancel"), 0, 0, this);
    progress.setObjectName(QStringLiteral("SyncProgress"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    std::atomic_bool cancel = false;
    connect(&progress, &QProgressDialog::canceled, &progress, [&cancel] { cancel = true; });
    SyncSummary summary;
    for (;;) {
        SyncEngine engine(options);
        engine.setCancelFlag(&cancel);
        engine.setProgress([&progress](int done, int total, const QString &what) {
            progress.setLabelText(what);
            progress.setMaximum(total);
            progress.setValue(done);
        });
        progress.show();
        summary = engine.run();
        if (summary.massRemoval > 0) {
            // The server may have lost its cards: the user says whether they really went.
            progress.hide();
            const QString question = tr("The server no longer has %1 of the %2 persons this book synchronized with it. It may "
                                        "have lost them.\n\nRemove them from this book too?")
                                         .arg(summary.massRemoval).arg(summary.synchronizedBefore);
            if (!m_platform.messages.ask(this, question, tr("&Remove Them"), tr("&Keep Them"), tr("Synchronize")))
                return;
            options.allowMassRemoval = true;
            continue;
        }
        if (summary.choices.isEmpty())
            break;
        progress.hide();
        const int chosen = chooseAddressBook(this, summary.choices);
        if (chosen < 0)
            return;
        options.url = summary.choices.at(chosen).url;
    }
    progress.close();
    // The password is kept in the keyring once the server took it; never in a settings file.
    if (asked && !options.user.isEmpty() && !summary.error) {
        QString error;
        const QUrl url = options.url.isEmpty() && stored ? stored->collection : options.url;
        (void)Keyring::write(Keyring::entryName(options.user, url.host()), options.password, error);
    }
    if (auto error = m_book.LoadHeader())
        report(*error);
    refreshList(0);
    const bool failed = summary.exitStatus() == 2;
    m_platform.messages.show(this, summary.text(), failed ? MessageBoxes::Critical : MessageBoxes::Plain, tr("Synchronize"));
}
