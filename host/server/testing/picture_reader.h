#pragma once

#include "host/server/testing/frame_collector.h"
#include "platform/codec/compression_types.h"
#include "platform/codec/video_decoder.h"

#include <functional>
#include <optional>

namespace ryn::test {

// Decodes what a viewer received, in order: each `parameters` ahead of the next frame, each
// `frame` without its 8-byte time. Call `read` again to take what came since.
class PictureReader {
public:
    explicit PictureReader(std::shared_ptr<FrameCollector> frames) : frames_(std::move(frames)) {}

    // Decodes the frames that came since the last call; the newest picture, if any came. `each`,
    // when given, sees every picture as it is decoded.
    std::optional<DecodedPicture> read(const std::function<void(const DecodedPicture&)>& each = {})
    {
        const auto all = frames_->frames();
        std::optional<DecodedPicture> newest;
        for (; next_ < all.size(); ++next_) {
            const auto& message = all.at(next_);
            if (message.type == StreamMessage::parameters) {
                parameterSets_ = message.payload;
            } else if (message.type == StreamMessage::frame && message.payload.size() > 8) {
                if (auto picture = decoder_.decode(parameterSets_ + message.payload.sliced(8))) {
                    if (each)
                        each(*picture);
                    newest = std::move(picture);
                    ++decoded_;
                }
                parameterSets_.clear();
            }
        }
        if (newest)
            last_ = newest;
        return newest;
    }
    // The newest picture decoded so far.
    const std::optional<DecodedPicture>& last() const { return last_; }
    int decoded() const { return decoded_; }

private:
    std::shared_ptr<FrameCollector> frames_;
    VideoDecoder decoder_{VideoCodec::h264};
    QByteArray parameterSets_;
    qsizetype next_ = 0;
    int decoded_ = 0;
    std::optional<DecodedPicture> last_;
};

} // namespace ryn::test
