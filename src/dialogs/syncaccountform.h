#pragma once

#include <QDialog>
#include <QUrl>

class QCheckBox;
class QLabel;
class QLineEdit;

// The account of a book's sync: the server's address (or the address book's), the user name,
// the password, and whether plain http is allowed to that server. Where the book has been
// synchronized before, only the password is asked and the rest shown read-only.
class SyncAccountForm : public QDialog
{
    Q_OBJECT

public:
    SyncAccountForm(const QString &server, const QString &user, bool insecureHttp, bool firstTime,
                    QWidget *parent = nullptr);

    [[nodiscard]] QUrl url() const;
    // The address as typed, to be offered again.
    [[nodiscard]] QString serverText() const;
    [[nodiscard]] QString user() const;
    [[nodiscard]] QString password() const;
    [[nodiscard]] bool insecureHttp() const;

    // What the user typed before, kept when a sync failed or the chooser was cancelled.
    void setPassword(const QString &password);
    // Why the password is asked (the keyring has none, the server refused it); shown above the
    // boxes, with the password box focused and its text selected.
    void setNote(const QString &note);

private:
    void updateWarning();

    QLineEdit *m_server = nullptr;
    QLineEdit *m_user = nullptr;
    QLineEdit *m_password = nullptr;
    QCheckBox *m_insecure = nullptr;
    QLabel *m_warning = nullptr;
    QLabel *m_note = nullptr;
};
