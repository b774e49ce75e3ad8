// Person › Find: the next person, in the list's order, whose shown fields hold a text.

#include "mainform.h"

#include "exchange/westernspelling.h"
#include "mainwindow/sortedlistbox.h"
#include "storage/bookmodule.h"
#include "storage/personsearch.h"
#include "ui/messageboxes.h"
#include "ui/windowplacement.h"

#include <QSet>

void MainForm::findClicked()
{
    FindForm dialog(
        [this](const QString &text) {
            m_lastFind = text;
            return findNext(text);
        },
        this, m_lastFind);
    WindowPlacement::placeBeside(&dialog, dialogOwnerPosition());
    dialog.exec();
}

void MainForm::findNextClicked()
{
    // Nothing looked for yet: F3 asks what, as Find does.
    if (m_lastFind.trimmed().isEmpty()) {
        findClicked();
        return;
    }
    const FindForm::Outcome outcome = findNext(m_lastFind);
    const QString note = FindForm::noteFor(outcome, m_lastFind.trimmed());
    if (outcome != FindForm::Outcome::Failed && !note.isEmpty())
        m_platform.messages.show(this, note);
}

FindForm::Outcome MainForm::findNext(const QString &text)
{
    const BookModule::Command command(m_book);
    // The fields the person dialogs show, compared as the list sorts, so that what the user
    // sees there is what is found; the text spelled as the book stores what is typed.
    const PersonSearch search(WesternSpelling::searchText(text), PersonSearch::shownFields(m_book.Header),
                              SortedListBox::addressBookCollator());
    QSet<QString> holders;
    const MaybeError error = m_book.SearchPersons(
        search, [&holders](int, QByteArrayView record) { holders.insert(decodeKey(record)); });
    showNotices();
    if (error) {
        report(*error);
        return FindForm::Outcome::Failed;
    }
    // In the list's order from the item after the selected one, round to the selected one;
    // without a selection from the top. A person another program added since the list was
    // read is not in it and is not found.
    const QStringList items = m_list->items();
    const int selected = m_list->selectedIndex();
    const int count = int(items.size());
    for (int step = 1; step <= count; ++step) {
        const int index = (selected + step) % count;
        if (!holders.contains(items.at(index)))
            continue;
        m_list->select(index);
        if (index == selected)
            return FindForm::Outcome::Only;
        return selected >= 0 && index < selected ? FindForm::Outcome::Wrapped : FindForm::Outcome::Found;
    }
    return FindForm::Outcome::NotFound;
}
