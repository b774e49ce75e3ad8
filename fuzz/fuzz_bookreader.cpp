// Any bytes at all must load as a book: the header and records decode, the list refresh's reads
// and a scan finish, without a crash, a hang or an allocation that grows with a bogus count.

#include "storage/bookmodule.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("FUZZ.TLM"));
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    const BookHeader header = decodeHeader(bytes);
    if (bytes.size() > BookFormat::HeaderSize)
        (void)decodePerson(QByteArrayView(bytes).sliced(BookFormat::HeaderSize));
    (void)encodeHeader(header);

    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            return 0;
    }
    BookModule book;
    book.BookPath = path;
    if (book.LoadHeader())
        return 0;
    QStringList keys;
    if (book.ReadKeys(keys) || keys.size() != qMax<int>(0, book.Header.PersonCount))
        __builtin_trap();
    if (!book.OpenBook(BookModule::Access::Read)) {
        int slot = 0;
        PersonRecord buffer;
        (void)book.FindPerson(keys.isEmpty() ? QStringLiteral("A, B") : keys.constLast(), buffer, slot);
        book.CloseBook();
        if (!keys.isEmpty() && slot == 0)
            __builtin_trap();
    }
    return 0;
}
