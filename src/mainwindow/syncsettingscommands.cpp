// File › Synchronize Settings: the book's account, checked, changed or forgotten.

#include "mainform.h"

#include "dialogs/syncsettingsform.h"
#include "mainwindow/syncsession.h"
#include "storage/bookmodule.h"
#include "sync/keyring.h"
#include "sync/syncstate.h"
#include "ui/messageboxes.h"
#include "ui/startupsettings.h"
#include "ui/windowplacement.h"

#include <QAction>
#include <QDir>
#include <QFile>

// Fills the form from the stored account and its keyring password, or else from what the user
// typed before for an account not yet stored. A keyring read that fails is ignored, and the form
// opens without the password.
void MainForm::syncSettingsClicked()
{
    if (!m_book.isOpen())
        return;
    const auto stored = SyncEngine::storedAccount(m_book.BookPath);
    SyncSettingsForm::Values values;
    if (stored) {
        values.server = stored->collection.toString();
        values.user = stored->user;
        values.collection = stored->collection;
        values.insecureHttp = stored->insecureHttp;
        QString error;
        (void)Keyring::read(Keyring::entryName(stored->user, stored->collection.host()), values.password, error);
    } else {
        values.server = m_sync->typed.server;
        values.user = m_sync->typed.user;
        values.password = m_sync->typed.password;
        values.insecureHttp = m_sync->typed.insecureHttp;
    }
    values.background = m_platform.settings.backgroundSync(m_book.BookPath);
    values.status = syncStatusText();
    SyncSettingsForm form(values, stored.has_value(), this);
    WindowPlacement::placeBeside(&form, dialogOwnerPosition());
    // Kept while the form is open so that showSyncStatus can update the status it shows; it is
    // cleared before the form goes out of scope.
    m_syncSettingsForm = &form;
    const int result = form.exec();
    m_syncSettingsForm = nullptr;
    // A sync still running in the background is stopped for what the user chose; the next
    // sync finishes what it left.
    if (result != QDialog::Rejected)
        m_sync->stop();
    // Disconnect forgets only a stored account; without one, the typed values are kept below and
    // the method returns because the result is not Accepted.
    if (result == SyncSettingsForm::Disconnect && stored) {
        disconnectSync(*stored);
        return;
    }
    // Kept on every closing, Rejected included, so the next opening shows what the user typed.
    if (!stored)
        m_sync->typed = {form.url().toString(), form.user(), form.password(), form.insecureHttp()};
    if (result != QDialog::Accepted)
        return;
    m_platform.settings.storeBackgroundSync(m_book.BookPath, form.background());
    // The account is kept by synchronizing with it: the state names it once the server took it.
    SyncEngine::Options options;
    options.bookPath = m_book.BookPath;
    options.url = form.url();
    options.user = form.user();
    options.password = form.password();
    options.insecureHttp = form.insecureHttp();
    bool asked = true;
    SyncSummary summary;
    // The password is remembered and the summary shown only for a sync that ran.
    if (runSync(options, summary, asked)) {
        rememberPassword(options, asked, summary);
        showSyncSummary(summary, false);
    }
    // stop above also stopped the interval timer; this re-arms it from the stored setting without
    // starting a sync now.
    scheduleBackgroundSync(false);
}

void MainForm::disconnectSync(const SyncEngine::StoredAccount &account)
{
    if (!m_platform.messages.ask(this, tr("Forget this book's account on %1 and what its syncs remember? The book and "
                                          "the address book on the server stay as they are; a later sync pairs them "
                                          "again by name.").arg(account.collection.host()),
                                 tr("&Disconnect"), tr("Cancel"), tr("Synchronize Settings"),
                                 MessageBoxes::Default::No))
        return;
    // The interval stops first so that no background sync starts while the account is being
    // forgotten.
    m_sync->schedule(false);
    const QString path = SyncFiles::statePath(m_book.BookPath);
    QFile state(path);
    // A state file that is missing is not an error. When removing it fails, the keyring entry is
    // left as it is.
    if (state.exists() && !state.remove()) {
        report({tr("Could not remove \"%1\":\n%2").arg(QDir::toNativeSeparators(path), state.errorString())});
        return;
    }
    QString error;
    // An empty user has no keyring entry to remove. A keyring failure only warns, because the
    // state is already gone.
    if (!account.user.isEmpty() && !Keyring::remove(Keyring::entryName(account.user, account.collection.host()), error))
        m_platform.messages.show(this, tr("The keyring could not be asked to forget the password (%1); where it holds "
                                          "one for %2, remove it there.").arg(error, Keyring::entryName(account.user, account.collection.host())),
                                 MessageBoxes::Plain, tr("Synchronize Settings"));
    // With lastTime and lastBook cleared, the status falls back to the state file's time, which no
    // longer exists.
    m_sync->lastError.clear();
    m_sync->lastTime = {};
    m_sync->lastBook.clear();
    showSyncStatus();
}
