#pragma once

#include "host/capture/capture_source.h"
#include "host/capture/capture_stream.h"

#include <QMutex>

#include <memory>

namespace ryn::test {

// Stands in for the screen capture where a test has no screen: a start builds the encoder's
// pipeline at once, for one display of the size configured, and runs a stream that delivers no
// picture but counts those the encoder asks for at once, as it asks for each key frame it wants
// and each repair. Any thread.
class AskedPictures final : public CaptureSource {
public:
    void startCapture(CapturePipeline& pipeline, std::optional<quint32>, const ScreenEncoderConfig& config) override
    {
        pipeline.setConfig(config);
        pipeline.setDisplays({1}, 0);
        const QSize size(int(config.width) & ~1, int(config.width * 9 / 16) & ~1);
        pipeline.setSource(QSizeF(size), size, false);
        pipeline.streamStarted(std::make_shared<Stream>(*this));
    }
    std::optional<QRect> windowFrame(quint32) override { return std::nullopt; }

    // The pictures asked for at once so far, by every stream started.
    int atOnce() const
    {
        QMutexLocker lock(&lock_);
        return atOnce_;
    }

private:
    class Stream final : public CaptureStream {
    public:
        explicit Stream(AskedPictures& counts) : counts_(counts) {}
        void requestPicture(double afterSeconds) override
        {
            if (afterSeconds > 0)
                return;
            QMutexLocker lock(&counts_.lock_);
            ++counts_.atOnce_;
        }
        std::optional<QString> updateConfiguration(const CaptureStreamConfiguration&) override { return std::nullopt; }
        void stopCapture() override {}

    private:
        AskedPictures& counts_;
    };

    mutable QMutex lock_;
    int atOnce_ = 0;
};

} // namespace ryn::test
