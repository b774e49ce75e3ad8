#pragma once

#include "bookchangelog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QList>
#include <QString>

class BookModule;

// Undo, Redo and Recently Removed: what the change log's history offers to take back, and the
// commands that take it back or put a removed person in again, on the book's own operations.
class BookUndo
{
    Q_DECLARE_TR_FUNCTIONS(BookModule)

public:
    // What Undo and Redo would take back now: the entry's sequence and its label. A sequence
    // of 0 means there is nothing.
    struct Step {
        quint64 sequence = 0;
        QString label;
    };
    // A person that left the book, as the history tells it.
    struct RemovedPerson {
        quint64 sequence = 0;
        QDateTime when;
        HistoryCommand kind = HistoryCommand::Other;
        QString command; // kind's stored name
        QString label;
        PersonRecord person;
    };

    BookUndo(BookModule &book, BookFile &file, ChangeLog &log);
    BookUndo(const BookUndo &) = delete;
    BookUndo &operator=(const BookUndo &) = delete;

    [[nodiscard]] MaybeError nextSteps(Step &undo, Step &redo);
    [[nodiscard]] BookOutcome takeBack(bool redo, QString *label);
    [[nodiscard]] MaybeError readRemoved(QList<RemovedPerson> &removed);
    [[nodiscard]] BookOutcome restorePerson(quint64 sequence, const QString &key, QString *restoredAs);

    // The entries (newest first) that Undo and Redo would take back now, -1 for none.
    static void findSteps(const QList<BookHistory::Summary> &entries, int &undo, int &redo);

private:
    [[nodiscard]] QString standingInTheWay(const BookHistory::Record &record, qint64 at);

    BookModule &m_book;
    BookFile &m_file;
    ChangeLog &m_log;
};
