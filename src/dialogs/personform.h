#pragma once

#include <QDialog>
#include <QList>

class BookModule;
struct BookHeader;
struct PersonRecord;
class QLabel;
class QLineEdit;
class QPushButton;
class PostalTextBox;

// What the three person dialogs share: the name rows, the postal row, and the optional rows
// laid out from the book's header. The shown optional fields take rows 0 to 4 in the fixed
// order telephone, e-mail, user-defined 1 to 3; row n stands at top 1800 + 350 n twips, and
// the window grows 350 twips for every shown field after the first.
class PersonForm : public QDialog
{
    Q_OBJECT

public:
    [[nodiscard]] QLineEdit *LastNameText() const { return m_lastName; }
    [[nodiscard]] QLineEdit *FirstNameText() const { return m_firstName; }
    [[nodiscard]] PostalTextBox *PostalText() const { return m_postal; }
    [[nodiscard]] QLabel *PostalCaption() const { return m_postalCaption; }
    [[nodiscard]] QLabel *DynamicCaption(int n) const { return m_dynamicCaptions.value(n); }
    [[nodiscard]] QLineEdit *DynamicText(int n) const { return m_dynamicTexts.value(n); }
    [[nodiscard]] int rowCount() const { return m_rows; }
    [[nodiscard]] QPushButton *OkButton() const { return m_ok; }
    // None in the view dialog.
    [[nodiscard]] QPushButton *CancelButton() const { return m_cancel; }

protected:
    enum class Mode { Add, Change, View };

    PersonForm(BookModule &book, Mode mode, const QString &caption, int clientWidth,
               QWidget *parent);

    // Shows the postal row and the optional rows that the header shows, filling them from
    // CurrentPerson unless the dialog is for a new person that nobody typed yet.
    void layOut();
    // The entered texts in the record's fields: names and the shown fields as typed. With
    // `clearHidden`, hidden fields become blank rather than keep what `person` held.
    void assignInto(PersonRecord &person, bool clearHidden) const;

    // OK is the default button. In the add and edit dialogs its Default follows the postal
    // box: Enter starts a new line there while it has the focus.
    void createOkButton(const QRect &rect);
    // OK and Cancel where the add and edit dialogs have them; Cancel rejects.
    void createOkAndCancel();
    // After layOut(): the buttons come last in the tab order, after every row.
    void endTabOrderWithButtons();

    bool eventFilter(QObject *watched, QEvent *event) override;

    BookModule &m_book;
    // The add dialog offers again what the user typed (held in CurrentPerson).
    bool m_offerTyped = false;

private:
    QLineEdit *createTextBox(const char *name, const QRect &rect, bool readOnly);
    QLabel *createCaption(const char *name, const QString &text, const QRect &rect);
    QPushButton *createButton(const char *name, const QString &caption, const QRect &rect);
    void addRow();

    Mode m_mode;
    int m_clientWidth;
    int m_rows = 0;
    QLineEdit *m_lastName;
    QLineEdit *m_firstName;
    QLabel *m_postalCaption;
    PostalTextBox *m_postal;
    QList<QLabel *> m_dynamicCaptions;
    QList<QLineEdit *> m_dynamicTexts;
    QList<int> m_rowTops; // twips
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
};
