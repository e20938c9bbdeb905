#pragma once

#include <QtGlobal>

#include <optional>

namespace ryn {

// What a compressor may spend, both in bits per second, told together whenever either changes.
// The link's rate sizes the frames: their buffer holds what the link carries in half a second and
// drains at that rate, so that no frame, a key frame included, takes the link longer than that and
// none is made coarse for a rate the link does not need. Within it, the frames' rate is what the
// frames that change or refine the picture may come to over a second: the link's rate, held lower
// while the host keeps a still screen's cost down.
struct EncoderRate {
    // A frame takes the link at most this long.
    static constexpr double bufferSeconds = 0.5;
    // The rate a session's link is taken to carry before anything is known of it: the guest
    // session's and its encoder's, and the direct pipe's pacing until the adaptation sets it.
    static constexpr qint64 defaultBitsPerSecond = 3000000;

    qint64 frameBitsPerSecond = defaultBitsPerSecond;
    qint64 linkBitsPerSecond = defaultBitsPerSecond;

    // One rate for both.
    static constexpr EncoderRate of(qint64 bitsPerSecond) { return {bitsPerSecond, bitsPerSecond}; }
    // The link's rate, held under a ceiling while there is one.
    static constexpr EncoderRate under(qint64 linkBitsPerSecond, std::optional<qint64> ceiling)
    {
        return {ceiling && *ceiling < linkBitsPerSecond ? *ceiling : linkBitsPerSecond, linkBitsPerSecond};
    }

    double bufferBits() const { return double(linkBitsPerSecond) * bufferSeconds; }

    friend bool operator==(const EncoderRate&, const EncoderRate&) = default;
};

} // namespace ryn
