#pragma once

#include "platform/codec/compression_types.h"
#include "platform/codec/decoded_picture.h"
#include "platform/codec/video_format.h"

#include <QByteArray>
#include <QByteArrayView>

#include <memory>
#include <optional>

namespace ryn {

// libavcodec's H.264 or HEVC decoder, for real-time streams: no frame reordering and threads
// that share the work of one picture, so that each access unit in gives its picture out at once.
class VideoDecoder {
public:
    struct Setup {
        // Threads that decode the slices of one picture; 0 lets libavcodec choose from the cores.
        int threads = 1;
    };

    // For access units behind start codes that carry their parameter sets in band.
    explicit VideoDecoder(quint32 codec, Setup setup);
    explicit VideoDecoder(quint32 codec) : VideoDecoder(codec, Setup{}) {}
    // For length-prefixed access units of the format.
    explicit VideoDecoder(const VideoFormat& format, Setup setup);
    explicit VideoDecoder(const VideoFormat& format) : VideoDecoder(format, Setup{}) {}
    ~VideoDecoder();

    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // False when libavcodec refused the codec or the format; every decode then fails.
    bool isOpen() const;
    // The format this decoder was opened for; nothing for a start-code stream.
    const std::optional<VideoFormat>& format() const { return format_; }

    // The picture the access unit completes, if any. `status` (when given) says `decodeFailed`
    // when the decoder refused the data or gave a picture that is not planar 4:2:0 at 8 bits.
    std::optional<DecodedPicture> decode(QByteArrayView accessUnit, CodecStatus* status = nullptr);

    // Forgets the pictures decoded so far: the next one must not depend on them.
    void flush();

private:
    struct State;

    VideoDecoder(quint32 codec, const QByteArray& configuration, Setup setup);

    std::optional<VideoFormat> format_;
    std::unique_ptr<State> state_;
};

} // namespace ryn
