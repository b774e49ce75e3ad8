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
    [[nodiscard]] QString user() const;
    [[nodiscard]] QString password() const;
    [[nodiscard]] bool insecureHttp() const;

private:
    void updateWarning();

    QLineEdit *m_server = nullptr;
    QLineEdit *m_user = nullptr;
    QLineEdit *m_password = nullptr;
    QCheckBox *m_insecure = nullptr;
    QLabel *m_warning = nullptr;
};
