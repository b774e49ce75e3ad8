/*
 * Lists the groups of likely duplicates and lets the user merge one group at a time through the
 * Merger callback given at construction. showGroups replaces m_groups and the list rows together,
 * so a row number always indexes the group it shows. After each merge, the callback's answer is
 * shown in place of the old groups. Merge and activating a row both lead to mergeClicked, and
 * Close rejects.
 */
#include "duplicatesform.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

DuplicatesForm::DuplicatesForm(const QList<Group> &groups, Merger merge, QWidget *parent)
    : QDialog(parent)
    , m_merge(std::move(merge))
{
    setObjectName(QStringLiteral("DuplicatesForm"));
    setWindowTitle(tr("Find Duplicates"));
    auto *layout = new QVBoxLayout(this);
    m_caption = new QLabel(this);
    m_caption->setObjectName(QStringLiteral("DuplicatesLabel"));
    m_caption->setWordWrap(true);
    layout->addWidget(m_caption);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("DuplicatesList"));
    // At least 70 average characters wide, so the joined keys and the reason mostly fit.
    m_list->setMinimumWidth(fontMetrics().averageCharWidth() * 70);
    // Both caption texts carry an access key, and the buddy sends it to the list.
    m_caption->setBuddy(m_list);
    layout->addWidget(m_list);
    auto *buttons = new QDialogButtonBox(this);
    m_mergeButton = buttons->addButton(tr("&Merge..."), QDialogButtonBox::ActionRole);
    m_mergeButton->setObjectName(QStringLiteral("MergeButton"));
    QPushButton *close = buttons->addButton(QDialogButtonBox::Close);
    close->setObjectName(QStringLiteral("CloseButton"));
    connect(m_mergeButton, &QPushButton::clicked, this, &DuplicatesForm::mergeClicked);
    connect(m_list, &QListWidget::itemActivated, this, &DuplicatesForm::mergeClicked);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    showGroups(groups);
}

void DuplicatesForm::showGroups(const QList<Group> &groups)
{
    // Kept in step with the list's rows, which mergeClicked relies on to map a row to its keys.
    m_groups = groups;
    m_list->clear();
    for (const Group &group : groups) {
        //: %1 lists the persons' keys, %2 says why they are likely one.
        m_list->addItem(tr("%1 (%2)").arg(group.keys.join(QLatin1String("; ")), group.why));
    }
    m_caption->setText(groups.isEmpty() ? tr("&Nobody in this book seems to be there twice.")
                                        : tr("&Persons who are likely one; choose a group and Merge to make one "
                                             "person of them:"));
    // With no groups, Merge is disabled and no row is current.
    m_mergeButton->setEnabled(!groups.isEmpty());
    if (!groups.isEmpty())
        m_list->setCurrentRow(0);
    m_list->setFocus();
}

void DuplicatesForm::mergeClicked()
{
    const int row = m_list->currentRow();
    // Guards against no current row (-1), as on an empty list.
    if (row < 0 || row >= m_groups.size())
        return;
    // The list is rebuilt from the merger's answer, and its first group is selected again.
    showGroups(m_merge(m_groups.at(row).keys));
}
