// Any bytes at all must read as vCard without a crash or a hang: persons or problems come
// back, the problems stay few, and every person fits a book's record.

#include "exchange/vcard.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const ExchangeRead read = VCard::read(bytes);
    if (read.problems.size() > 52)
        __builtin_trap();
    for (const ExchangePerson &person : read.persons) {
        QStringList changes;
        const PersonRecord record = fitPerson(person, changes);
        if (encodePerson(record).size() != BookFormat::RecordSize)
            __builtin_trap();
        QByteArray card;
        VCard::appendCard(card, record, person.captions, VCard::Version::V4);
        if (VCard::read(card).persons.size() != 1)
            __builtin_trap();
    }
    return 0;
}
