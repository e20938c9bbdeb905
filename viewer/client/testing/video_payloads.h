#pragma once

#include "platform/codec/compression_types.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>

namespace ryn::testing {

// What a host sends for a frame: `frame` is the 8-byte big-endian time in microseconds and the
// access unit behind start codes; `parameters` the key frame's sets behind start codes, or
// nothing for a frame that carries none.
QByteArray framePayload(quint64 pts, QByteArrayView startCoded);
QByteArray framePayload(const EncodedFrame& frame);
QByteArray parametersPayload(const EncodedFrame& frame);

// A host's capture clock for tests that send frames a frame time apart: each frame is stamped
// with the time it leaves, as a host stamps the time it took the picture. A loaded test machine
// that sleeps too long between sends then delays the source times too, instead of making frames
// arrive late against them (which the viewer rightly answers by dropping frames).
class LiveStamps {
public:
    LiveStamps() { clock_.start(); }
    QByteArray framePayload(const EncodedFrame& frame);
    // The stamp of the newest frame, in microseconds.
    quint64 last() const { return last_; }

private:
    QElapsedTimer clock_;
    quint64 last_ = 0;
};

} // namespace ryn::testing
