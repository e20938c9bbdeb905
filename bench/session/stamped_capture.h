#pragma once

#include "host/capture/capture_platform.h"

#include <QMutex>

#include <cstdio>
#include <map>
#include <memory>

namespace ryn::bench {

// A capture platform that writes, for every picture its streams hand over, one line "<pts> <media
// time it was handed over>" to a file (the pts is when the picture was begun): what tells a
// measurement how long the capture was at work on each picture. Everything else is the platform's.
class StampedCapture final : public CapturePlatform {
public:
    StampedCapture(std::unique_ptr<CapturePlatform> platform, std::shared_ptr<std::FILE> file);
    ~StampedCapture() override;

    std::optional<ShareableContent> shareableContent(QString* error) override;
    void declareUserActivity() override;
    std::shared_ptr<CaptureStream> startStream(CaptureSink& sink, const CapturePlan& plan,
                                               const CaptureStreamConfiguration& configuration, QString* error) override;
    std::optional<QRect> windowFrame(quint32 windowID) override;

private:
    class Sink;

    const std::unique_ptr<CapturePlatform> platform_;
    const std::shared_ptr<std::FILE> file_;
    QMutex lock_;
    // One for each sink the streams deliver to, kept while the platform lives: a stream may still
    // deliver to it after its owner has started another.
    std::map<CaptureSink*, std::unique_ptr<Sink>> sinks_;
};

} // namespace ryn::bench
