#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The text encodings address books write their files in, turned into the UTF-8 the readers
// take: UTF-16 in either byte order (told by its byte-order mark, or by text whose every other
// byte is zero) is converted, and a UTF-8 byte-order mark is passed over.
namespace FileText {

// `bytes` as UTF-8 without a byte-order mark: a view into `bytes`, or into `converted` when the
// file was UTF-16. `problem` is set when UTF-16 held something that is no character.
[[nodiscard]] QByteArrayView utf8(QByteArrayView bytes, QByteArray &converted, QString *problem = nullptr);

} // namespace FileText
