#pragma once

#include "base/serial_queue.h"
#include "platform/codec/decoded_picture.h"
#include "platform/codec/video_decoder.h"
#include "viewer/client/video_sample.h"

#include <QMutex>

#include <functional>
#include <memory>

namespace ryn {

// The surface a remote screen plays into. Samples are taken in order from any thread and decoded
// on the layer's own thread, so that decoding a large stream never holds up the interface; each
// picture goes to the consumer on that thread, in order, as soon as it is decoded (the caller
// paces the samples). A sample of another format rebuilds the decoder, so a new size or codec
// mid-stream keeps playing. A sample that fails to decode puts the layer in the failed state, in
// which samples are dropped until a flush.
class VideoDisplayLayer {
public:
    enum class Status { unknown, rendering, failed };
    // Called on the layer's thread with the sample's capture time; the picture may be kept (it
    // holds its buffer).
    using PictureHandler = std::function<void(const DecodedPicture&)>;

    struct Setup {
        // 0 lets the decoder choose from the cores.
        int decoderThreads = 0;
    };

    explicit VideoDisplayLayer(PictureHandler onPicture, Setup setup);
    explicit VideoDisplayLayer(PictureHandler onPicture) : VideoDisplayLayer(std::move(onPicture), Setup{}) {}
    // Waits for the sample being decoded; drops the rest.
    ~VideoDisplayLayer();

    VideoDisplayLayer(const VideoDisplayLayer&) = delete;
    VideoDisplayLayer& operator=(const VideoDisplayLayer&) = delete;

    void enqueue(VideoSample sample);
    // Decodes the sample without handing its picture on: a frame that is not to be shown still
    // keeps the decoder's references whole for the frames predicted from it.
    void decodeOnly(VideoSample sample);
    // Drops the samples not yet decoded and the decoder's references, and leaves the failed
    // state: the picture starts again at the next key frame.
    void flush();
    Status status() const;

    // Waits until every sample enqueued so far is decoded or dropped.
    void completeSamples();

private:
    void add(VideoSample sample, bool show);
    void decode(quint64 generation, const VideoSample& sample, bool show);
    bool isCurrent(quint64 generation) const;

    const PictureHandler onPicture_;
    const Setup setup_;
    mutable QMutex lock_;
    // Grows with every flush; samples enqueued before it are dropped.
    quint64 generation_ = 0;
    Status status_ = Status::unknown;
    // Used on the queue only.
    std::unique_ptr<VideoDecoder> decoder_;
    SerialQueue queue_{QStringLiteral("ryndo.video.decode")};
};

} // namespace ryn
