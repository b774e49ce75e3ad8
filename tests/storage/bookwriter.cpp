// A second program on the same book: adds `count` persons named "<prefix>, <n>" one command at a
// time, as a user of another instance would, taking a changed book as it now is and trying again.
//   bookwriter BOOK PREFIX COUNT

#include "storage/bookmodule.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;
    BookModule book;
    book.BookPath = args[1];
    const int count = args[3].toInt();
    if (auto error = book.LoadHeader()) {
        std::fprintf(stderr, "%s\n", qPrintable(error->message));
        return 1;
    }
    for (int n = 1; n <= count; ++n) {
        PersonRecord person;
        const QString last = args[2];
        const QString first = QString::number(n);
        person.LastName = fixedWidth(last, 120);
        person.FirstName = fixedWidth(first, 120);
        person.FullName = fixedWidth(last + QStringLiteral(", ") + first, 240);
        for (;;) {
            const BookOutcome outcome = book.AddPerson(person);
            if (outcome.kind == BookOutcome::Done)
                break;
            if (outcome.kind != BookOutcome::Changed) {
                std::fprintf(stderr, "%d %s\n", int(outcome.kind), qPrintable(outcome.error.message));
                return 1;
            }
        }
    }
    return 0;
}
