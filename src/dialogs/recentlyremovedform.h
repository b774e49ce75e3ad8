#pragma once

#include <QDialog>

class BookModule;
class MessageBoxes;
class QPushButton;
class QTreeWidget;

// File › Recently Removed: the persons that left the book by Remove, by Undo of an Add or by a
// sync, newest first, with when and how; Put Back adds the chosen ones again. A key that another
// person has now comes back as "Last, First (2)".
class RecentlyRemovedForm : public QDialog
{
    Q_OBJECT

public:
    RecentlyRemovedForm(BookModule &book, MessageBoxes &messages, QWidget *parent = nullptr);

    // Whether Put Back changed the book, so that the list is to be read again.
    [[nodiscard]] bool putBack() const { return m_putBack; }

private:
    void fill();
    void putBackClicked();

    BookModule &m_book;
    MessageBoxes &m_messages;
    QTreeWidget *m_list = nullptr;
    QPushButton *m_putBackButton = nullptr;
    bool m_putBack = false;
};
