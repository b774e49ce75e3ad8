#pragma once

#include "exchange/storablevalue.h"

#include <QPlainTextEdit>
#include <QString>
#include <QStringView>

class QLineEdit;

// A box holds only what its field in the book can store: at most so many characters, each one
// in the book's code page. A letter outside the code page goes in as its Latin spelling, the
// one the import gives ("Παπαδόπουλος" as "Papadópoulos"), and a tip beside the box says what
// was stored. Input that is still too long, or holds a character with no Latin spelling
// (Chinese, Korean), is refused where it is typed, pasted or dropped, and the tip says why, so
// nothing is changed silently on its way to the file. Checking the text a box would hold, never
// more than its limit, keeps every paste quick however long the clipboard's text is.
namespace StorableText {

using StorableValue::latinSpelling;
using StorableValue::refusal;
using StorableValue::storedAs;

// Shows `reason` beside `box`.
void tell(QWidget *box, const QString &reason);

// The word a box is given in another script, a letter or a paste at a time. Each new letter
// spells the whole word again, so that typed text is spelled as the same text pasted or
// imported: "Παπαδόπουλος" typed is "Papadópoulos", as "ου" is "ou" and not "o" and "y".
class TypedWord
{
public:
    struct Spelling {
        qsizetype replaced = 0;  // characters at the end of `before` that the spelling replaces
        QString text;            // the word's Latin spelling; null when it has none
        QString word;            // the word as it was typed
    };

    // The spelling for `inserted` (which holds characters outside the code page) put in after
    // `before`: of the word it continues, where `before` ends in that word's spelling.
    [[nodiscard]] Spelling spell(QStringView before, const QString &inserted);
    // A character of the code page was typed: the next letter begins a word.
    void forget() { m_word.clear(); }

private:
    QString m_word;
};

void guard(QLineEdit *box, int limit);

} // namespace StorableText

// The multi-line postal box. On disk its lines end in CR LF; a CR or LF that stands alone
// shows as the control picture of its byte, so that OK on an unchanged address writes back
// the bytes that were read.
class PostalTextBox : public QPlainTextEdit
{
    Q_OBJECT

public:
    // The pictures of a lone CR and a lone LF. They are outside the code page, so nobody can
    // store them and the mapping back is unambiguous, and they are arrows the windows' font has
    // (its Unicode control pictures for CR and LF are missing there and would show as empty boxes).
    static constexpr QChar LoneCr{0x21B5}; // ↵
    static constexpr QChar LoneLf{0x2193}; // ↓

    PostalTextBox(int limit, QWidget *parent = nullptr);

    void setStoredText(const QString &stored);
    [[nodiscard]] QString storedText() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    void inputMethodEvent(QInputMethodEvent *event) override;

private:
    // Whether `inserted` (in the box's own form) may replace the selection; tells why not.
    bool accepts(const QString &inserted);
    // Inserts the Latin spelling of `text` where it needs one, and says so; false when `text`
    // needs none and goes in as it is.
    bool insertSpelled(const QString &text);
    // Inserts one line's Latin spelling, of the whole word it continues.
    bool insertWordSpelled(const QString &text);

    int m_limit;
    StorableText::TypedWord m_word;
};
