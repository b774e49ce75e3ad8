#include "storabletext.h"

#include "exchange/westernspelling.h"
#include "storage/codepage.h"

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTextBlock>
#include <QToolTip>
#include <QValidator>

#include <algorithm>
#include <utility>

namespace {

// Line breaks as a text document holds them.
bool isBreak(QChar c)
{
    return c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
}

class StorableValidator final : public QValidator
{
public:
    StorableValidator(int limit, QObject *parent)
        : QValidator(parent)
        , m_limit(limit)
    {
    }

    State validate(QString &input, int &position) const override
    {
        m_refusal = StorableText::refusal(input, m_limit);
        const qsizetype first = CodePage::firstUnstorable(input);
        if (first < 0 && input.size() > m_size)
            m_word.forget();
        m_size = input.size();
        if (m_refusal.isEmpty())
            return Acceptable;
        // Too long already, or holding a character with no Latin spelling: refused as it is.
        if (input.size() > m_limit || first < 0)
            return Invalid;
        // What was typed or pasted ends at the cursor; the box held only storable text before.
        const bool atCursor = first < position && CodePage::firstUnstorable(QStringView(input).sliced(position)) < 0;
        const QStringView before = QStringView(input).first(atCursor ? first : 0);
        const QString inserted = atCursor ? input.sliced(first, position - first) : input.first(position);
        const QStringView after = QStringView(input).sliced(position);
        const StorableText::TypedWord::Spelling spelling = m_word.spell(before, inserted);
        if (spelling.text.isNull())
            return Invalid;
        const QString latin = before.chopped(spelling.replaced).toString() + spelling.text + after.toString();
        if (!StorableText::refusal(latin, m_limit).isEmpty())
            return Invalid;
        m_tip = StorableText::storedAs(spelling.word, spelling.text);
        position = int(before.size() - spelling.replaced + spelling.text.size());
        input = latin;
        m_size = input.size();
        m_refusal.clear();
        return Acceptable;
    }

    [[nodiscard]] QString refusal() const { return m_refusal; }
    // The tip for the Latin spelling that the last edit stored, once.
    [[nodiscard]] QString takeTip() const { return std::exchange(m_tip, QString()); }

private:
    int m_limit;
    mutable QString m_refusal;
    mutable QString m_tip;
    mutable StorableText::TypedWord m_word;
    // The length of the text last validated: a longer one that the code page holds whole had a
    // character of it typed, which ends the word.
    mutable qsizetype m_size = 0;
};

} // namespace

namespace StorableText {

void tell(QWidget *box, const QString &reason)
{
    QToolTip::showText(box->mapToGlobal(QPoint(0, box->height())), reason, box);
}

void guard(QLineEdit *box, int limit)
{
    auto *validator = new StorableValidator(limit, box);
    box->setValidator(validator);
    QObject::connect(box, &QLineEdit::inputRejected, validator, [box, validator] {
        tell(box, validator->refusal());
    });
    QObject::connect(box, &QLineEdit::textEdited, validator, [box, validator] {
        if (const QString tip = validator->takeTip(); !tip.isEmpty())
            tell(box, tip);
    });
}

TypedWord::Spelling TypedWord::spell(QStringView before, const QString &inserted)
{
    // The longest start of the word whose spelling `before` ends in: after a backspace, the
    // word is shorter than what was typed of it.
    qsizetype kept = m_word.size();
    QString keptSpelling;
    for (; kept > 0; --kept) {
        keptSpelling = latinSpelling(m_word.first(kept));
        if (!keptSpelling.isEmpty() && before.endsWith(keptSpelling))
            break;
    }
    Spelling spelling;
    spelling.word = m_word.first(kept) + inserted;
    spelling.text = latinSpelling(spelling.word);
    if (spelling.text.isNull())
        return spelling;
    spelling.replaced = kept > 0 ? keptSpelling.size() : 0;
    m_word = spelling.word;
    return spelling;
}

} // namespace StorableText

PostalTextBox::PostalTextBox(int limit, QWidget *parent)
    : QPlainTextEdit(parent)
    , m_limit(limit)
{
}

void PostalTextBox::setStoredText(const QString &stored)
{
    QString shown;
    shown.reserve(stored.size());
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const QChar c = stored.at(i);
        if (c == QLatin1Char('\r') && i + 1 < stored.size() && stored.at(i + 1) == QLatin1Char('\n')) {
            shown += QLatin1Char('\n');
            ++i;
        } else if (c == QLatin1Char('\r')) {
            shown += LoneCr;
        } else if (c == QLatin1Char('\n')) {
            shown += LoneLf;
        } else {
            shown += c;
        }
    }
    setPlainText(shown);
}

QString PostalTextBox::storedText() const
{
    // The raw text: toPlainText() would turn a no-break space into a plain one.
    const QString raw = document()->toRawText();
    QString stored;
    stored.reserve(raw.size() + 16);
    for (const QChar c : raw) {
        if (isBreak(c))
            stored += QLatin1String("\r\n");
        else if (c == LoneCr)
            stored += QLatin1Char('\r');
        else if (c == LoneLf)
            stored += QLatin1Char('\n');
        else
            stored += c;
    }
    return stored;
}

bool PostalTextBox::accepts(const QString &inserted)
{
    const QTextCursor cursor = textCursor();
    const qsizetype start = cursor.selectionStart();
    QString after = document()->toRawText();
    after.replace(start, cursor.selectionEnd() - start, inserted);
    // A line break is stored as two characters, CR and LF.
    const qsizetype size = after.size() + std::count_if(after.cbegin(), after.cend(), isBreak);
    // What the book would hold. The pictures of lone breaks the box shows stand for their bytes;
    // typed or pasted, they are characters the book cannot hold.
    const qsizetype end = start + inserted.size();
    for (qsizetype i = 0; i < after.size(); ++i) {
        QChar &c = after[i];
        if (isBreak(c))
            c = QLatin1Char('\n');
        else if (c == LoneCr && (i < start || i >= end))
            c = QLatin1Char('\r');
        else if (c == LoneLf && (i < start || i >= end))
            c = QLatin1Char('\n');
    }
    const QString reason = StorableText::refusal(after, m_limit, size);
    if (reason.isEmpty())
        return true;
    StorableText::tell(this, reason);
    return false;
}

bool PostalTextBox::insertWordSpelled(const QString &text)
{
    const QTextCursor original = textCursor();
    const QTextBlock block = original.block();
    const qsizetype start = original.selectionStart();
    const QString before = block.text().left(int(start - block.position()));
    const StorableText::TypedWord::Spelling spelling = m_word.spell(before, text);
    if (spelling.text.isNull())
        return false;
    // The word's spelling so far is selected, to be replaced with the whole word's.
    QTextCursor word = original;
    word.setPosition(int(start - spelling.replaced));
    word.setPosition(original.selectionEnd(), QTextCursor::KeepAnchor);
    setTextCursor(word);
    if (!accepts(spelling.text)) {
        setTextCursor(original);
        return true;
    }
    insertPlainText(spelling.text);
    StorableText::tell(this, StorableText::storedAs(spelling.word, spelling.text));
    return true;
}

bool PostalTextBox::insertSpelled(const QString &text)
{
    if (text.contains(LoneCr) || text.contains(LoneLf))
        return false;
    if (CodePage::firstUnstorable(text) < 0) {
        m_word.forget();
        return false;
    }
    if (!text.contains(QChar::ParagraphSeparator) && insertWordSpelled(text))
        return true;
    // Line by line: the box's line breaks are no characters of the code page.
    QStringList lines = text.split(QChar::ParagraphSeparator);
    bool respelled = false;
    for (QString &line : lines) {
        if (CodePage::firstUnstorable(line) < 0)
            continue;
        line = StorableText::latinSpelling(line);
        if (line.isNull())
            return false;
        respelled = true;
    }
    if (!respelled)
        return false;
    const QString latin = lines.join(QChar::ParagraphSeparator);
    if (accepts(latin)) {
        insertPlainText(latin);
        StorableText::tell(this, StorableText::storedAs(text, latin));
    }
    return true;
}

void PostalTextBox::keyPressEvent(QKeyEvent *event)
{
    if (!isReadOnly()) {
        const QString text = event->text();
        const bool lineBreak = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        const bool typed = !text.isEmpty() && text.at(0).isPrint();
        if (typed && !lineBreak && insertSpelled(text)) {
            event->accept();
            return;
        }
        if ((lineBreak || typed) && !accepts(lineBreak ? QString(QChar::ParagraphSeparator) : text)) {
            event->accept();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

void PostalTextBox::insertFromMimeData(const QMimeData *source)
{
    if (isReadOnly() || !source || !source->hasText())
        return;
    // Pasted lines become lines of the address, whichever break they came with. Every
    // character takes at least one byte on disk, so a text longer than the field is refused
    // before any work in proportion to it.
    QString text = source->text();
    if (text.size() > m_limit) {
        StorableText::tell(this, StorableText::refusal(text, m_limit, text.size() + storedText().size()));
        return;
    }
    text.replace(QLatin1String("\r\n"), QString(QChar::ParagraphSeparator));
    text.replace(QLatin1Char('\r'), QChar::ParagraphSeparator);
    text.replace(QLatin1Char('\n'), QChar::ParagraphSeparator);
    if (insertSpelled(text) || !accepts(text))
        return;
    insertPlainText(text);
}

void PostalTextBox::inputMethodEvent(QInputMethodEvent *event)
{
    if (!isReadOnly() && !event->commitString().isEmpty() && event->preeditString().isEmpty()
        && insertSpelled(event->commitString())) {
        event->accept();
        return;
    }
    if (!isReadOnly() && !event->commitString().isEmpty() && !accepts(event->commitString())) {
        event->accept();
        return;
    }
    QPlainTextEdit::inputMethodEvent(event);
}
