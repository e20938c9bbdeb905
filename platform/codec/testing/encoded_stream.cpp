/*
 * Test helpers for building real encoded streams. `encodeOne` pushes one picture through a
 * compression session and collects the frame its callback hands over. `formatOf` turns parameter
 * sets into a video format. `EncodedStream` opens a session and encodes numbered pictures, one at
 * a time or as a range with chosen key frames.
 */
#include "platform/codec/testing/encoded_stream.h"

#include "platform/codec/testing/synthetic_pictures.h"

namespace ryn::testing {

std::optional<EncodedFrame> encodeOne(CompressionSession& session, const Picture& picture, const FrameOptions& options)
{
    std::optional<EncodedFrame> result;
    const CodecStatus status = session.encodeFrame(picture, options, [&](CodecStatus, const EncodedFrame* frame) {
        // The callback can report a status without a frame, which leaves the result empty.
        if (frame)
            result = *frame;
    });
    if (status != CodecStatus::ok)
        return std::nullopt;
    // Called before `result` is read, so a frame delivered while completing is seen.
    session.completeFrames();
    return result;
}

std::optional<VideoFormat> formatOf(const QList<QByteArray>& parameterSets)
{
    // The count of parameter sets picks the codec. Any other count yields nothing.
    if (parameterSets.size() == 2)
        return VideoFormat::fromH264ParameterSets(parameterSets[0], parameterSets[1]);
    if (parameterSets.size() == 3)
        return VideoFormat::fromHevcParameterSets(parameterSets[0], parameterSets[1], parameterSets[2]);
    return std::nullopt;
}

EncodedStream::EncodedStream(quint32 codec, int width, int height, const CompressionProperties& properties)
    : width_(width)
    , height_(height)
{
    CodecStatus status = CodecStatus::ok;
    // `status` is not read afterwards. `isOpen` reports a failed open through a null session.
    session_ = CompressionSession::open({width, height, codec, true, {}, 2}, properties, &status);
}

Picture EncodedStream::picture(int index) const
{
    Picture picture = numberedPicture(width_, height_, index);
    // Index 3 is stamped 99999 microseconds.
    picture.pts = index * frameMicroseconds;
    return picture;
}

std::optional<EncodedFrame> EncodedStream::encode(int index, const FrameOptions& options)
{
    return encodeOne(*session_, picture(index), options);
}

QList<EncodedFrame> EncodedStream::encode(int first, int last, const QList<int>& keyFrames)
{
    QList<EncodedFrame> frames;
    for (int i = first; i <= last; ++i) {
        FrameOptions options;
        options.forceKeyFrame = keyFrames.contains(i);
        const auto frame = encode(i, options);
        // A single failure drops the frames already encoded.
        if (!frame)
            return {};
        frames.append(*frame);
    }
    return frames;
}

} // namespace ryn::testing
