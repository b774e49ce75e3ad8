#include "sha256.h"

#include <openssl/evp.h>

namespace Sha256 {

QByteArray hex(QByteArrayView bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // EVP_Digest fails only without memory, like a QByteArray that cannot grow.
    if (EVP_Digest(bytes.data(), size_t(bytes.size()), digest, &size, EVP_sha256(), nullptr) != 1)
        qFatal("SHA-256 failed");
    return QByteArray(reinterpret_cast<const char *>(digest), int(size)).toHex();
}

} // namespace Sha256
