// The remote-screen window's picture item under load: the pictures of a 1080p H.264 stream of the
// project's own compressor, decoded beforehand, handed to the item 60 times a second in a
// 1920x1080 window on a private X server, nothing else on screen. For each picture, the time from
// its hand-over to the swap of the frame that shows it, and the render thread's time for that
// frame's sync and render (its time to the swap is printed too: where OpenGL is Mesa's software
// renderer, most of the drawing happens in the swap, which both items pay alike); against the same
// item converting each picture with libswscale to an image that the scene graph uploads as a new
// texture, in the same run.
#include "bench/bench_report.h"
#include "base/media_time.h"
#include "platform/codec/testing/encoded_stream.h"
#include "platform/codec/video_decoder.h"
#include "platform/x11/xvfb_session.h"
#include "viewer/window/stream_video_view.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMutex>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <vector>

using namespace ryn;

namespace {

constexpr int width = 1920;
constexpr int height = 1080;
constexpr int distinctPictures = 60;
constexpr qint64 streamBitRate = 40000000;
constexpr double picturesPerSecond = 60;
constexpr int warmUp = 60;
constexpr int measured = 300;
// The two items take turns, so that a burst of load on this shared machine falls on both.
constexpr int rounds = 3;

// A second of the project's own stream, decoded.
std::vector<DecodedPicture> decodedStream()
{
    // A rate that carries every picture: below it the encoder would leave some out.
    CompressionProperties properties;
    properties.rate = EncoderRate::of(streamBitRate);
    testing::EncodedStream stream(VideoCodec::h264, width, height, properties);
    const QList<EncodedFrame> frames = stream.encode(0, distinctPictures - 1, {0});
    if (frames.size() != distinctPictures)
        return {};
    VideoDecoder decoder(*testing::formatOf(frames.first().parameterSets));
    std::vector<DecodedPicture> pictures;
    for (const EncodedFrame& frame : frames) {
        if (const std::optional<DecodedPicture> picture = decoder.decode(frame.data))
            pictures.push_back(*picture);
    }
    return pictures;
}

struct Figures {
    std::vector<double> latencyMs;
    std::vector<double> renderMs; // sync and render
    std::vector<double> frameMs;  // sync to swap
    quint64 dropped = 0;

    void add(const Figures& round)
    {
        latencyMs.insert(latencyMs.end(), round.latencyMs.begin(), round.latencyMs.end());
        renderMs.insert(renderMs.end(), round.renderMs.begin(), round.renderMs.end());
        frameMs.insert(frameMs.end(), round.frameMs.begin(), round.frameMs.end());
        dropped += round.dropped;
    }
};

// What the render thread saw: the pictures each frame drew, from its sync to its swap.
class FrameWatch {
public:
    void watch(QQuickWindow& window, StreamVideoView& view)
    {
        QObject::connect(&window, &QQuickWindow::beforeSynchronizing, &window, [this] {
            QMutexLocker lock(&lock_);
            frameStart_ = mediaTimeNanoseconds();
            drawn_.clear();
        }, Qt::DirectConnection);
        view.setDrawObserver([this](const PictureMailbox::Delivery& delivery) {
            QMutexLocker lock(&lock_);
            drawn_.push_back(delivery);
        });
        QObject::connect(&window, &QQuickWindow::afterRendering, &window, [this] {
            QMutexLocker lock(&lock_);
            renderEnd_ = mediaTimeNanoseconds();
        }, Qt::DirectConnection);
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [this] {
            const quint64 now = mediaTimeNanoseconds();
            QMutexLocker lock(&lock_);
            for (const PictureMailbox::Delivery& delivery : drawn_) {
                if (delivery.serial <= warmUp)
                    continue;
                figures_.latencyMs.push_back(double(qint64(now) - delivery.handedAtNs) / 1e6);
                figures_.renderMs.push_back(double(renderEnd_ - frameStart_) / 1e6);
                figures_.frameMs.push_back(double(now - frameStart_) / 1e6);
            }
            drawn_.clear();
        }, Qt::DirectConnection);
    }

    Figures figures() const
    {
        QMutexLocker lock(&lock_);
        return figures_;
    }

private:
    mutable QMutex lock_;
    quint64 frameStart_ = 0;
    quint64 renderEnd_ = 0;
    std::vector<PictureMailbox::Delivery> drawn_;
    Figures figures_;
};

// Hands the pictures to a new item at the stream's rate, then waits for the last to be shown.
Figures play(const std::vector<DecodedPicture>& pictures, StreamVideoView::Conversion conversion)
{
    // Outlives the window, whose render thread reports to it.
    FrameWatch watch;
    quint64 droppedBefore = 0;
    QQuickWindow window;
    window.resize(width, height);
    auto* view = new StreamVideoView(window.contentItem());
    view->setSize(QSizeF(width, height));
    view->setConversion(conversion);
    watch.watch(window, *view);
    window.show();

    QElapsedTimer clock;
    clock.start();
    int handed = 0;
    QTimer feeder;
    feeder.setTimerType(Qt::PreciseTimer);
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        // On the stream's schedule, however late this tick came.
        while (handed < warmUp + measured && clock.nsecsElapsed() >= qint64(handed * 1e9 / picturesPerSecond)) {
            if (handed == warmUp)
                droppedBefore = view->droppedPictures();
            view->present(pictures[size_t(handed) % pictures.size()]);
            ++handed;
        }
        if (handed == warmUp + measured) {
            feeder.stop();
            QTimer::singleShot(500, qApp, &QCoreApplication::quit);
        }
    });
    feeder.start(2);
    QCoreApplication::exec();
    Figures figures = watch.figures();
    figures.dropped = view->droppedPictures() - droppedBefore;
    window.hide();
    return figures;
}

void printFigures(const char* name, const Figures& figures)
{
    std::printf("%-10s shown %4zu  latency p50 %6.2f p95 %6.2f ms  sync+render p50 %6.2f p95 %6.2f ms  to swap p50 "
                "%6.2f ms  dropped %llu\n",
                name, figures.latencyMs.size(), bench::percentile(figures.latencyMs, 0.5),
                bench::percentile(figures.latencyMs, 0.95), bench::percentile(figures.renderMs, 0.5),
                bench::percentile(figures.renderMs, 0.95), bench::percentile(figures.frameMs, 0.5),
                static_cast<unsigned long long>(figures.dropped));
}

} // namespace

int main(int argc, char** argv)
{
    XvfbSession xvfb;
    if (!xvfb.start(QSize(width, height))) {
        std::fprintf(stderr, "window: no private X server\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);

    const std::vector<DecodedPicture> pictures = decodedStream();
    if (pictures.size() != size_t(distinctPictures)) {
        std::fprintf(stderr, "window: the stream did not encode and decode\n");
        return 1;
    }
    Figures shader;
    Figures image;
    for (int round = 0; round < rounds; ++round) {
        shader.add(play(pictures, StreamVideoView::Conversion::automatic));
        image.add(play(pictures, StreamVideoView::Conversion::image));
    }
    printFigures("video item", shader);
    printFigures("QImage", image);

    bench::printResult("video_item_p95_ms", bench::percentile(shader.latencyMs, 0.95), "ms");
    bench::printResult("qimage_item_p95_ms", bench::percentile(image.latencyMs, 0.95), "ms");
    bench::printResult("video_item_vs_qimage",
                       bench::percentile(shader.renderMs, 0.5) / bench::percentile(image.renderMs, 0.5), "ratio");
    bench::printResult("video_item_dropped", double(shader.dropped), "pictures");
    bench::printResult("qimage_item_dropped", double(image.dropped), "pictures");
    return 0;
}
