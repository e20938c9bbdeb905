#pragma once

#include "platform/codec/picture.h"

#include <QByteArray>
#include <QByteArrayView>

#include <memory>
#include <optional>

namespace ryn::testing {

// A decoded picture, planes tightly packed (4:2:0 planar), with what the stream said of its colour.
struct DecodedPicture {
    int width = 0;
    int height = 0;
    QByteArray y;
    QByteArray cb;
    QByteArray cr;
    bool fullRange = false;
    int matrix = 0;
    bool keyFrame = false;
    bool corrupt = false;
};

// libavcodec's h264 or hevc decoder, one picture out for each access unit in (no delay).
class TestDecoder {
public:
    explicit TestDecoder(quint32 codec);
    ~TestDecoder();

    // Feeds start-code separated NAL units; the picture they complete, if any.
    std::optional<DecodedPicture> decode(QByteArrayView annexB);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Peak signal-to-noise ratio in dB of the decoded picture against its source, over all planes.
double psnr(const DecodedPicture& decoded, const Picture& source);

} // namespace ryn::testing
