#pragma once

#include "platform/codec/compression_session.h"
#include "platform/codec/video_format.h"

#include <memory>
#include <optional>

namespace ryn::testing {

// Compresses one picture and waits for it; nothing when the session refused it.
std::optional<EncodedFrame> encodeOne(CompressionSession& session, const Picture& picture,
                                      const FrameOptions& options = {});

// The format of a key frame's parameter sets (two for H.264, three for HEVC).
std::optional<VideoFormat> formatOf(const QList<QByteArray>& parameterSets);

// A real stream from the project's own compressor: numbered synthetic pictures, picture i taken
// at i/30 s.
class EncodedStream {
public:
    static constexpr qint64 frameMicroseconds = 33333;

    EncodedStream(quint32 codec, int width, int height, const CompressionProperties& properties = {});

    bool isOpen() const { return session_ != nullptr; }
    CompressionSession& session() { return *session_; }

    Picture picture(int index) const;
    std::optional<EncodedFrame> encode(int index, const FrameOptions& options = {});
    // Pictures first..last, those listed in `keyFrames` forced to key frames; empty when one fails.
    QList<EncodedFrame> encode(int first, int last, const QList<int>& keyFrames);

private:
    int width_;
    int height_;
    std::shared_ptr<CompressionSession> session_;
};

} // namespace ryn::testing
