// A second program on the same book: adds `count` persons named "<prefix>, <n>" one command at a
// time, as a user of another instance would, taking a changed book as it now is and trying again;
// or changes the e-mail address of the person whose key is KEY, as another window's Edit does.
//   bookwriter BOOK PREFIX COUNT
//   bookwriter BOOK --email KEY ADDRESS

#include "storage/bookmodule.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4 && !(args.size() == 5 && args[2] == QLatin1String("--email")))
        return 2;
    BookModule book;
    book.BookPath = args[1];
    const int count = args[3].toInt();
    if (auto error = book.LoadHeader()) {
        std::fprintf(stderr, "%s\n", qPrintable(error->message));
        return 1;
    }
    if (args[2] == QLatin1String("--email")) {
        int slot = 0;
        if (book.LocatePerson(args[3], book.CurrentPerson, slot) || slot == 0)
            return 1;
        PersonRecord edited = book.CurrentPerson;
        edited.Email = fixedWidth(args[4], 120);
        return book.UpdatePerson(args[3], edited, &book.CurrentPerson).kind == BookOutcome::Done ? 0 : 1;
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
