#include "bookmodule.h"

#include "codepage.h"

#include <QDir>
#include <QScopeGuard>
#include <QSet>

using namespace BookFormat;

namespace {

// Slots read per block when scanning: large enough that reads are cheap, small enough that a
// scan of the biggest book stays within a few kilobytes of memory.
constexpr int SlotsPerBlock = 64;

} // namespace

BookModule::BookModule(std::unique_ptr<BookFile> file)
    : m_file(std::move(file))
{
}

BookError BookModule::failure(const QString &what, const QString &reason) const
{
    return {QStringLiteral("Could not %1 the book file \"%2\":\n%3")
                .arg(what, QDir::toNativeSeparators(BookPath), reason)};
}

MaybeError BookModule::OpenBook(Access access)
{
    if (auto reason = m_file->open(BookPath, access))
        return failure(QStringLiteral("open"), *reason);
    return std::nullopt;
}

void BookModule::CloseBook()
{
    m_file->close();
}

MaybeError BookModule::LoadHeader()
{
    if (auto error = OpenBook(Access::Read))
        return error;
    const auto closer = qScopeGuard([this] { CloseBook(); });
    QByteArray bytes;
    if (auto reason = m_file->read(0, HeaderSize, bytes))
        return failure(QStringLiteral("read"), *reason);
    Header = decodeHeader(bytes);
    return std::nullopt;
}

MaybeError BookModule::SaveHeader()
{
    return SaveHeader(Header);
}

MaybeError BookModule::SaveHeader(const BookHeader &header)
{
    if (auto error = OpenBook(Access::Write))
        return error;
    const auto closer = qScopeGuard([this] { CloseBook(); });
    if (auto reason = m_file->write(0, encodeHeader(header)))
        return failure(QStringLiteral("write"), *reason);
    Header = header;
    return std::nullopt;
}

MaybeError BookModule::ReadPerson(int k, PersonRecord &buffer)
{
    QByteArray bytes;
    if (auto reason = m_file->read(RecordPosition(k), RecordSize, bytes))
        return failure(QStringLiteral("read"), *reason);
    buffer = decodePerson(bytes);
    return std::nullopt;
}

MaybeError BookModule::WritePerson(int k, const PersonRecord &buffer)
{
    if (auto reason = m_file->write(RecordPosition(k), encodePerson(buffer)))
        return failure(QStringLiteral("write"), *reason);
    return std::nullopt;
}

template<typename Visit>
MaybeError BookModule::scanSlots(int first, int last, Visit visit)
{
    QByteArray block;
    for (int k = first; k <= last; k += SlotsPerBlock) {
        const int count = std::min(SlotsPerBlock, last - k + 1);
        const qint64 size = qint64(count - 1) * SlotStride + RecordSize;
        if (auto reason = m_file->read(RecordPosition(k), size, block))
            return failure(QStringLiteral("read"), *reason);
        for (int i = 0; i < count; ++i) {
            const QByteArrayView slot(block.constData() + qint64(i) * SlotStride, RecordSize);
            if (!visit(k + i, slot))
                return std::nullopt;
        }
    }
    return std::nullopt;
}

MaybeError BookModule::FindPerson(const QString &target, PersonRecord &buffer, int &slot)
{
    slot = 0;
    const int count = Header.PersonCount;
    if (count < 1)
        return std::nullopt;
    // Compare in the file's bytes. A target the code page cannot hold matches no stored key.
    const QByteArray wanted = CodePage::encode(target);
    const bool matchable = CodePage::decode(wanted) == target;
    QByteArray lastRead;
    auto error = scanSlots(1, count, [&](int k, QByteArrayView bytes) {
        const bool found = matchable && keyBytes(bytes) == wanted;
        if (found)
            slot = k;
        if (found || k == count)
            lastRead = bytes.toByteArray();
        return !found;
    });
    if (error)
        return error;
    buffer = decodePerson(lastRead);
    return std::nullopt;
}

MaybeError BookModule::ReadKeys(QStringList &keys)
{
    keys.clear();
    const int count = Header.PersonCount;
    if (count < 1)
        return std::nullopt;
    if (auto error = OpenBook(Access::Read))
        return error;
    const auto closer = qScopeGuard([this] { CloseBook(); });
    keys.reserve(count);
    QByteArray lastRead;
    QByteArray previousBytes;
    auto error = scanSlots(1, count, [&](int k, QByteArrayView bytes) {
        // Runs of equal keys (the zeros past the end of a short file) share one string.
        const QByteArrayView key = keyBytes(bytes);
        if (!keys.isEmpty() && key == previousBytes) {
            keys.append(keys.constLast());
        } else {
            keys.append(CodePage::decode(key));
            previousBytes = key.toByteArray();
        }
        if (k == count)
            lastRead = bytes.toByteArray();
        return true;
    });
    if (error) {
        keys.clear();
        return error;
    }
    CurrentPerson = decodePerson(lastRead);
    return std::nullopt;
}

MaybeError BookModule::LocatePerson(const QString &target, PersonRecord &buffer, int &slot)
{
    slot = 0;
    if (auto error = OpenBook(Access::Read))
        return error;
    const auto closer = qScopeGuard([this] { CloseBook(); });
    return FindPerson(target, buffer, slot);
}

namespace {

BookOutcome failed(const BookError &error)
{
    return {BookOutcome::Failed, error};
}

} // namespace

BookOutcome BookModule::AddPerson(const PersonRecord &person)
{
    if (Header.PersonCount >= MaxPersons)
        return {BookOutcome::Full};
    PersonRecord scratch;
    int found = 0;
    if (auto error = LocatePerson(person.key(), scratch, found))
        return failed(*error);
    if (found > 0)
        return {BookOutcome::Duplicate};

    // A count below zero lists nobody; the new person becomes the first rather than landing
    // before the header.
    BookHeader next = Header;
    next.PersonCount = qint16(qMax<int>(Header.PersonCount, 0) + 1);
    {
        if (auto error = OpenBook(Access::Write))
            return failed(*error);
        const auto closer = qScopeGuard([this] { CloseBook(); });
        if (auto error = WritePerson(next.PersonCount, person))
            return failed(*error);
    }
    if (auto error = SaveHeader(next))
        return failed(*error);
    return {};
}

BookOutcome BookModule::UpdatePerson(const QString &key, const PersonRecord &person)
{
    if (auto error = OpenBook(Access::Write))
        return failed(*error);
    const auto closer = qScopeGuard([this] { CloseBook(); });
    PersonRecord scratch;
    int slot = 0;
    if (auto error = FindPerson(key, scratch, slot))
        return failed(*error);
    if (slot == 0)
        return {BookOutcome::NotFound};
    if (auto error = WritePerson(slot, person))
        return failed(*error);
    return {};
}

BookOutcome BookModule::RemovePerson(const QString &key)
{
    BookHeader next = Header;
    if (Header.PersonCount == 1) {
        next.PersonCount = 0;
    } else {
        if (auto error = OpenBook(Access::Write))
            return failed(*error);
        const auto closer = qScopeGuard([this] { CloseBook(); });
        int slot = 0;
        if (auto error = FindPerson(key, CurrentPerson, slot))
            return failed(*error);
        if (slot == 0)
            return {BookOutcome::NotFound};
        if (auto error = ReadPerson(Header.PersonCount, CurrentPerson))
            return failed(*error);
        if (auto error = WritePerson(slot, CurrentPerson))
            return failed(*error);
        next.PersonCount = qint16(Header.PersonCount - 1);
    }
    if (auto error = SaveHeader(next))
        return failed(*error);
    return {};
}

// A plain append for now: the slots in one write, then the header.
BookOutcome BookModule::AddPersons(const QList<PersonRecord> &persons)
{
    if (persons.isEmpty())
        return {};
    const int count = qMax<int>(Header.PersonCount, 0);
    if (count + persons.size() > MaxPersons)
        return {BookOutcome::Full};
    QSet<QString> keys;
    for (const PersonRecord &person : persons)
        keys.insert(person.key());
    if (keys.size() != persons.size())
        return {BookOutcome::Duplicate};
    if (auto error = OpenBook(Access::Write))
        return failed(*error);
    auto closer = qScopeGuard([this] { CloseBook(); });
    bool taken = false;
    if (auto error = scanSlots(1, count, [&](int, QByteArrayView slot) {
            taken = keys.contains(decodeKey(slot));
            return !taken;
        }))
        return failed(*error);
    if (taken)
        return {BookOutcome::Duplicate};
    QByteArray appended(qMax<qsizetype>(0, persons.size() * SlotStride - (SlotStride - RecordSize)), '\0');
    for (qsizetype i = 0; i < persons.size(); ++i)
        appended.replace(i * SlotStride, RecordSize, encodePerson(persons[i]));
    if (auto reason = m_file->write(RecordPosition(count + 1), appended))
        return failed(failure(QStringLiteral("write"), *reason));
    closer.dismiss();
    CloseBook();
    BookHeader next = Header;
    next.PersonCount = qint16(count + persons.size());
    if (auto error = SaveHeader(next))
        return failed(*error);
    return {};
}
