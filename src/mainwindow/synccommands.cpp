// File › Synchronize: the book and an address book on a CardDAV server made the same.

#include "mainform.h"

#include "dialogs/syncaccountform.h"
#include "dialogs/syncconflictsform.h"
#include "exchange/bookexchange.h"
#include "mainwindow/sortedlistbox.h"
#include "mainwindow/syncsession.h"
#include "storage/bookmodule.h"
#include "sync/keyring.h"
#include "sync/syncconflicts.h"
#include "sync/syncreport.h"
#include "sync/syncstate.h"
#include "ui/messageboxes.h"
#include "ui/startupsettings.h"
#include "ui/windowplacement.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>

namespace {

// A summary box names this many persons of each kind; the rest are counted.
constexpr int SummaryLines = 10;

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

// The window has a check box where the tool has a flag.
SyncReport windowReport()
{
    return SyncReport(MainForm::tr("the check box \"Allow plain http to this server\" in File › Synchronize Settings"));
}

QString entryOf(const QString &user, const QUrl &url)
{
    return Keyring::entryName(user, url.host());
}

} // namespace

void MainForm::synchronizeClicked()
{
    if (!m_book.isOpen())
        return;
    if (m_sync->running()) {
        m_platform.messages.show(this, tr("A sync runs in the background; its result shows when it is done."),
                                 MessageBoxes::Plain, tr("Synchronize"));
        return;
    }
    SyncEngine::Options options;
    options.bookPath = m_book.BookPath;
    bool asked = false;
    if (!askSyncAccount(options, asked))
        return;
    SyncSummary summary;
    if (!runSync(options, summary, asked))
        return;
    rememberPassword(options, asked, summary);
    showSyncSummary(summary, false);
    scheduleBackgroundSync(false);
}

bool MainForm::askSyncAccount(SyncEngine::Options &options, bool &asked)
{
    const auto stored = SyncEngine::storedAccount(m_book.BookPath);
    if (stored) {
        options.user = stored->user;
        QString error;
        if (options.user.isEmpty() || Keyring::read(entryOf(options.user, stored->collection), options.password, error))
            return true;
        // No keyring, or nothing in it: the password is asked, and the user told why.
        SyncAccountForm form(stored->collection.toString(), stored->user, stored->insecureHttp, false, this);
        form.setNote(tr("The keyring holds no password for %1 (%2).").arg(entryOf(options.user, stored->collection), error));
        WindowPlacement::placeBeside(&form, dialogOwnerPosition());
        if (form.exec() != QDialog::Accepted)
            return false;
        options.password = form.password();
        asked = true;
        return true;
    }
    // The first time; what the user typed before comes back.
    const SyncSession::Typed &typed = m_sync->typed;
    SyncAccountForm form(typed.server, typed.user, typed.insecureHttp, true, this);
    form.setPassword(typed.password);
    WindowPlacement::placeBeside(&form, dialogOwnerPosition());
    const bool accepted = form.exec() == QDialog::Accepted;
    m_sync->typed = {form.serverText(), form.user(), form.password(), form.insecureHttp()};
    if (!accepted)
        return false;
    options.url = form.url();
    options.user = form.user();
    options.password = form.password();
    options.insecureHttp = form.insecureHttp();
    asked = true;
    return true;
}

bool MainForm::runSync(SyncEngine::Options &options, SyncSummary &summary, bool &asked)
{
    QProgressDialog progress(tr("Synchronizing..."), tr("Cancel"), 0, 0, this);
    progress.setObjectName(QStringLiteral("SyncProgress"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    std::atomic_bool cancel = false;
    connect(&progress, &QProgressDialog::canceled, &progress, [&cancel] { cancel = true; });
    for (;;) {
        SyncEngine engine(options);
        engine.setCancelFlag(&cancel);
        engine.setProgress([&progress](int done, int total, const QString &what) {
            progress.setLabelText(total > 0 ? tr("%1: %2 of %3").arg(what).arg(done).arg(total) : what);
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
            // A server that lost its cards must not empty the book at a press of Enter.
            if (!m_platform.messages.ask(this, question, tr("&Remove Them"), tr("&Keep Them"), tr("Synchronize"),
                                         MessageBoxes::Default::No))
                return false;
            options.allowMassRemoval = true;
            continue;
        }
        if (!summary.choices.isEmpty()) {
            progress.hide();
            const int chosen = chooseAddressBook(this, summary.choices);
            if (chosen < 0)
                return false;
            options.url = summary.choices.at(chosen).url;
            continue;
        }
        if (!summary.error || summary.error->kind != DavError::Login)
            break;
        // A changed password does not end syncing: it is asked again.
        progress.hide();
        const auto stored = SyncEngine::storedAccount(m_book.BookPath);
        const QUrl url = !options.url.isEmpty() ? options.url : stored ? stored->collection : QUrl();
        SyncAccountForm form(m_sync->typed.server.isEmpty() ? url.toString() : m_sync->typed.server, options.user,
                             options.insecureHttp || (stored && stored->insecureHttp), !stored.has_value(), this);
        form.setPassword(options.password);
        form.setNote(tr("The server refused the login of \"%1\". Give the password again.").arg(options.user));
        WindowPlacement::placeBeside(&form, dialogOwnerPosition());
        if (form.exec() != QDialog::Accepted)
            return false;
        if (!stored) {
            m_sync->typed = {form.serverText(), form.user(), form.password(), form.insecureHttp()};
            options.url = form.url();
            options.user = form.user();
            options.insecureHttp = form.insecureHttp();
        }
        options.password = form.password();
        asked = true;
        cancel = false;
    }
    progress.close();
    return true;
}

// The password goes into the keyring once the sync is over, before the summary: a keyring
// that asks the user something does not stand in the middle of the sync, nor cover the
// summary. Never in a settings file.
void MainForm::rememberPassword(const SyncEngine::Options &options, bool asked, SyncSummary &summary)
{
    if (summary.error && summary.error->kind == DavError::Login)
        return;
    if (!summary.error)
        m_sync->typed = {};
    if (!asked || options.user.isEmpty() || summary.error)
        return;
    const auto stored = SyncEngine::storedAccount(m_book.BookPath);
    const QUrl url = stored ? stored->collection : options.url;
    QString error;
    if (!Keyring::write(entryOf(options.user, url), options.password, error))
        summary.notes.append({SyncIssue::KeyringRefused, {}, error});
}

void MainForm::showSyncSummary(SyncSummary &summary, bool background)
{
    if (auto error = m_book.LoadHeader())
        report(*error);
    refreshList(qMax(0, m_list->selectedIndex()));
    const bool failed = summary.error && !summary.cancelled();
    const QString text = windowReport().text(summary, SummaryLines);
    const QList<BookExchange::HiddenField> hidden = BookExchange::hiddenFilled(m_book.Header, summary.intoBook);
    if (!background || failed || !summary.conflicts.isEmpty() || !hidden.isEmpty()) {
        if (hidden.isEmpty() || failed)
            m_platform.messages.show(this, text, failed ? MessageBoxes::Critical : MessageBoxes::Plain, tr("Synchronize"));
        else
            offerHiddenFields(text, hidden, tr("Synchronize"));
    }
    if (!summary.conflicts.isEmpty())
        settleConflicts(summary);
}

void MainForm::settleConflicts(const SyncSummary &summary)
{
    SyncConflictsForm form(summary.conflicts, summary.conflictsFile, this);
    WindowPlacement::placeBeside(&form, dialogOwnerPosition());
    if (form.exec() != QDialog::Accepted)
        return;
    const QList<QList<SyncConflicts::Member>> kept = form.keptMine();
    QStringList refused;
    for (qsizetype i = 0; i < kept.size(); ++i) {
        if (kept.at(i).isEmpty())
            continue;
        const SyncConflict &conflict = summary.conflicts.at(i);
        const QString why = SyncConflicts::keepMine(m_book, conflict.key, conflict.mine, kept.at(i));
        if (!why.isEmpty())
            refused.append(why);
    }
    if (auto error = m_book.LoadHeader())
        report(*error);
    refreshList(qMax(0, m_list->selectedIndex()));
    if (!refused.isEmpty())
        m_platform.messages.show(this, tr("Not kept:\n%1").arg(refused.join(QLatin1Char('\n'))), MessageBoxes::Critical,
                                 tr("Conflicts"));
}

void MainForm::scheduleBackgroundSync(bool now)
{
    const bool wanted = m_book.isOpen() && SyncEngine::storedAccount(m_book.BookPath)
                        && m_platform.settings.backgroundSync(m_book.BookPath);
    m_sync->schedule(wanted);
    if (wanted && now)
        startBackgroundSync();
}

void MainForm::startBackgroundSync()
{
    if (!m_book.isOpen() || m_sync->running())
        return;
    const auto stored = SyncEngine::storedAccount(m_book.BookPath);
    if (!stored)
        return;
    SyncEngine::Options options;
    options.bookPath = m_book.BookPath;
    options.user = stored->user;
    QString error;
    if (!options.user.isEmpty() && !Keyring::read(entryOf(options.user, stored->collection), options.password, error)) {
        // Nothing to ask in the background: F5 asks.
        m_synchronizeItem->setStatusTip(tr("Not synchronized in the background: the keyring holds no password (%1)").arg(error));
        m_synchronizeItem->setToolTip(m_synchronizeItem->statusTip());
        return;
    }
    m_synchronizeItem->setStatusTip(tr("Synchronizing in the background..."));
    m_synchronizeItem->setToolTip(m_synchronizeItem->statusTip());
    (void)m_sync->start(options);
}

void MainForm::backgroundSyncFinished(const SyncSummary &finished, const QString &bookPath)
{
    // Another book was opened meanwhile: this window shows that one, whose own sync at opening
    // had to wait for this one to end.
    if (bookPath != m_book.BookPath) {
        scheduleBackgroundSync(true);
        return;
    }
    // The list is not rebuilt under an open dialog: it shows the book the dialog works on.
    if (QApplication::activeModalWidget()) {
        QTimer::singleShot(200, this, [this, finished, bookPath] { backgroundSyncFinished(finished, bookPath); });
        return;
    }
    // The tool or another window syncs the book just now: this one waits for the next interval.
    if (finished.usage && finished.usage->reason == SyncIssue::SyncRunning) {
        m_synchronizeItem->setStatusTip(tr("Not synchronized in the background: another sync of the book is running"));
        m_synchronizeItem->setToolTip(m_synchronizeItem->statusTip());
        return;
    }
    SyncSummary summary = finished;
    const QString failure = summary.error ? windowReport().error(*summary.error) : QString();
    const QString when = QLocale().toString(m_sync->lastTime, QLocale::ShortFormat);
    QString result;
    if (summary.cancelled())
        result = tr("stopped; the next sync finishes it");
    else if (summary.error)
        result = failure;
    else
        result = tr("%1 in, %2 out").arg(summary.received + int(summary.removedHere.size())).arg(summary.sent + int(summary.removedThere.size()));
    m_synchronizeItem->setStatusTip(tr("Last synchronized %1: %2").arg(when, result));
    m_synchronizeItem->setToolTip(m_synchronizeItem->statusTip());
    // An error is told once, not at every interval.
    if (summary.error && !summary.cancelled()) {
        const bool told = failure == m_sync->lastError;
        m_sync->lastError = failure;
        if (told) {
            if (auto error = m_book.LoadHeader())
                report(*error);
            refreshList(qMax(0, m_list->selectedIndex()));
            return;
        }
    } else {
        m_sync->lastError.clear();
    }
    showSyncSummary(summary, true);
}
