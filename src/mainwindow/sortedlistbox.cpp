#include "sortedlistbox.h"

#include <QStringListModel>

#include <algorithm>
#include <numeric>
#include <vector>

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
    QLocale locale;
    // The C locale collates by code point; the root order of the language-neutral English
    // collation is what people expect instead.
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(false);
    return collator;
}

void SortedListBox::sortKeys(QStringList &items, const QCollator &collator)
{
    std::vector<QCollatorSortKey> keys;
    keys.reserve(items.size());
    for (const QString &item : std::as_const(items))
        keys.push_back(collator.sortKey(item));
    std::vector<qsizetype> order(items.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const int byCollation = keys[a].compare(keys[b]);
        if (byCollation != 0)
            return byCollation < 0;
        return items.at(a) < items.at(b);
    });
    QStringList sorted;
    sorted.reserve(items.size());
    for (qsizetype i : order)
        sorted.append(items.at(i));
    items = std::move(sorted);
}

void SortedListBox::setItems(QStringList items)
{
    sortKeys(items, m_collator);
    const QString selected = selectedText();
    m_model->setStringList(items);
    // The selection belongs to a person, not to a row: it follows its key to its new place.
    if (!selected.isNull())
        selectKey(selected);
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

bool SortedListBox::selectKey(const QString &key)
{
    const int index = int(m_model->stringList().indexOf(key));
    if (index < 0)
        return false;
    select(index);
    return true;
}

QItemSelectionModel::SelectionFlags SortedListBox::selectionCommand(const QModelIndex &index,
                                                                    const QEvent *) const
{
    return index.isValid() ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::NoUpdate;
}
