#pragma once

#include <QString>


// The largest possible book, written once for a benchmark run, the plain reference read loop
// the benchmarks measure themselves against.
namespace BigBook {

constexpr int Persons = 32767;

// Writes the book to `path`; answers the key of its last slot. With `contacts` every person
// has an e-mail address "firstK@example.org" and a telephone number as well.
QString write(const QString &path, bool contacts = false);

// One read per slot at its offset, trim, bytewise sort: answers the number of keys.
int referenceLoop(const QString &path);

} // namespace BigBook
