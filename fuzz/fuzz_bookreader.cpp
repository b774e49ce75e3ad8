// Any bytes at all must load as a book: the header and records decode, the list refresh's reads
// and a scan finish, without a crash, a hang or an allocation that grows with a bogus count. The
// book lies on the in-memory medium of the tests, so no input touches the disk. The same bytes
// found as a journal beside a book must be settled safely too: put back, removed or kept aside,
// never left where they were.

#include "memoryfiles.h"
#include "storage/bookmodule.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path = QStringLiteral("/fuzz/FUZZ.TLM");
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    const BookHeader header = decodeHeader(bytes);
    if (bytes.size() > BookFormat::HeaderSize)
        (void)decodePerson(QByteArrayView(bytes).sliced(BookFormat::HeaderSize));
    (void)encodeHeader(header);
    {
        auto disk = std::make_shared<MemoryDisk>();
        QByteArray small(BookFormat::RecordPosition(2), '\0');
        small[0] = 1;
        disk->put(path, small);
        disk->put(BookJournal::pathFor(path), bytes);
        BookModule book(std::make_unique<MemoryFiles>(disk));
        book.BookPath = path;
        (void)book.LoadHeader();
        if (disk->contains(BookJournal::pathFor(path)))
            __builtin_trap();
    }

    auto disk = std::make_shared<MemoryDisk>();
    disk->put(path, bytes);
    BookModule book(std::make_unique<MemoryFiles>(disk));
    book.BookPath = path;
    if (book.LoadHeader())
        __builtin_trap();
    QStringList keys;
    if (book.ReadKeys(keys) || keys.size() != qMax<int>(0, book.Header.PersonCount))
        __builtin_trap();
    int slot = 0;
    PersonRecord buffer;
    if (book.LocatePerson(keys.isEmpty() ? QStringLiteral("A, B") : keys.constLast(), buffer, slot))
        __builtin_trap();
    if (!keys.isEmpty() && slot == 0)
        __builtin_trap();
    // Reading never writes.
    if (disk->bytes(path) != bytes)
        __builtin_trap();
    return 0;
}
