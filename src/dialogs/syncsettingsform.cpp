/*
 * Edits a book's sync settings: server, user, password, address book, plain-http allowance and
 * background sync, and shows the last sync status. Check builds a DavClient from the typed account
 * and discovers the server's address books. It then refills the chooser, keeping the earlier
 * choice when the server still offers it. The dialog ends as accepted, rejected or with the
 * Disconnect code, which is enabled only when connected. The caller then reads the getters. url()
 * prefers the chosen address book and falls back to the typed server when host or port differ.
 */
#include "syncsettingsform.h"

#include "sync/syncreport.h"
#include "ui/hourglass.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

SyncSettingsForm::SyncSettingsForm(const Values &values, bool connected, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("SyncSettingsForm"));
    setWindowTitle(tr("Synchronize Settings"));
    auto *grid = new QGridLayout(this);
    auto caption = [this, grid](int r, const char *name, const QString &text, QWidget *box) {
        auto *label = new QLabel(text, this);
        label->setObjectName(QLatin1String(name) + QLatin1String("Label"));
        // The box's object name ends in "Combo" for the address-book chooser and in "Text" for a
        // line edit.
        box->setObjectName(QLatin1String(name) + QLatin1String(qobject_cast<QComboBox *>(box) ? "Combo" : "Text"));
        box->setAccessibleName(QString(text).remove(QLatin1Char('&')).remove(QLatin1Char(':')));
        label->setBuddy(box);
        grid->addWidget(label, r, 0);
        grid->addWidget(box, r, 1);
    };
    m_server = new QLineEdit(values.server, this);
    m_server->setPlaceholderText(QStringLiteral("https://dav.example.org/"));
    m_server->setMinimumWidth(fontMetrics().averageCharWidth() * 45);
    caption(0, "Server", tr("&Server address:"), m_server);
    m_user = new QLineEdit(values.user, this);
    caption(1, "User", tr("&User name:"), m_user);
    m_password = new QLineEdit(values.password, this);
    m_password->setEchoMode(QLineEdit::Password);
    caption(2, "Password", tr("&Password:"), m_password);
    m_books = new QComboBox(this);
    // Without a stored collection the chooser stays empty until Check fills it; otherwise it holds
    // that one URL, as both its text and its data.
    if (!values.collection.isEmpty())
        m_books->addItem(values.collection.toString(), values.collection);
    caption(3, "AddressBook", tr("&Address book:"), m_books);
    m_check = new QPushButton(tr("&Check"), this);
    m_check->setObjectName(QStringLiteral("CheckButton"));
    grid->addWidget(m_check, 3, 2);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("CheckStatusLabel"));
    m_status->setWordWrap(true);
    grid->addWidget(m_status, 4, 1, 1, 2);
    m_insecure = new QCheckBox(tr("Allow plain &http to this server"), this);
    m_insecure->setObjectName(QStringLiteral("InsecureHttpCheckbox"));
    m_insecure->setChecked(values.insecureHttp);
    grid->addWidget(m_insecure, 5, 1, 1, 2);
    m_warning = new QLabel(tr("Without https the password and the contacts travel unencrypted: anyone on the "
                              "network can read them. Allow it only for a server in your own home."), this);
    m_warning->setObjectName(QStringLiteral("InsecureHttpWarning"));
    m_warning->setWordWrap(true);
    grid->addWidget(m_warning, 6, 1, 1, 2);
    m_background = new QCheckBox(tr("Synchronize in the &background: when the book opens and every half hour"), this);
    m_background->setObjectName(QStringLiteral("BackgroundSyncCheckbox"));
    m_background->setChecked(values.background);
    grid->addWidget(m_background, 7, 1, 1, 2);
    m_syncStatus = new QLabel(values.status, this);
    m_syncStatus->setObjectName(QStringLiteral("SyncStatusLabel"));
    m_syncStatus->setWordWrap(true);
    // Selectable and reachable with Tab, so a keyboard user can read and copy the status; the
    // accessible name carries the same text.
    m_syncStatus->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    m_syncStatus->setFocusPolicy(Qt::TabFocus);
    m_syncStatus->setAccessibleName(values.status);
    grid->addWidget(m_syncStatus, 8, 0, 1, 3);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OkButton"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("CancelButton"));
    // Ends the dialog with the Disconnect result rather than accept or reject, so the caller can
    // tell the three outcomes apart.
    QPushButton *disconnect = buttons->addButton(tr("&Disconnect"), QDialogButtonBox::DestructiveRole);
    disconnect->setObjectName(QStringLiteral("DisconnectButton"));
    disconnect->setEnabled(connected);
    grid->addWidget(buttons, 9, 0, 1, 3);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(disconnect, &QPushButton::clicked, this, [this] { done(Disconnect); });
    connect(m_check, &QPushButton::clicked, this, &SyncSettingsForm::checkClicked);
    connect(m_insecure, &QCheckBox::toggled, this, &SyncSettingsForm::updateWarning);
    setTabOrder(m_password, m_books);
    setTabOrder(m_books, m_check);
    // setChecked ran before the toggled connection, so this sets the warning's first visibility.
    updateWarning();
}

DavClient::Account SyncSettingsForm::account() const
{
    // Uses the typed server address, not the chosen address book that url() may return.
    return {QUrl::fromUserInput(m_server->text().trimmed()), user(), password(), insecureHttp()};
}

void SyncSettingsForm::checkClicked()
{
    const DavClient::Account typed = account();
    // An address that does not parse, or has no host (an empty box, for one), is refused before
    // any request is made.
    if (!typed.url.isValid() || typed.url.host().isEmpty()) {
        m_status->setText(tr("\"%1\" is no server address").arg(m_server->text()));
        return;
    }
    m_status->setText(tr("Checking..."));
    QList<AddressBook> books;
    MaybeDavError error;
    {
        // The Hourglass and the client live only in this block, around the discovery call.
        Hourglass busy;
        DavClient client(typed);
        error = client.discover(books);
    }
    if (error) {
        // The window has a check box where the tool has a flag.
        m_status->setText(SyncReport(tr("the check box \"Allow plain http to this server\"")).error(*error));
        return;
    }
    // The earlier choice is read before clear() drops it, so that it can be picked again below.
    const QUrl current = m_books->currentData().toUrl();
    m_books->clear();
    for (const AddressBook &book : std::as_const(books)) {
        // A named book shows as "name (path)"; one without a name shows its whole URL. The URL is
        // the item's data either way.
        m_books->addItem(book.name.isEmpty() ? book.url.toString() : QStringLiteral("%1 (%2)").arg(book.name, book.url.path()),
                         book.url);
    }
    const int again = m_books->findData(current);
    // When the earlier address book is no longer offered, the first one found is chosen.
    m_books->setCurrentIndex(again >= 0 ? again : 0);
    m_status->setText(books.isEmpty()       ? tr("Logged in; the server offers no address book.")
                      : books.size() == 1 ? tr("Logged in; the server offers one address book.")
                                          : tr("Logged in; the server offers %1 address books.").arg(books.size()));
}

void SyncSettingsForm::updateWarning()
{
    m_warning->setVisible(m_insecure->isChecked());
    layout()->activate();
    adjustSize();
}

QUrl SyncSettingsForm::url() const
{
    // An empty chooser gives an invalid QVariant, whose empty URL falls through to the typed
    // server.
    const QUrl chosen = m_books->currentData().toUrl();
    const QUrl server = QUrl::fromUserInput(m_server->text().trimmed());
    // A server changed after the list was made: its own address books are found anew.
    if (chosen.isValid() && !chosen.isEmpty() && chosen.host() == server.host() && chosen.port() == server.port())
        return chosen;
    // For example, if Check listed books on one host and the user then typed another host, the new
    // server is returned, and its address books are found on the next sync.
    return server;
}

QString SyncSettingsForm::user() const
{
    return m_user->text().trimmed();
}

QString SyncSettingsForm::password() const
{
    return m_password->text();
}

bool SyncSettingsForm::insecureHttp() const
{
    return m_insecure->isChecked();
}

bool SyncSettingsForm::background() const
{
    return m_background->isChecked();
}

void SyncSettingsForm::setStatus(const QString &status)
{
    m_syncStatus->setText(status);
    // The accessible name follows the text, so a screen reader reads the new status.
    m_syncStatus->setAccessibleName(status);
}
