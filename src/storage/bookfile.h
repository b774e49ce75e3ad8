#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>

#include <optional>

// One opening of a book file: open, read or write whole parts at byte offsets, close.
// Failures come back as the system's reason; the caller names the file and the operation.
// Virtual so that tests can put a failing medium underneath.
class BookFile
{
public:
    enum class Access { Read, Write };
    using Failure = std::optional<QString>;

    BookFile() = default;
    virtual ~BookFile() = default;
    BookFile(const BookFile &) = delete;
    BookFile &operator=(const BookFile &) = delete;

    // Creates a missing file and never shortens an existing one. Reading an existing file
    // does not ask for write access, so a read-only book still opens.
    virtual Failure open(const QString &path, Access access);

    // Fills `buffer` with `size` bytes from `offset`; what lies past the end reads as zeros.
    virtual Failure read(qint64 offset, qint64 size, QByteArray &buffer);

    // Writes at `offset`, extending the file with zero bytes when it ends before it.
    virtual Failure write(qint64 offset, QByteArrayView bytes);

    virtual void close();

    [[nodiscard]] bool isOpen() const { return m_file.isOpen(); }

private:
    QFile m_file;
};
