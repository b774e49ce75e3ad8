#pragma once

#include <QString>
#include <QStringList>

// A read-only look at a book file for what the program itself never checks: the count
// against the file's length, empty and duplicate keys, and bytes that no counted field holds.
struct BookCheck {
    int persons = 0;       // the count in the header
    QStringList problems;  // things that make the book read otherwise than it was written
    QStringList notes;     // harmless, but worth knowing
    QString error;         // the file could not be read at all

    [[nodiscard]] static BookCheck run(const QString &path);
};
