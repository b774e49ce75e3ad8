#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

// Person › Find: one box for a half-remembered part of a person. Enter, Find Next and F3 each
// select the next person, after the one selected, whose shown fields hold the text; the dialog
// stays open, so that the next press goes on from there, and says when the search went on from
// the top of the list or found nobody. Close or Escape ends it.
class FindForm : public QDialog
{
    Q_OBJECT

public:
    // How a search ended, as the dialog tells it.
    enum class Outcome {
        Found,    // the next person is selected
        Wrapped,  // found, after going on from the top of the list
        Only,     // the selected person is the only one who holds the text
        NotFound, // nobody holds it; the selection stays
        Failed,   // the book could not be read; the finder told the user why
    };
    // Selects the next person who holds the text, or nobody.
    using Finder = std::function<Outcome(const QString &text)>;

    // `text` is what the box offers first, selected: the last text looked for.
    explicit FindForm(Finder finder, QWidget *parent = nullptr, const QString &text = {});

    // The note under the box, as it stands.
    [[nodiscard]] QString note() const;
    // What a search's end tells the user about `shown` (the text looked for), or nothing.
    [[nodiscard]] static QString noteFor(Outcome outcome, const QString &shown);

private:
    void findNextClicked();
    void textChanged(const QString &text);

    Finder m_finder;
    QLineEdit *m_text;
    QPushButton *m_findNextButton;
    QLabel *m_note;
};
