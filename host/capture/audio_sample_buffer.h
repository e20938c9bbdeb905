#pragma once

#include <QByteArray>
#include <QList>

namespace ryn {

// A block of captured sound as the capture delivers it.
struct AudioSampleBuffer {
    // Presentation time in microseconds; a negative time counts as 0.
    qint64 pts = 0;
    // 32-bit float linear PCM; anything else is not encoded.
    bool isFloat = true;
    // One buffer of interleaved frames, or one buffer per channel.
    bool interleaved = true;
    int channels = 2;
    qint64 frames = 0;
    QList<QByteArray> buffers;
};

} // namespace ryn
