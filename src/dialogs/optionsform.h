#pragma once

#include <QDialog>

class BookModule;
class MessageBoxes;
class QCheckBox;
class QLineEdit;
class QPushButton;

// The book's field options: which fields the person dialogs show, and the captions of the
// three user-defined fields. OK stores them in the header and writes it; Cancel, Escape and
// the close button change nothing.
class OptionsForm : public QDialog
{
    Q_OBJECT

public:
    // Opens 175 twips right of and below `ownerTwips`, the main window's outer corner.
    OptionsForm(BookModule &book, MessageBoxes &messages, QPoint ownerTwips,
                QWidget *parent = nullptr);

    [[nodiscard]] QCheckBox *PostalCheckBox() const { return m_postal; }
    [[nodiscard]] QCheckBox *TelephoneCheckBox() const { return m_telephone; }
    [[nodiscard]] QCheckBox *EmailCheckbox() const { return m_email; }
    [[nodiscard]] QCheckBox *UserDef1Checkbox() const { return m_user1; }
    [[nodiscard]] QCheckBox *UserDef2CheckBox() const { return m_user2; }
    [[nodiscard]] QCheckBox *UserDef3Checkbox() const { return m_user3; }
    [[nodiscard]] QLineEdit *UserDef1Text() const { return m_caption1; }
    [[nodiscard]] QLineEdit *UserDef2Text() const { return m_caption2; }
    [[nodiscard]] QLineEdit *UserDef3Text() const { return m_caption3; }
    [[nodiscard]] QPushButton *OkButton() const { return m_okButton; }
    [[nodiscard]] QPushButton *CancelButton() const { return m_cancelButton; }

    // OK found the book changed by another program and wrote nothing; `Header` now holds the
    // file's, and the caller shows the book as it is.
    [[nodiscard]] bool changedElsewhere() const { return m_changedElsewhere; }
    // OK wrote the header.
    [[nodiscard]] bool saved() const { return m_saved; }

private:
    void okClicked();

    BookModule &m_book;
    MessageBoxes &m_messages;
    QCheckBox *m_postal;
    QCheckBox *m_telephone;
    QCheckBox *m_email;
    QCheckBox *m_user1;
    QLineEdit *m_caption1;
    QCheckBox *m_user2;
    QLineEdit *m_caption2;
    QCheckBox *m_user3;
    QLineEdit *m_caption3;
    QPushButton *m_okButton;
    QPushButton *m_cancelButton;
    bool m_changedElsewhere = false;
    bool m_saved = false;
};
