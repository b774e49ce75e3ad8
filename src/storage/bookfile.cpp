#include "bookfile.h"

BookFile::Failure BookFile::open(const QString &path, Access access)
{
    m_file.close();
    m_file.setFileName(path);
    const bool readOnly = access == Access::Read && QFile::exists(path);
    if (!m_file.open(readOnly ? QIODevice::ReadOnly : QIODevice::ReadWrite))
        return m_file.errorString();
    return std::nullopt;
}

BookFile::Failure BookFile::read(qint64 offset, qint64 size, QByteArray &buffer)
{
    buffer.resize(size);
    buffer.fill('\0');
    if (offset >= m_file.size())
        return std::nullopt;
    if (!m_file.seek(offset))
        return m_file.errorString();
    qint64 done = 0;
    while (done < size) {
        const qint64 n = m_file.read(buffer.data() + done, size - done);
        if (n < 0)
            return m_file.errorString();
        if (n == 0)
            break;
        done += n;
    }
    return std::nullopt;
}

BookFile::Failure BookFile::write(qint64 offset, QByteArrayView bytes)
{
    const qint64 end = m_file.size();
    const qint64 gap = offset - end;
    if (gap > 0) {
        // Seeking past the end leaves the gap's content to the platform; zeros say what it is.
        if (!m_file.seek(end) || m_file.write(QByteArray(gap, '\0')) != gap)
            return m_file.errorString();
    } else if (!m_file.seek(offset)) {
        return m_file.errorString();
    }
    if (m_file.write(bytes.data(), bytes.size()) != bytes.size() || !m_file.flush())
        return m_file.errorString();
    return std::nullopt;
}

void BookFile::close()
{
    m_file.close();
}
