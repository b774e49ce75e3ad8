#pragma once

#include "sync/davclient.h"

#include <QDialog>
#include <QUrl>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// File › Synchronize Settings: the book's account on a CardDAV server, all of it changeable.
// Check logs in with what is typed and lists the server's address books before anything is
// kept; OK keeps it (the caller synchronizes with it), Disconnect asks the caller to forget
// the account.
class SyncSettingsForm : public QDialog
{
    Q_OBJECT

public:
    // What the form shows; `collection` is the address book the book is synchronized with.
    struct Values {
        QString server;
        QString user;
        QString password;
        QUrl collection;
        bool insecureHttp = false;
        bool background = true;
        QString status; // where syncs stand: running, or when the last one ended
    };
    // done() with this when the user chose Disconnect.
    static constexpr int Disconnect = 2;

    SyncSettingsForm(const Values &values, bool connected, QWidget *parent = nullptr);

    // The chosen address book, or the server's address when none was listed.
    [[nodiscard]] QUrl url() const;
    [[nodiscard]] QString user() const;
    [[nodiscard]] QString password() const;
    [[nodiscard]] bool insecureHttp() const;
    [[nodiscard]] bool background() const;
    // Where syncs stand, told while the form is open.
    void setStatus(const QString &status);

private:
    void checkClicked();
    void updateWarning();
    [[nodiscard]] DavClient::Account account() const;

    QLineEdit *m_server = nullptr;
    QLineEdit *m_user = nullptr;
    QLineEdit *m_password = nullptr;
    QComboBox *m_books = nullptr;
    QCheckBox *m_insecure = nullptr;
    QLabel *m_warning = nullptr;
    QCheckBox *m_background = nullptr;
    QPushButton *m_check = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_syncStatus = nullptr;
};
