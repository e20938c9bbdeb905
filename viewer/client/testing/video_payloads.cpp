/*
 * Builds the payloads a host sends, for tests: an 8-byte big-endian stamp followed by the access
 * unit rewritten with start codes; LiveStamps stamps each frame as it leaves.
 */
#include "viewer/client/testing/video_payloads.h"

#include "base/big_endian.h"
#include "platform/codec/nal_units.h"

namespace ryn::testing {

QByteArray framePayload(quint64 pts, QByteArrayView startCoded)
{
    QByteArray out;
    BigEndianWriter writer(out);
    writer.u64(pts);
    writer.bytes(startCoded);
    return out;
}

QByteArray framePayload(const EncodedFrame& frame)
{
    return framePayload(quint64(frame.pts), NalUnits::toStartCodes(frame.data));
}

QByteArray LiveStamps::framePayload(const EncodedFrame& frame)
{
    // Whole microseconds since construction, kept so last() returns the stamp just sent.
    last_ = quint64(clock_.nsecsElapsed() / 1000);
    return testing::framePayload(last_, NalUnits::toStartCodes(frame.data));
}

QByteArray parametersPayload(const EncodedFrame& frame) { return NalUnits::withStartCodes(frame.parameterSets); }

} // namespace ryn::testing
