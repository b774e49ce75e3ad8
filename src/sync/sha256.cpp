#include "sha256.h"

#include <openssl/evp.h>

namespace Sha256 {

namespace {

// Looked up once: OpenSSL would otherwise look the algorithm up again for every person.
const EVP_MD *algorithm()
{
    static const EVP_MD *const fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return fetched ? fetched : EVP_sha256();
}

} // namespace

QByteArray hex(QByteArrayView bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // EVP_Digest fails only without memory, like a QByteArray that cannot grow.
    if (EVP_Digest(bytes.data(), size_t(bytes.size()), digest, &size, algorithm(), nullptr) != 1)
        qFatal("SHA-256 failed");
    return QByteArray(reinterpret_cast<const char *>(digest), int(size)).toHex();
}

} // namespace Sha256
