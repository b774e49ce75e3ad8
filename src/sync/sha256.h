#pragma once

#include <QByteArray>
#include <QByteArrayView>

// SHA-256 as the sync's files name it: a person's slot in the state, and the state's own
// checksum. Computed by OpenSSL, whose SHA-256 uses the processor's instructions for it; a sync
// with nothing to do hashes every person of the book.
namespace Sha256 {

// The digest of `bytes`, in lower-case hexadecimal.
[[nodiscard]] QByteArray hex(QByteArrayView bytes);

} // namespace Sha256
