#include "sortedlistbox.h"

#include "storage/keyorder.h"

#include <QStringListModel>

SortedListBox::SortedListBox(QWidget *parent)
    : QListView(parent)
    , m_model(new QStringListModel(this))
    , m_collator(addressBookCollator())
{
    setModel(m_model);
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
    m_model->setStringList(items);
}

void SortedListBox::clear()
{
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
    if (!target.isValid())
        return;
    selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
    scrollTo(target);
}
