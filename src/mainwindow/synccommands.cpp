// File › Synchronize: the book and an address book on a CardDAV server made the same.

#include "mainform.h"

#include "dialogs/syncaccountform.h"
#include "exchange/bookexchange.h"
#include "mainwindow/sortedlistbox.h"
#include "mainwindow/syncsession.h"
#include "storage/bookmodule.h"
#include "sync/keyring.h"
#include "sync/syncreport.h"
#include "ui/commandline.h"
#include "ui/messageboxes.h"
#include "ui/windowplacement.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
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
    // Rows follow the order of `books`, so the row returned indexes the same list; a nameless book
    // is shown by its whole URL, a named one by its name and the URL's path.
    for (const AddressBook &book : books)
        list->addItem(book.name.isEmpty() ? book.url.toString() : QStringLiteral("%1 (%2)").arg(book.name, book.url.path()));
    // The first book is preselected, so OK without a click answers 0.
    list->setCurrentRow(0);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OkButton"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("CancelButton"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Double-click or Enter on a row accepts just as OK does.
    QObject::connect(list, &QListWidget::itemActivated, &dialog, &QDialog::accept);
    layout->addWidget(label);
    layout->addWidget(list);
    layout->addWidget(buttons);
    // The list is a child of the stack dialog, so it can still be read after exec returns.
    return dialog.exec() == QDialog::Accepted ? list->currentRow() : -1;
}

// The window has a check box where the tool has a flag.
SyncReport windowReport()
{
    // Every message the report builds names this check box where a tool would name its flag.
    return SyncReport(MainForm::tr("the check box \"Allow plain http to this server\" in File › Synchronize Settings"));
}

QString entryOf(const QString &user, const QUrl &url)
{
    // Built from the user and the URL's host alone; the path to the address book plays no part in
    // the entry.
    return Keyring::entryName(user, url.host());
}

// The fields a sync filled that the book hides, each by its label and, where the user named
// it, its caption.
QString hiddenFilledLine(const QList<BookExchange::HiddenField> &hidden)
{
    if (hidden.isEmpty())
        return {};
    QStringList labels;
    for (const BookExchange::HiddenField &field : hidden) {
        const QString label = fieldOf(field.field).reportLabel();
        // The label stands alone, or is followed by the user's caption in quotes when one was
        // given.
        labels.append(field.caption.isEmpty() ? label : MainForm::tr("%1 \"%2\"").arg(label, field.caption));
    }
    // Ends in a newline because it is appended straight after the report's text.
    return MainForm::tr("Filled, but hidden in this book: %1\n").arg(labels.join(QLatin1String(", ")));
}

} // namespace

void MainForm::synchronizeClicked()
{
    if (!m_book.isOpen())
        return;
    // A second sync is not started beside the background one; resultWanted asks for its result to
    // be shown when it ends.
    if (m_sync->running()) {
        m_sync->resultWanted = true;
        m_platform.messages.show(this, tr("A sync runs in the background; its result shows when it is done."),
                                 MessageBoxes::Plain, tr("Synchronize"));
        return;
    }
    SyncEngine::Options options;
    options.bookPath = m_book.BookPath;
    // True once the user typed a password during this command; rememberPassword writes only such a
    // password.
    bool asked = false;
    if (!askSyncAccount(options, asked))
        return;
    SyncSummary summary;
    // False only when the user cancelled a question; then no password is stored, no summary shown
    // and no background sync scheduled.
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
        // An empty user needs no password, and a keyring hit needs no question; `asked` stays
        // false, so nothing is written back.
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
    // Saved even when cancelled, so the next try starts from what was typed.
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
    // Set before the status is shown, so it reads as running; cleared and syncEnded called on
    // every outcome, cancel included.
    m_sync->inForeground = true;
    m_sync->startedAt = QDateTime::currentDateTime();
    showSyncStatus();
    const bool done = runSyncSteps(options, summary, asked);
    m_sync->inForeground = false;
    syncEnded(summary);
    return done;
}

bool MainForm::runSyncSteps(SyncEngine::Options &options, SyncSummary &summary, bool &asked)
{
    // A range of 0 to 0 shows a busy indicator until the engine reports a total.
    QProgressDialog progress(tr("Synchronizing..."), tr("Cancel"), 0, 0, this);
    progress.setObjectName(QStringLiteral("SyncProgress"));
    progress.setWindowTitle(tr("Synchronizing %1").arg(CommandLine::fileTitle(m_book.BookPath).toUpper()));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    std::atomic_bool cancel = false;
    // The flag the engine is given; pressing Cancel sets it and the engine stops.
    connect(&progress, &QProgressDialog::canceled, &progress, [&cancel] { cancel = true; });
    for (;;) {
        // A new engine for each pass, using the options as the last question changed them.
        SyncEngine engine(options);
        engine.setCancelFlag(&cancel);
        engine.setProgress([&progress](int done, int total, const QString &what) {
            // With a total the label counts, e.g. done 3 of total 40 reads "what: 3 of 40"; with
            // total 0 only the step's text shows.
            progress.setLabelText(total > 0 ? tr("%1: %2 of %3").arg(what).arg(done).arg(total) : what);
            progress.setMaximum(total);
            progress.setValue(done);
        });
        progress.show();
        summary = engine.run();
        // The engine stopped before removing persons; once the user answers, the whole sync runs
        // again with allowMassRemoval or sendBack set.
        if (summary.massRemoval > 0 || summary.massRemovalThere > 0) {
            progress.hide();
            if (!askMassRemoval(summary, options))
                return false;
            continue;
        }
        // The server offered several address books: the chosen one's URL goes into the options and
        // the sync runs again.
        if (!summary.choices.isEmpty()) {
            progress.hide();
            const int chosen = chooseAddressBook(this, summary.choices);
            if (chosen < 0)
                return false;
            options.url = summary.choices.at(chosen).url;
            continue;
        }
        // Success and every error other than a refused login end the loop; the caller reports
        // them.
        if (!summary.error || summary.error->kind != DavError::Login)
            break;
        // A changed password does not end syncing: it is asked again.
        progress.hide();
        const auto stored = SyncEngine::storedAccount(m_book.BookPath);
        // A URL chosen in this command wins over the book's stored collection.
        const QUrl url = !options.url.isEmpty() ? options.url : stored ? stored->collection : QUrl();
        SyncAccountForm form(m_sync->typed.server.isEmpty() ? url.toString() : m_sync->typed.server, options.user,
                             options.insecureHttp || (stored && stored->insecureHttp), !stored.has_value(), this);
        form.setPassword(options.password);
        form.setNote(tr("The server refused the login of \"%1\". Give the password again.").arg(options.user));
        WindowPlacement::placeBeside(&form, dialogOwnerPosition());
        if (form.exec() != QDialog::Accepted)
            return false;
        // For a stored account only the password can change; server, user and http choice stay as
        // stored.
        if (!stored) {
            m_sync->typed = {form.serverText(), form.user(), form.password(), form.insecureHttp()};
            options.url = form.url();
            options.user = form.user();
            options.insecureHttp = form.insecureHttp();
        }
        options.password = form.password();
        asked = true;
        // Reset so a Cancel pressed in the pass that failed does not stop the retry.
        cancel = false;
    }
    progress.close();
    return true;
}

bool MainForm::askMassRemoval(const SyncSummary &summary, SyncEngine::Options &options)
{
    // massRemoval counts persons gone from the server, massRemovalThere persons removed from this
    // book; the server's loss is asked first.
    if (summary.massRemoval > 0) {
        // The server may have lost its cards: the user says whether they really went.
        const QString question = tr("The server no longer has %1 of the %2 persons this book synchronized with it. It may "
                                    "have lost them.\n\nRemove them from this book too?")
                                     .arg(summary.massRemoval).arg(summary.synchronizedBefore);
        // A server that lost its cards must not empty the book at a press of Enter.
        if (m_platform.messages.ask(this, question, tr("&Remove Them"), tr("&Keep Them"), tr("Synchronize"),
                                    MessageBoxes::Default::No)) {
            options.allowMassRemoval = true;
            return true;
        }
        // Kept: until the server has them again every sync would ask the same.
        const QString sendBack = tr("The %1 persons stay in this book.\n\nSend them to the server again, so that it and "
                                    "your other devices hold them as this book does?").arg(summary.massRemoval);
        // Not Now leaves both sides unchanged, and the caller shows no summary.
        if (!m_platform.messages.ask(this, sendBack, tr("&Send Them"), tr("&Not Now"), tr("Synchronize")))
            return false;
        options.sendBack = true;
        return true;
    }
    // Removed from the book by the user's own commands: sent once the user confirms it.
    const QString question = tr("%1 of the %2 persons this book synchronized with the server were removed from this book."
                                "\n\nRemove them from the server too, and so from your other devices? File › Recently "
                                "Removed... keeps them for this book.")
                                 .arg(summary.massRemovalThere).arg(summary.synchronizedBefore);
    if (!m_platform.messages.ask(this, question, tr("&Remove from Server"), tr("&Not Now"), tr("Synchronize"),
                                 MessageBoxes::Default::No))
        return false;
    // Only set after confirmation; Enter alone answers No, as in the question about the server.
    options.allowMassRemoval = true;
    return true;
}

// The password goes into the keyring once the sync is over, before the summary: a keyring
// that asks the user something does not stand in the middle of the sync, nor cover the
// summary. Never in a settings file.
void MainForm::rememberPassword(const SyncEngine::Options &options, bool asked, SyncSummary &summary)
{
    // A refused password is neither stored nor cleared from what was typed.
    if (summary.error && summary.error->kind == DavError::Login)
        return;
    // Only a sync without error forgets what was typed, so a later first-time form starts empty.
    if (!summary.error)
        m_sync->typed = {};
    if (!asked || options.user.isEmpty() || summary.error)
        return;
    const auto stored = SyncEngine::storedAccount(m_book.BookPath);
    // The stored collection is preferred so the entry matches the one askSyncAccount reads on the
    // next sync.
    const QUrl url = stored ? stored->collection : options.url;
    QString error;
    if (!Keyring::write(entryOf(options.user, url), options.password, error))
        summary.notes.append({SyncIssue::KeyringRefused, {}, error});
}

void MainForm::showSyncSummary(SyncSummary &summary, bool background)
{
    // The sync may have changed the person count, so the header is read before the list is rebuilt
    // around the same row.
    if (auto error = m_book.LoadHeader())
        report(*error);
    refreshList(qMax(0, m_list->selectedIndex()));
    // A cancelled sync is not shown as a failure.
    const bool failed = summary.error && !summary.cancelled();
    const QList<BookExchange::HiddenField> hidden = BookExchange::hiddenFilled(m_book.Header, summary.intoBook);
    const QString text = windowReport().text(summary, SummaryLines) + hiddenFilledLine(hidden);
    // A foreground sync always shows its summary; a background one only when it failed, left
    // conflicts or filled hidden fields.
    if (!background || failed || !summary.conflicts.isEmpty() || !hidden.isEmpty()) {
        // A failure gets a critical box even when hidden fields were filled, so no offer to show
        // them is made then.
        if (hidden.isEmpty() || failed)
            m_platform.messages.show(this, text, failed ? MessageBoxes::Critical : MessageBoxes::Plain, tr("Synchronize"));
        else
            offerHiddenFields(text, hidden, tr("Synchronize"));
    }
    // Conflicts are settled after the summary has been seen.
    if (!summary.conflicts.isEmpty())
        settleConflicts(summary.conflicts, summary.conflictsFile);
}

QString MainForm::syncErrorText(const DavError &error)
{
    // The same wording as the summary, naming the check box in place of a flag.
    return windowReport().error(error);
}
