#pragma once

#include <QDialog>

class QPushButton;

// The program's name and version beside its picture, and the maker's notice. Only OK closes
// it: the box has no close button, and Escape does nothing.
class AboutForm : public QDialog
{
    Q_OBJECT

public:
    static inline const char MakersNotice[] = QT_TR_NOOP("© The Tollimer developers");

    explicit AboutForm(QWidget *parent = nullptr);

    [[nodiscard]] QPushButton *OkButton() const { return m_okButton; }

    void reject() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPushButton *m_okButton;
};
