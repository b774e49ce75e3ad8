/*
 * Implements the find box: a fixed-size dialog laid out in twips. Find Next or F3 passes its text
 * to the Finder callback, and the outcome appears as a note below. The note clears whenever the
 * text changes, so it always speaks of the last search. Find Next is enabled only while the text
 * holds more than spaces. Close rejects the dialog.
 */
#include "findform.h"

#include "ui/icons.h"
#include "ui/twips.h"

#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>

namespace {

// The design, in twips.
constexpr int ClientWidth = 5400;
constexpr int ClientHeight = 1200;
const QRect FindCaptionRect = twips(120, 165, 735, 255);
const QRect FindTextRect = twips(840, 120, 3135, 285);
const QRect FindNextButtonRect = twips(4080, 120, 1215, 375);
const QRect CloseButtonRect = twips(4080, 600, 1215, 375);
const QRect FindNoteRect = twips(120, 540, 3855, 495);

} // namespace

FindForm::FindForm(Finder finder, QWidget *parent, const QString &text)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_finder(std::move(finder))
{
    setObjectName(QStringLiteral("FindForm"));
    setWindowTitle(tr("Find"));
    setWindowIcon(Icons::person());
    setFixedSize(Twips::size(ClientWidth, ClientHeight));

    auto *caption = new QLabel(tr("&Find:"), this);
    caption->setObjectName(QStringLiteral("FindCaption"));
    caption->setGeometry(FindCaptionRect);

    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("FindText"));
    m_text->setGeometry(FindTextRect);
    m_text->setAccessibleName(tr("Find"));
    m_text->setAccessibleDescription(tr("Part of a name, an address, an e-mail address, a telephone number or "
                                        "another field the book shows"));
    caption->setBuddy(m_text);

    m_findNextButton = new QPushButton(tr("Find &Next"), this);
    m_findNextButton->setObjectName(QStringLiteral("FindNextButton"));
    m_findNextButton->setGeometry(FindNextButtonRect);
    m_findNextButton->setDefault(true);
    // Starts disabled; setText below runs textChanged, which enables it for a prefilled text that
    // is not blank.
    m_findNextButton->setEnabled(false);

    auto *close = new QPushButton(tr("&Close"), this);
    close->setObjectName(QStringLiteral("CloseButton"));
    close->setGeometry(CloseButtonRect);
    // Close never becomes the default button when it has focus, so Enter keeps pressing Find Next.
    close->setAutoDefault(false);

    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("FindNote"));
    m_note->setGeometry(FindNoteRect);
    m_note->setWordWrap(true);
    m_note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // No accessible name of its own: a screen reader reads the note itself, and hears it change.

    // F3 goes on as the button does; the button keeps its access key.
    auto *again = new QShortcut(QKeySequence(Qt::Key_F3), this);
    // F3 goes through click(), which does nothing while the button is disabled, so F3 never
    // searches for blank text.
    connect(again, &QShortcut::activated, m_findNextButton, &QPushButton::click);
    connect(m_findNextButton, &QPushButton::clicked, this, &FindForm::findNextClicked);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_text, &QLineEdit::textChanged, this, &FindForm::textChanged);

    setTabOrder(m_text, m_findNextButton);
    setTabOrder(m_findNextButton, close);
    // Set after the connections, so textChanged runs for the prefilled text; selectAll lets the
    // first keystroke replace it.
    m_text->setText(text);
    m_text->selectAll();
    m_text->setFocus();
}

QString FindForm::note() const
{
    return m_note->text();
}

void FindForm::textChanged(const QString &text)
{
    // Spaces alone are nothing to look for.
    m_findNextButton->setEnabled(!text.trimmed().isEmpty());
    // Any edit clears the note, so an old outcome is never shown beside new text.
    m_note->clear();
}

void FindForm::findNextClicked()
{
    const QString text = m_text->text();
    // A second guard, for a click that comes while the text holds only spaces.
    if (text.trimmed().isEmpty())
        return;
    // A long text is cut short in the note, which has room for two lines.
    const QString shown = m_note->fontMetrics().elidedText(text.trimmed(), Qt::ElideRight, m_note->width() / 2);
    // The finder gets the text untrimmed; only the note's copy is trimmed and cut.
    m_note->setText(noteFor(m_finder(text), shown));
}

// Found gives an empty note. The other outcomes give a sentence, with the shown text quoted for
// Only and NotFound; for example, Only with "Smith" gives: No other person holds "Smith". A value
// outside the enum also gives an empty note.
QString FindForm::noteFor(Outcome outcome, const QString &shown)
{
    switch (outcome) {
    case Outcome::Found:
        return {};
    case Outcome::Wrapped:
        return tr("Passed the end of the list; went on from the top.");
    case Outcome::Only:
        return tr("No other person holds \"%1\".").arg(shown);
    case Outcome::NotFound:
        return tr("No person holds \"%1\".").arg(shown);
    case Outcome::Failed:
        return tr("The book could not be read.");
    }
    return {};
}
