#pragma once

#include "platform/codec/compression_types.h"

#include <QByteArray>
#include <QByteArrayView>

namespace ryn::testing {

// What a host sends for a frame: `frame` is the 8-byte big-endian time in microseconds and the
// access unit behind start codes; `parameters` the key frame's sets behind start codes, or
// nothing for a frame that carries none.
QByteArray framePayload(quint64 pts, QByteArrayView startCoded);
QByteArray framePayload(const EncodedFrame& frame);
QByteArray parametersPayload(const EncodedFrame& frame);

} // namespace ryn::testing
