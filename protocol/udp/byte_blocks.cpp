/*
 * Raw byte helpers for building packets: copyInto() writes bytes and returns the end so calls
 * chain along a buffer, and xorInto() folds a payload into a fixed-size parity block.
 */
#include "protocol/udp/byte_blocks.h"

#include <algorithm>
#include <cstring>

namespace ryn {

char* copyInto(char* target, QByteArrayView bytes)
{
    if (!bytes.isEmpty())
        std::memcpy(target, bytes.data(), size_t(bytes.size()));
    return target + bytes.size();
}

void xorInto(char* block, qsizetype blockSize, QByteArrayView bytes)
{
    const qsizetype count = std::min(blockSize, bytes.size());
    auto* target = reinterpret_cast<unsigned char*>(block);
    const auto* source = reinterpret_cast<const unsigned char*>(bytes.data());
    for (qsizetype i = 0; i < count; ++i)
        target[i] ^= source[i];
}

} // namespace ryn
