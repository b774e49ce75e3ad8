// Any bytes at all must read as CSV without a crash or a hang, their encoding detected as an
// import detects it, and every person fits a book's record.

#include "exchange/csvformat.h"
#include "exchange/filetext.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    FileText::Encoding encoding;
    const QByteArray text = FileText::toUtf8(bytes, encoding);
    const ExchangeRead read = CsvFormat::read(text, {QStringLiteral("Birthday"), QString(), QString()});
    for (const ExchangePerson &person : read.persons) {
        QStringList changes;
        if (encodePerson(fitPerson(person, changes)).size() != BookFormat::RecordSize)
            __builtin_trap();
    }
    return 0;
}
