/*
 * Turns encoded test frames into display-layer samples, each tagged with the format read from the
 * most recent parameter sets.
 */
#include "viewer/client/testing/encoded_samples.h"

namespace ryn::testing {

QList<VideoSample> encodeSamples(EncodedStream& stream, int first, int last, const QList<int>& keyFrames)
{
    QList<VideoSample> out;
    std::optional<VideoFormat> format;
    for (const EncodedFrame& frame : stream.encode(first, last, keyFrames)) {
        if (!frame.parameterSets.isEmpty())
            format = formatOf(frame.parameterSets);
        // When a frame has no format known yet, the whole result is empty rather than partial.
        if (!format)
            return {};
        out.append(VideoSample{*format, frame.data, 0});
    }
    return out;
}

} // namespace ryn::testing
