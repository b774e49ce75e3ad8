/*
 * Lists sync conflicts, one group box per person titled with its key. Each box has a row per
 * conflicting field: a caption and two exclusive radio buttons showing the book's value and the
 * server's, with the server's checked. Each row's book button is kept in m_choices with the
 * conflict's index and the field's member pointer. After the dialog closes, keptMine reads those
 * choices. Fields in the conflict's outside set get an explanation row beneath their buttons.
 */
#include "syncconflictsform.h"

#include "choicelist.h"
#include "exchange/exchangeperson.h"
#include "sync/syncconflicts.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// A value as the button shows it: one line, and a word for nothing.
QString shown(const QString &stored)
{
    QString text = exportText(stored);
    // CR LF must be replaced before lone LF; in the other order "\r\n" would leave a CR before the
    // comma.
    text.replace(QLatin1String("\r\n"), QLatin1String(", ")).replace(QLatin1Char('\n'), QLatin1String(", "));
    return text.isEmpty() ? SyncConflictsForm::tr("(empty)") : text;
}

} // namespace

SyncConflictsForm::SyncConflictsForm(const QList<SyncConflict> &conflicts, const QString &conflictsFile, QWidget *parent)
    : QDialog(parent)
    , m_conflicts(conflicts)
{
    setObjectName(QStringLiteral("SyncConflictsForm"));
    setWindowTitle(tr("Conflicts"));
    auto *layout = new QVBoxLayout(this);
    auto *intro = new QLabel(tr("These persons were changed on this computer and on the server. The server's values "
                                "are in the book now; choose \"On this computer\" to keep yours instead, and the next "
                                "sync sends it to the server. The book's values stay recorded in %1.")
                                 .arg(conflictsFile),
                             this);
    intro->setObjectName(QStringLiteral("ConflictsIntroLabel"));
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto *inner = new QWidget(this);
    auto *rows = new QVBoxLayout(inner);
    for (int c = 0; c < conflicts.size(); ++c) {
        const SyncConflict &conflict = conflicts.at(c);
        auto *box = new QGroupBox(conflict.key, inner);
        box->setObjectName(QStringLiteral("Conflict%1").arg(c));
        auto *grid = new QGridLayout(box);
        // row counts fields, for object names, while gridRow counts grid rows. With two fields
        // where the first was changed outside, field 0 sits on grid row 0, its reason on row 1,
        // and field 1 on grid row 2 with the name suffix _1.
        int row = 0, gridRow = 0;
        for (const SyncConflicts::Member member : conflict.fields) {
            const QString label = fieldLabel(member);
            // The member pointer reads the same PersonRecord field from the book's record and from
            // the server's.
            const QString mineValue = shown(conflict.mine.*member);
            const QString theirsValue = shown(conflict.theirs.*member);
            auto *caption = new QLabel(label, box);
            auto *mine = new QRadioButton(tr("On this computer: %1").arg(mineValue), box);
            auto *theirs = new QRadioButton(tr("On the server: %1").arg(theirsValue), box);
            const QString name = QStringLiteral("Conflict%1_%2").arg(c).arg(row);
            mine->setObjectName(name + QLatin1String("_Mine"));
            theirs->setObjectName(name + QLatin1String("_Server"));
            // A screen reader names the value it chooses, not only whose it is.
            mine->setAccessibleName(tr("%1, %2, on this computer: %3").arg(conflict.key, label, mineValue));
            theirs->setAccessibleName(tr("%1, %2, on the server: %3").arg(conflict.key, label, theirsValue));
            // One group per field, so the two buttons exclude each other only within their own
            // row.
            auto *group = new QButtonGroup(box);
            group->addButton(mine);
            group->addButton(theirs);
            // Checked to match the book, which already holds the server's value, so OK with no
            // change keeps none of the book's values.
            theirs->setChecked(true);
            caption->setBuddy(theirs);
            grid->addWidget(caption, gridRow, 0);
            grid->addWidget(mine, gridRow, 1);
            grid->addWidget(theirs, gridRow, 2);
            if (conflict.outside.contains(member)) {
                // Not changed on both sides: say what happened, beneath the choice and to a screen reader.
                const QString why = tr("Changed outside Tollimer; the server's value is back in the book, yours is kept: "
                                       "choose \"On this computer\" to take it back.");
                auto *reason = new QLabel(why, box);
                reason->setObjectName(name + QLatin1String("_Reason"));
                reason->setWordWrap(true);
                mine->setAccessibleDescription(why);
                theirs->setAccessibleDescription(why);
                // The reason goes on the next grid row under both buttons; the increment at the
                // end of the loop then steps past it.
                grid->addWidget(reason, ++gridRow, 1, 1, 2);
            }
            // Only the book's button is kept: the server's button is checked exactly when this one
            // is not.
            m_choices.append({c, member, mine});
            ++row;
            ++gridRow;
        }
        rows->addWidget(box);
    }
    ChoiceList::finish(this, layout, inner, rows, QStringLiteral("ConflictsScroll"));
}

QList<QList<QString PersonRecord::*>> SyncConflictsForm::keptMine() const
{
    // Sized to the conflict count, so indexes match the conflicts list and a conflict with nothing
    // kept gets an empty list.
    QList<QList<QString PersonRecord::*>> kept(m_conflicts.size());
    for (const Choice &choice : m_choices) {
        if (choice.mine->isChecked())
            kept[choice.conflict].append(choice.member);
    }
    return kept;
}
