#pragma once

#include <QCollator>
#include <QListView>
#include <QStringList>

class QStringListModel;

// A sorted, single-selection list of texts, selected by key. A view over a string model rather than a list
// widget: a refresh of the largest book fills it in milliseconds instead of a fifth of a
// second.
class SortedListBox : public QListView
{
    Q_OBJECT

public:
    explicit SortedListBox(QWidget *parent = nullptr);

    // Replaces the items; they are shown in ascending order.
    void setItems(QStringList items);
    void clear();

    [[nodiscard]] int count() const;
    [[nodiscard]] QString item(int index) const;
    [[nodiscard]] QStringList items() const;
    // -1 when no item is selected.
    [[nodiscard]] int selectedIndex() const;
    // The selected item's text, empty when none is selected.
    [[nodiscard]] QString selectedText() const;
    // Makes item `index` the one selected item.
    void select(int index);
    // Selects the item whose text is `key`; false when there is none.
    bool selectKey(const QString &key);

    // The order of the list: as people expect an address book to sort, by last name and then
    // first name, without regard to case or accents in the user's language, and keys that
    // differ only there in a fixed order.
    static void sortKeys(QStringList &items, const QCollator &collator);
    [[nodiscard]] static QCollator addressBookCollator();

protected:
    // A list with items always has exactly one selected: a click on empty space or a
    // Ctrl+click on the selected item leaves the selection where it is.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event) const override;

private:
    QStringListModel *m_model;
    QCollator m_collator;
};
