/*
 * Builds the merge dialog from the persons and the book header, then turns the user's choices into
 * one record. The constructor asks PersonMerge::disputes for the fields where the persons differ
 * and skips those the header does not show. Each remaining field gets a group box with one radio
 * button per holder, and every button is kept in m_options with its field and holder index.
 * merged() starts from PersonMerge::proposal and, for each checked option, takes that holder's
 * value. Hidden fields and unchecked options leave the proposal's value.
 */
#include "mergeform.h"

#include "choicelist.h"
#include "exchange/exchangeperson.h"
#include "storage/fieldtable.h"
#include "storage/personmerge.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// A value on one line, as a choice shows it.
QString oneLine(const QString &stored)
{
    // "\r\n" is replaced before a lone "\n", since the other order would leave a stray "\r" in
    // front of each ", ". For example, "12 High St\r\nTown" becomes "12 High St, Town".
    return exportText(stored).replace(QLatin1String("\r\n"), QLatin1String(", ")).replace(QLatin1Char('\n'), QLatin1String(", "));
}

// What the book calls a field: its caption for a user field, "name" for the names.
QString caption(const PersonField &field, const BookHeader &header)
{
    // The full name is always captioned "Name", whatever the header holds.
    if (field.id == FieldId::FullName)
        return MergeForm::tr("Name");
    // A user field takes its header caption only when that caption has text. A blank caption falls
    // through to the field's fixed label.
    for (const UserField &user : userFields()) {
        if (user.member == field.member && !fieldText(header.*user.caption).isEmpty())
            return fieldText(header.*user.caption);
    }
    return fieldLabel(field.member);
}

} // namespace

MergeForm::MergeForm(const QList<PersonRecord> &persons, const BookHeader &header, QWidget *parent)
    : QDialog(parent)
    , m_persons(persons)
{
    setObjectName(QStringLiteral("MergeForm"));
    setWindowTitle(tr("Merge Persons"));
    auto *layout = new QVBoxLayout(this);
    QStringList keys;
    for (const PersonRecord &person : persons)
        keys.append(person.key());
    auto *intro = new QLabel(tr("%1 become one person. Where they differ, choose what to keep; a value only one "
                                "of them has is kept. Undo takes the merge back, and Recently Removed keeps "
                                "the others as they were.")
                                 .arg(keys.join(QLatin1String("; "))),
                             this);
    intro->setObjectName(QStringLiteral("MergeIntroLabel"));
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto *inner = new QWidget(this);
    auto *rows = new QVBoxLayout(inner);
    // A hidden dispute gets no buttons, so merged() keeps the proposal's value for it.
    for (const PersonMerge::Dispute &dispute : PersonMerge::disputes(persons)) {
        if (!dispute.field->shownBy(header))
            continue;
        const QString name = caption(*dispute.field, header);
        auto *box = new QGroupBox(name, inner);
        box->setObjectName(QStringLiteral("Merge%1").arg(QLatin1String(dispute.field->name)));
        auto *grid = new QVBoxLayout(box);
        auto *group = new QButtonGroup(box);
        // `holder` is an index into `persons`, and merged() uses the same index into m_persons.
        for (const qsizetype holder : dispute.holders) {
            const QString value = oneLine(persons.at(holder).*dispute.field->member);
            auto *button = new QRadioButton(value, box);
            // Button names join the box name and the holder index; holder 2 gives "<box name>_2".
            button->setObjectName(QStringLiteral("%1_%2").arg(box->objectName()).arg(holder));
            //: %1 is the field, %2 the value, %3 the person who holds it.
            button->setAccessibleName(tr("%1: %2, from %3").arg(name, value, persons.at(holder).key()));
            group->addButton(button);
            grid->addWidget(button);
            m_options.append({dispute.field, holder, button});
        }
        // The first holder's value is checked from the start, so every shown dispute has a choice
        // even if the user touches nothing.
        group->buttons().first()->setChecked(true);
        rows->addWidget(box);
    }
    ChoiceList::finish(this, layout, inner, rows, QStringLiteral("MergeScroll"));
}

PersonRecord MergeForm::merged() const
{
    PersonRecord merged = PersonMerge::proposal(m_persons);
    for (const Option &option : m_options) {
        // Only the checked button of each group makes take() copy that holder's field over the
        // proposal.
        if (option.button->isChecked())
            PersonMerge::take(merged, m_persons.at(option.holder), *option.field);
    }
    return merged;
}
