#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>

class QLabel;
class QListWidget;
class QPushButton;

// Person › Find Duplicates: the groups of persons who are likely one, each with why. Merge...
// makes one person of the selected group; the list then shows the book as it is.
class DuplicatesForm : public QDialog
{
    Q_OBJECT

public:
    struct Group {
        QStringList keys;
        QString why;
    };
    // Merges the persons with `keys` (asking the user how) and answers the groups as they are now.
    using Merger = std::function<QList<Group>(const QStringList &keys)>;

    DuplicatesForm(const QList<Group> &groups, Merger merge, QWidget *parent = nullptr);

private:
    void showGroups(const QList<Group> &groups);
    void mergeClicked();

    Merger m_merge;
    QList<Group> m_groups;
    QLabel *m_caption;
    QListWidget *m_list;
    QPushButton *m_mergeButton;
};
