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
    // Each box with its caption as buddy, so that Alt and the letter reach it and a screen
    // reader names it.
    auto row = [this, grid](int r, const char *name, const QString &caption, const QString &value) {
        auto *label = new QLabel(caption, this);
        label->setObjectName(QLatin1String(name) + QLatin1String("Label"));
        auto *box = new QLineEdit(value, this);
        box->setObjectName(QLatin1String(name) + QLatin1String("Text"));
        box->setAccessibleName(QString(caption).remove(QLatin1Char('&')).remove(QLatin1Char(':')));
        label->setBuddy(box);
        grid->addWidget(label, r, 0);
        grid->addWidget(box, r, 1);
        return box;
    };
    m_server = row(0, "Server", tr("&Server address:"), server);
    m_server->setPlaceholderText(QStringLiteral("https://dav.example.org/"));
    m_server->setMinimumWidth(fontMetrics().averageCharWidth() * 45);
    m_user = row(1, "User", tr("&User name:"), user);
    m_password = row(2, "Password", tr("&Password:"), QString());
    m_password->setEchoMode(QLineEdit::Password);
    m_insecure = new QCheckBox(tr("Allow plain &http to this server"), this);
    m_insecure->setObjectName(QStringLiteral("InsecureHttpCheckbox"));
    m_insecure->setChecked(insecureHttp);
    grid->addWidget(m_insecure, 3, 1);
    m_warning = new QLabel(tr("Without https the password and the contacts travel unencrypted: anyone on the "
                              "network can read them. Allow it only for a server in your own home."), this);
    m_warning->setObjectName(QStringLiteral("InsecureHttpWarning"));
    m_warning->setWordWrap(true);
    grid->addWidget(m_warning, 4, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OkButton"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("CancelButton"));
    grid->addWidget(buttons, 5, 0, 1, 2);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_insecure, &QCheckBox::toggled, this, &SyncAccountForm::updateWarning);
    if (!firstTime) {
        // The account is the book's; only the password is asked.
        m_server->setReadOnly(true);
        m_user->setReadOnly(true);
        m_insecure->setEnabled(false);
        m_password->setFocus();
    }
    updateWarning();
}

void SyncAccountForm::updateWarning()
{
    m_warning->setVisible(m_insecure->isChecked());
}

QUrl SyncAccountForm::url() const
{
    return QUrl::fromUserInput(m_server->text().trimmed());
}

QString SyncAccountForm::user() const
{
    return m_user->text().trimmed();
}

QString SyncAccountForm::password() const
{
    return m_password->text();
}

bool SyncAccountForm::insecureHttp() const
{
    return m_insecure->isChecked();
}
