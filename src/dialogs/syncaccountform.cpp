/*
 * Builds the dialog that asks for a sync account: a hidden note on top, captioned boxes for
 * server, user and password, the plain-http check box with its warning, and OK and Cancel. The
 * constructor fills the boxes from the caller's values. When firstTime is false, everything but
 * the password is disabled and the password box takes the focus. The caller may call setPassword
 * and setNote before showing the dialog, and reads the getters after it closes. updateWarning and
 * setNote both re-run the layout and resize the dialog, so its size follows the rows that are
 * visible.
 */
#include "syncaccountform.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

SyncAccountForm::SyncAccountForm(const QString &server, const QString &user, bool insecureHttp, bool firstTime,
                                 QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("SyncAccountForm"));
    setWindowTitle(tr("Synchronize"));
    auto *grid = new QGridLayout(this);
    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("SyncNoteLabel"));
    m_note->setWordWrap(true);
    m_note->setVisible(false);
    // The note spans both columns of grid row 0, so the row lambda puts box r on grid row r + 1.
    grid->addWidget(m_note, 0, 0, 1, 2);
    // Each box with its caption as buddy, so that Alt and the letter reach it and a screen
    // reader names it.
    auto row = [this, grid](int r, const char *name, const QString &caption, const QString &value) {
        auto *label = new QLabel(caption, this);
        label->setObjectName(QLatin1String(name) + QLatin1String("Label"));
        auto *box = new QLineEdit(value, this);
        box->setObjectName(QLatin1String(name) + QLatin1String("Text"));
        // The accessible name is the caption without its mnemonic and colon: "&Server address:"
        // becomes "Server address".
        box->setAccessibleName(QString(caption).remove(QLatin1Char('&')).remove(QLatin1Char(':')));
        label->setBuddy(box);
        grid->addWidget(label, r + 1, 0);
        grid->addWidget(box, r + 1, 1);
        return box;
    };
    m_server = row(0, "Server", tr("&Server address:"), server);
    m_server->setPlaceholderText(QStringLiteral("https://dav.example.org/"));
    // About 45 average characters wide, so that a whole server address shows without scrolling.
    m_server->setMinimumWidth(fontMetrics().averageCharWidth() * 45);
    m_user = row(1, "User", tr("&User name:"), user);
    // The password always starts empty; setPassword fills it afterwards.
    m_password = row(2, "Password", tr("&Password:"), QString());
    m_password->setEchoMode(QLineEdit::Password);
    m_insecure = new QCheckBox(tr("Allow plain &http to this server"), this);
    m_insecure->setObjectName(QStringLiteral("InsecureHttpCheckbox"));
    m_insecure->setChecked(insecureHttp);
    // Rows 1 to 3 hold the boxes, so the check box takes row 4, its warning row 5 and the buttons
    // row 6.
    grid->addWidget(m_insecure, 4, 1);
    m_warning = new QLabel(tr("Without https the password and the contacts travel unencrypted: anyone on the "
                              "network can read them. Allow it only for a server in your own home."), this);
    m_warning->setObjectName(QStringLiteral("InsecureHttpWarning"));
    m_warning->setWordWrap(true);
    grid->addWidget(m_warning, 5, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OkButton"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("CancelButton"));
    grid->addWidget(buttons, 6, 0, 1, 2);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_insecure, &QCheckBox::toggled, this, &SyncAccountForm::updateWarning);
    if (!firstTime) {
        // The account is the book's; only the password is asked. The boxes that cannot be
        // changed look it; File › Synchronize Settings changes them.
        m_server->setReadOnly(true);
        m_user->setReadOnly(true);
        m_server->setEnabled(false);
        m_user->setEnabled(false);
        // The plain-http allowance is part of the account too, so it is locked along with server
        // and user.
        m_insecure->setEnabled(false);
        m_password->setFocus();
    }
    // setChecked ran before the toggled connection existed, so this call sets the warning's first
    // visibility.
    updateWarning();
}

void SyncAccountForm::updateWarning()
{
    m_warning->setVisible(m_insecure->isChecked());
    // The dialog grows with the warning, so that it is read whole.
    layout()->activate();
    adjustSize();
}

void SyncAccountForm::setPassword(const QString &password)
{
    m_password->setText(password);
}

void SyncAccountForm::setNote(const QString &note)
{
    m_note->setText(note);
    // An empty note hides the row again, and the dialog shrinks back.
    m_note->setVisible(!note.isEmpty());
    layout()->activate();
    adjustSize();
    // The note says why the password is asked: the typing starts there, over what was refused.
    if (!note.isEmpty()) {
        m_password->setFocus();
        m_password->selectAll();
    }
}

QUrl SyncAccountForm::url() const
{
    // Trimmed and passed through QUrl::fromUserInput, so an address typed without a scheme still
    // yields a URL.
    return QUrl::fromUserInput(m_server->text().trimmed());
}

QString SyncAccountForm::serverText() const
{
    // Untrimmed, unlike url(), so the text offered again is exactly what was typed.
    return m_server->text();
}

QString SyncAccountForm::user() const
{
    return m_user->text().trimmed();
}

QString SyncAccountForm::password() const
{
    // Returned as typed, spaces included, unlike the trimmed user name.
    return m_password->text();
}

bool SyncAccountForm::insecureHttp() const
{
    return m_insecure->isChecked();
}
