#pragma once

#include "platform/codec/testing/encoded_stream.h"
#include "viewer/client/video_sample.h"

#include <QList>

namespace ryn::testing {

// Display-layer samples of the stream's numbered pictures first..last, the pictures listed in
// `keyFrames` forced to key frames (a stream's first picture always is one). Empty when the
// encoder fails.
QList<VideoSample> encodeSamples(EncodedStream& stream, int first, int last, const QList<int>& keyFrames = {});

} // namespace ryn::testing
