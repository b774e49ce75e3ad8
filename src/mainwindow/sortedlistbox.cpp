/*
 * A list view over a string model whose rows are always kept in address-book order. setItems sorts
 * with the collator built once in the constructor, swaps the model's whole list, and selects again
 * the key that was selected before. The selection queries read the view's selection model, so a
 * row picked by the user or by select() answers the same. With single selection and the
 * selectionCommand override, a list with rows keeps at most one selected, and a click on empty
 * space changes nothing.
 */
#include "sortedlistbox.h"

#include "storage/keyorder.h"

#include <QStringListModel>

SortedListBox::SortedListBox(QWidget *parent)
    : QListView(parent)
    , m_model(new QStringListModel(this))
    , m_collator(addressBookCollator())
{
    setModel(m_model);
    // Together with selectionCommand below, at most one row is ever selected, so selectedIndex has
    // only one row to report.
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
}

QCollator SortedListBox::addressBookCollator()
{
    return KeyOrder::addressBookCollator();
}

void SortedListBox::sortKeys(QStringList &items, const QCollator &collator)
{
    KeyOrder::sortKeys(items, collator);
}

void SortedListBox::setItems(QStringList items)
{
    sortKeys(items, m_collator);
    // Read before the model is replaced, because resetting a QStringListModel clears the view's
    // selection.
    const QString selected = selectedText();
    m_model->setStringList(items);
    // The selection belongs to a person, not to a row: it follows its key to its new place.
    if (!selected.isNull())
        selectKey(selected);
}

void SortedListBox::clear()
{
    // After this, count() is 0 and selectedIndex() answers -1.
    m_model->setStringList({});
}

int SortedListBox::count() const
{
    return m_model->rowCount();
}

QString SortedListBox::item(int index) const
{
    return m_model->index(index).data().toString();
}

QStringList SortedListBox::items() const
{
    return m_model->stringList();
}

int SortedListBox::selectedIndex() const
{
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    // In single selection the list holds zero or one index, so the first is the only one.
    return selected.isEmpty() ? -1 : selected.constFirst().row();
}

QString SortedListBox::selectedText() const
{
    const int index = selectedIndex();
    return index < 0 ? QString() : item(index);
}

void SortedListBox::select(int index)
{
    const QModelIndex target = m_model->index(index);
    // A negative index or one at count() or above is ignored, and the current selection stays.
    if (!target.isValid())
        return;
    selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
    scrollTo(target);
}

bool SortedListBox::selectKey(const QString &key)
{
    // An exact, case-sensitive match; with duplicate texts the first row holding the key is
    // chosen.
    const int index = int(m_model->stringList().indexOf(key));
    if (index < 0)
        return false;
    select(index);
    return true;
}

QItemSelectionModel::SelectionFlags SortedListBox::selectionCommand(const QModelIndex &index,
                                                                    const QEvent *) const
{
    // Every valid row replaces the selection whatever the modifiers, so Ctrl+click cannot
    // deselect; an invalid index (empty space) leaves it untouched.
    return index.isValid() ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::NoUpdate;
}
