#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <algorithm>
#include <optional>

namespace ryn {

// Large session payloads (the application list, clipboard text) travel packed: one flag byte,
// 0x00 for the data as it is or 0x01 for the data as a raw DEFLATE stream.
struct WirePacking {
    static constexpr char plainFlag = 0x00;
    static constexpr char deflatedFlag = 0x01;
    // Smaller data is never compressed.
    static constexpr qsizetype compressionThreshold = 256;
    static constexpr int compressionLevel = 5;
    // Output room for n bytes of input: max(n + n/2 + 64, 1024).
    static qsizetype compressionRoom(qsizetype n) { return std::max<qsizetype>(n + n / 2 + 64, 1024); }
    // A packed body never yields more than this.
    static constexpr qsizetype maxUnpacked = 64 << 20;
};

// The packed form: compressed when that makes it strictly shorter, else the data unchanged.
QByteArray packForWire(QByteArrayView data);

// The data of a packed payload. Nothing for an empty payload, an unknown flag, or a body that
// does not inflate or inflates to nothing; a body that would inflate past `cap` yields its first
// `cap` bytes, and inflating stops there.
std::optional<QByteArray> unpackFromWire(QByteArrayView packed, qsizetype cap = WirePacking::maxUnpacked);

} // namespace ryn
