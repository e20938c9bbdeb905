#pragma once

#include "platform/codec/video_format.h"

#include <QByteArray>

namespace ryn {

// One received access unit, ready for the display layer: its NAL units behind 4-byte lengths, the
// format they decode with, when the frame arrived (media time, seconds) and when the host captured
// it (its clock, seconds; only differences mean anything). Cheap to copy: the bytes and the
// parameter sets are shared.
struct VideoSample {
    VideoFormat format;
    QByteArray accessUnit;
    double arrivedAt = 0;
    double capturedAt = 0;
};

} // namespace ryn
