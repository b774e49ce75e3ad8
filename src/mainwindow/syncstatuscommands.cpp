// The sync in the background, and where syncs stand: told in words on the Synchronize item and
// in Synchronize Settings, and a background sync's failure told once without a modal box.

#include "mainform.h"

#include "dialogs/syncsettingsform.h"
#include "mainwindow/sortedlistbox.h"
#include "mainwindow/syncsession.h"
#include "storage/bookmodule.h"
#include "sync/keyring.h"
#include "sync/syncreport.h"
#include "sync/syncstate.h"
#include "ui/startupsettings.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTimer>

namespace {

// A time as the status says it: the time alone today, else date and time.
QString shortWhen(const QDateTime &when)
{
    const QLocale locale;
    return when.date() == QDate::currentDate() ? locale.toString(when.time(), QLocale::ShortFormat)
                                               : locale.toString(when, QLocale::ShortFormat);
}

// A sync's result in a few words for the status.
QString resultWords(const SyncSummary &summary)
{
    if (summary.cancelled())
        return MainForm::tr("stopped; the next sync finishes it");
    if (summary.error)
        return MainForm::syncErrorText(*summary.error);
    if (summary.usage)
        return SyncReport::issue(*summary.usage);
    if (summary.massRemoval > 0 || summary.massRemovalThere > 0)
        return MainForm::tr("stopped before removing most of the persons; nothing changed, and F5 asks what to do");
    if (!summary.choices.isEmpty())
        return MainForm::tr("the server offers several address books; F5 asks which one");
    QString words = MainForm::tr("%1 in, %2 out")
                        .arg(summary.received + int(summary.removedHere.size()))
                        .arg(summary.sent + int(summary.removedThere.size()));
    if (!summary.conflicts.isEmpty())
        words += MainForm::tr(", conflicts: %1").arg(summary.conflicts.size());
    return words;
}

// What a failure of the sync in the background means for the user, and what to do.
QString noticeText(const DavError &error)
{
    const int minutes = SyncSession::IntervalMs / 60000;
    const QString what = MainForm::syncErrorText(error);
    switch (error.kind) {
    case DavError::Login:
        return MainForm::tr("The sync in the background was refused: %1\n\nThe book works as usual. Press F5 to "
                            "synchronize and give the password again.").arg(what);
    case DavError::Certificate:
    case DavError::Refused:
        return MainForm::tr("The sync in the background did not run: %1\n\nThe book works as usual; the sync tries again "
                            "in %2 minutes. Check the server's address in File › Synchronize Settings.").arg(what).arg(minutes);
    case DavError::Unreachable:
    case DavError::Cancelled:
        break;
    }
    return MainForm::tr("The sync in the background could not reach the server: %1\n\nThe server did not answer; the "
                        "book works as usual, and the sync tries again in %2 minutes. To try now, press F5; where the "
                        "server has moved, give its address in File › Synchronize Settings.").arg(what).arg(minutes);
}

} // namespace

void MainForm::scheduleBackgroundSync(bool now)
{
    const bool wanted = m_book.isOpen() && SyncEngine::storedAccount(m_book.BookPath)
                        && m_platform.settings.backgroundSync(m_book.BookPath);
    m_sync->schedule(wanted);
    if (wanted && now)
        startBackgroundSync();
    showSyncStatus();
}

void MainForm::startBackgroundSync()
{
    // Not beside a sync the user started: the interval may come while it waits for the server.
    if (!m_book.isOpen() || m_sync->running() || m_sync->inForeground)
        return;
    const auto stored = SyncEngine::storedAccount(m_book.BookPath);
    if (!stored)
        return;
    SyncEngine::Options options;
    options.bookPath = m_book.BookPath;
    options.user = stored->user;
    QString error;
    if (!options.user.isEmpty()
        && !Keyring::read(Keyring::entryName(options.user, stored->collection.host()), options.password, error)) {
        // Nothing to ask in the background: F5 asks.
        const QString notice = tr("The sync in the background did not run: the keyring holds no password for %1 (%2).\n\n"
                                  "The book works as usual. Press F5 to synchronize and give the password.")
                                   .arg(Keyring::entryName(options.user, stored->collection.host()), error);
        if (notice != m_sync->lastError)
            showSyncNotice(notice);
        m_sync->lastError = notice;
        return;
    }
    (void)m_sync->start(options);
    showSyncStatus();
}

void MainForm::backgroundSyncFinished(const SyncSummary &finished, const QString &bookPath)
{
    // Another book was opened meanwhile: this window shows that one, whose own sync at opening
    // had to wait for this one to end.
    if (bookPath != m_book.BookPath) {
        m_sync->resultWanted = false;
        scheduleBackgroundSync(true);
        return;
    }
    // The tool or another window syncs the book just now: this one waits for its next turn,
    // and says so where the sync's state is shown, without a message.
    if (finished.usage && finished.usage->reason == SyncIssue::SyncRunning && !m_sync->resultWanted) {
        showSyncStatus();
        m_synchronizeItem->setStatusTip(tr("Not synchronized in the background: another sync of the book is running"));
        m_synchronizeItem->setToolTip(m_synchronizeItem->statusTip());
        return;
    }
    syncEnded(finished);
    showBackgroundResult(finished, bookPath);
}

void MainForm::showBackgroundResult(const SyncSummary &finished, const QString &bookPath)
{
    if (bookPath != m_book.BookPath)
        return;
    // The list is not rebuilt under an open dialog: it shows the book the dialog works on.
    if (QApplication::activeModalWidget()) {
        QTimer::singleShot(200, this, [this, finished, bookPath] { showBackgroundResult(finished, bookPath); });
        return;
    }
    SyncSummary summary = finished;
    // The user asked for this result: it is shown as F5 shows it, with its questions.
    if (std::exchange(m_sync->resultWanted, false)) {
        if (summary.massRemoval > 0 || summary.massRemovalThere > 0 || !summary.choices.isEmpty()
            || (summary.error && summary.error->kind == DavError::Login))
            synchronizeClicked();
        else
            showSyncSummary(summary, false);
        return;
    }
    const bool failed = (summary.error && !summary.cancelled()) || summary.massRemoval > 0 || summary.massRemovalThere > 0;
    // Told once, not at every interval, and never in a box that stops the user's work.
    const QString notice = summary.error ? noticeText(*summary.error)
                                         : tr("The sync in the background changed nothing: it would remove most of the persons "
                                              "it synchronized before.\n\nThe book works as usual. Press F5 to choose what to do.");
    if (failed) {
        if (notice != m_sync->lastError)
            showSyncNotice(notice);
        m_sync->lastError = notice;
        if (auto error = m_book.LoadHeader())
            report(*error);
        refreshList(qMax(0, m_list->selectedIndex()));
        return;
    }
    m_sync->lastError.clear();
    showSyncSummary(summary, true);
}

void MainForm::syncEnded(const SyncSummary &summary)
{
    m_sync->lastBook = m_book.BookPath;
    m_sync->lastTime = QDateTime::currentDateTime();
    m_sync->lastResult = resultWords(summary);
    m_sync->lastFailed = (summary.error && !summary.cancelled()) || summary.usage.has_value();
    // A failure told earlier is over once a sync gets through.
    const bool through = !summary.error && !summary.usage && summary.choices.isEmpty() && summary.massRemoval == 0
                         && summary.massRemovalThere == 0;
    if (through && m_syncNotice) {
        m_syncNotice->close();
        m_sync->lastError.clear();
    }
    showSyncStatus();
}

// When the open book's last sync ended: as this window saw it, or else when the state beside
// the book was last written, which a sync does as it ends. Invalid when never.
QDateTime MainForm::lastSyncTime() const
{
    if (m_sync->lastTime.isValid() && m_sync->lastBook == m_book.BookPath)
        return m_sync->lastTime;
    const QFileInfo state(SyncFiles::statePath(m_book.BookPath));
    return m_book.isOpen() && state.exists() ? state.lastModified() : QDateTime();
}

QString MainForm::syncStatusText() const
{
    if (m_sync->running() && m_sync->syncedBook() == m_book.BookPath)
        return tr("Synchronizing in the background since %1...").arg(shortWhen(m_sync->startedAt));
    if (m_sync->inForeground)
        return tr("Synchronizing since %1...").arg(shortWhen(m_sync->startedAt));
    if (m_sync->lastTime.isValid() && m_sync->lastBook == m_book.BookPath)
        return tr("Last synchronized %1: %2").arg(shortWhen(m_sync->lastTime), m_sync->lastResult);
    const QDateTime last = lastSyncTime();
    return last.isValid() ? tr("Last synchronized %1").arg(shortWhen(last)) : tr("Not synchronized yet");
}

void MainForm::showSyncStatus()
{
    const bool running = (m_sync->running() && m_sync->syncedBook() == m_book.BookPath) || m_sync->inForeground;
    const bool failed = m_sync->lastFailed && m_sync->lastTime.isValid() && m_sync->lastBook == m_book.BookPath;
    const QDateTime last = lastSyncTime();
    QString caption = tr("&Synchronize...");
    if (running)
        caption = tr("&Synchronize... (running now)");
    else if (last.isValid())
        caption = (failed ? tr("&Synchronize... (failed %1)") : tr("&Synchronize... (last %1)")).arg(shortWhen(last));
    m_synchronizeItem->setText(caption);
    const QString status = m_book.isOpen() ? syncStatusText() : QString();
    m_synchronizeItem->setStatusTip(status);
    m_synchronizeItem->setToolTip(status);
    if (m_syncSettingsForm)
        m_syncSettingsForm->setStatus(status);
    updateConflictsItem();
}

void MainForm::showSyncNotice(const QString &text)
{
    if (m_syncNotice)
        m_syncNotice->close();
    auto *notice = new QMessageBox(QMessageBox::Warning, tr("Synchronize"), text, QMessageBox::Ok, this);
    notice->setObjectName(QStringLiteral("SyncNotice"));
    notice->setWindowModality(Qt::NonModal);
    notice->setAttribute(Qt::WA_DeleteOnClose);
    // Typing in the list goes on where it was.
    notice->setAttribute(Qt::WA_ShowWithoutActivating);
    m_syncNotice = notice;
    notice->show();
}
