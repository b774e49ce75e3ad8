/*
 * Lists the persons that left the book and puts the selected ones back. fill() reads the removed
 * entries from BookModule::ReadRemoved and reports any error and notices. It then adds one row per
 * person key, keeping the history entry's sequence and the key in the row's data. putBackClicked()
 * restores each selected row through RestorePerson while one BookModule::Command is alive, gathers
 * all messages into one box, then refills the list. Put Back is enabled only while at least one
 * row is selected.
 */
#include "recentlyremovedform.h"

#include "storage/bookmodule.h"
#include "ui/messageboxes.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSet>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Where in an item the entry and the key are kept for Put Back.
constexpr int SequenceRole = Qt::UserRole;
constexpr int KeyRole = Qt::UserRole + 1;

// How a person left the book, in one form for every row: "Removed", "Removed by Undo of ...".
// `label` is the entry's own name for what it did.
QString how(HistoryCommand command, const QString &label)
{
    // Remove and Sync get fixed texts. Undo, Redo and every other command quote the entry's own
    // label.
    switch (command) {
    case HistoryCommand::Remove:
        return RecentlyRemovedForm::tr("Removed");
    case HistoryCommand::Sync:
        return RecentlyRemovedForm::tr("Removed by a sync");
    //: %1 is what was taken back or made again, e.g. "Add Smith, Anna".
    case HistoryCommand::Undo:
        return RecentlyRemovedForm::tr("Removed by Undo of \"%1\"").arg(label);
    case HistoryCommand::Redo:
        return RecentlyRemovedForm::tr("Removed by Redo of \"%1\"").arg(label);
    default:
        return RecentlyRemovedForm::tr("Removed by \"%1\"").arg(label);
    }
}

} // namespace

RecentlyRemovedForm::RecentlyRemovedForm(BookModule &book, MessageBoxes &messages, QWidget *parent)
    : QDialog(parent)
    , m_book(book)
    , m_messages(messages)
{
    setObjectName(QStringLiteral("RecentlyRemovedForm"));
    setWindowTitle(tr("Recently Removed"));

    auto *caption = new QLabel(tr("Persons that &left the book, newest first:"), this);
    caption->setObjectName(QStringLiteral("RemovedLabel"));
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("RemovedList"));
    m_list->setAccessibleName(tr("Removed persons"));
    m_list->setColumnCount(3);
    m_list->setHeaderLabels({tr("Person"), tr("When"), tr("How")});
    m_list->setRootIsDecorated(false);
    // Several rows can be selected, so one Put Back can restore many persons.
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setMinimumSize(520, 240);
    caption->setBuddy(m_list);

    auto *buttons = new QDialogButtonBox(this);
    m_putBackButton = buttons->addButton(tr("&Put Back"), QDialogButtonBox::ActionRole);
    m_putBackButton->setObjectName(QStringLiteral("PutBackButton"));
    QPushButton *close = buttons->addButton(QDialogButtonBox::Close);
    close->setObjectName(QStringLiteral("CloseButton"));
    close->setText(tr("&Close"));
    connect(m_putBackButton, &QPushButton::clicked, this, &RecentlyRemovedForm::putBackClicked);
    // Close rejects the dialog. Whether anything was put back is kept separately in m_putBack.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_list, &QTreeWidget::itemSelectionChanged, this,
            [this] { m_putBackButton->setEnabled(!m_list->selectedItems().isEmpty()); });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(caption);
    layout->addWidget(m_list);
    layout->addWidget(buttons);
    fill();
}

void RecentlyRemovedForm::fill()
{
    m_list->clear();
    QList<BookModule::RemovedPerson> removed;
    // On a read error the message is shown, and the list is built from whatever `removed` holds.
    if (auto error = m_book.ReadRemoved(removed))
        m_messages.show(this, error->message, MessageBoxes::Critical);
    for (const QString &notice : m_book.takeNotices())
        m_messages.show(this, notice);
    const QLocale locale;
    // A person removed, brought back by Undo and removed again by Redo is in the history more
    // than once: the newest entry stands for them, and Put Back takes them from it.
    QSet<QString> listed;
    // The first entry read for each key is kept and later ones are skipped, so a person shows
    // once.
    for (const BookModule::RemovedPerson &gone : std::as_const(removed)) {
        if (listed.contains(gone.person.key()))
            continue;
        listed.insert(gone.person.key());
        auto *item = new QTreeWidgetItem(m_list, {gone.person.key(),
                                                  locale.toString(gone.when.toLocalTime(), QLocale::ShortFormat),
                                                  how(gone.kind, gone.label)});
        // The sequence names the history entry that RestorePerson takes the person from.
        item->setData(0, SequenceRole, gone.sequence);
        item->setData(0, KeyRole, gone.person.key());
    }
    m_list->header()->resizeSections(QHeaderView::ResizeToContents);
    // The first row is made current so the list opens on the newest entry; Put Back's state is
    // then set from the selection.
    if (m_list->topLevelItemCount() > 0)
        m_list->setCurrentItem(m_list->topLevelItem(0));
    m_putBackButton->setEnabled(!m_list->selectedItems().isEmpty());
}

void RecentlyRemovedForm::putBackClicked()
{
    // The Command object lives for the whole loop, so every restore below runs within its
    // lifetime.
    const BookModule::Command command(m_book);
    QStringList told;
    for (const QTreeWidgetItem *item : m_list->selectedItems()) {
        const QString key = item->data(0, KeyRole).toString();
        QString restoredAs;
        const BookOutcome outcome =
            m_book.RestorePerson(item->data(0, SequenceRole).toULongLong(), key, &restoredAs);
        if (outcome.kind == BookOutcome::Done) {
            // One successful restore is enough to set m_putBack, even if later rows fail.
            m_putBack = true;
            // RestorePerson reports the key actually used. A different key means the old one was
            // taken, and the user is told both.
            if (restoredAs != key)
                told.append(tr("\"%1\" is back as \"%2\": another person has that key now.").arg(key, restoredAs));
            continue;
        }
        // A full book gets its own text. Every other failure uses the outcome's error message.
        const QString why = outcome.kind == BookOutcome::Full ? tr("The book is full.") : outcome.error.message;
        told.append(tr("\"%1\" could not be put back. %2").arg(key, why));
        // NotFound and Duplicate concern only this person, so the loop goes on. Any other failure
        // stops it, and the remaining selected rows are not tried.
        if (outcome.kind != BookOutcome::NotFound && outcome.kind != BookOutcome::Duplicate)
            break;
    }
    if (!told.isEmpty())
        m_messages.show(this, told.join(QLatin1Char('\n')));
    // The list is refilled from the history as it now reads, which also resets Put Back's state.
    fill();
}
