#include "personwalker.h"

#include <QScopeGuard>

MaybeError walkPersons(BookModule &book,
                       const std::function<bool(int slot, const PersonRecord &)> &visit)
{
    const int count = book.Header.PersonCount;
    if (count < 1)
        return std::nullopt;
    if (auto error = book.OpenBook(BookModule::Access::Read))
        return error;
    const auto closer = qScopeGuard([&book] { book.CloseBook(); });
    PersonRecord person;
    for (int k = 1; k <= count; ++k) {
        if (auto error = book.ReadPerson(k, person))
            return error;
        if (!visit(k, person))
            break;
    }
    return std::nullopt;
}
