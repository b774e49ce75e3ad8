/*
 * Wraps xxHash's streaming XXH3 64-bit state: the constructor allocates and resets it, add feeds
 * pieces in order, value reads the digest so far, and of hashes one buffer in a single call.
 */
#include "sidebytes.h"

#include <xxhash.h>

#include <new>

namespace SideBytes {

WideChecksum::WideChecksum()
    : m_state(XXH3_createState())
{
    if (!m_state)
        throw std::bad_alloc();
    XXH3_64bits_reset(m_state);
}

WideChecksum::~WideChecksum()
{
    XXH3_freeState(m_state);
}

void WideChecksum::add(QByteArrayView bytes)
{
    XXH3_64bits_update(m_state, bytes.data(), size_t(bytes.size()));
}

quint64 WideChecksum::value() const
{
    return XXH3_64bits_digest(m_state);
}

quint64 WideChecksum::of(QByteArrayView bytes)
{
    return XXH3_64bits(bytes.data(), size_t(bytes.size()));
}

} // namespace SideBytes
