// Capture of a 1080p X display and its conversion to NV12, ours (grabber and sample builder, as the
// capture stream runs them) after a whole-screen change and after a 64x64 change, against
// XShmGetImage and sws_scale called directly and against a memcpy of the screen's bytes, in the
// same run on the same private Xvfb; then the time from taking a picture to its encoded frame at
// 1080p30. The memcpy reads a source that stays in the cache unchanged; the same memcpy from a
// source written anew before each copy, as the X server's copy of a picture just drawn reads it,
// is printed beside it.
#include "base/media_time.h"
#include "bench/bench_report.h"
#include "host/capture/sample_builder.h"
#include "host/capture/screen_capture.h"
#include "host/capture/screen_encoder.h"
#include "host/capture/x11_capture_platform.h"
#include "platform/x11/test_window.h"
#include "platform/x11/xvfb_session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace ryn;
using ryn::bench::memcpyAnchor;
using ryn::bench::percentile;

namespace {

const QSize screen(1920, 1080);

XvfbSession* session = nullptr;
TestWindow* canvas = nullptr;

quint32 nextShade()
{
    static quint32 shade = 0;
    shade = (shade + 0x0a0b0c) & 0xffffff;
    return shade;
}

// Paints the whole screen anew, so that every picture has changed all over.
void paintScreen()
{
    Display* raw = session->display().raw();
    XSetWindowBackground(raw, canvas->id(), nextShade());
    XClearWindow(raw, canvas->id());
    XSync(raw, False);
}

// Paints 64x64 pixels in the middle of the screen anew, as a caret or a typed word changes it.
void paintSmallArea()
{
    Display* raw = session->display().raw();
    GC gc = XCreateGC(raw, canvas->id(), 0, nullptr);
    XSetForeground(raw, gc, nextShade());
    XFillRectangle(raw, canvas->id(), gc, 928, 508, 64, 64);
    XFreeGC(raw, gc);
    XSync(raw, False);
}

// Our grabber and sample builder, as the capture stream runs them, after each change.
void ours(benchmark::State& state, void (*change)())
{
    QString error;
    auto grabber = XScreenGrabber::open({0, QRect(QPoint(0, 0), screen), 0}, &error);
    if (!grabber) {
        state.SkipWithError(error.toUtf8().constData());
        return;
    }
    SampleBuilder samples;
    int missed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        change();
        state.ResumeTiming();
        const auto captured = samples.capture(*grabber, false, screen, mediaTimeMicroseconds(), false);
        missed += captured.grab.outcome != XScreenGrabber::Outcome::picture || !captured.sample;
    }
    // A grab that did not see the change would cost next to nothing and flatter the figures.
    state.counters["missed"] = double(missed);
}

void oursWholeChange(benchmark::State& state) { ours(state, paintScreen); }
void oursSmallChange(benchmark::State& state) { ours(state, paintSmallArea); }

void raw(benchmark::State& state)
{
    Display* display = XOpenDisplay(session->displayName().constData());
    const int number = DefaultScreen(display);
    XShmSegmentInfo info{};
    XImage* image = XShmCreateImage(display, DefaultVisual(display, number), unsigned(DefaultDepth(display, number)),
                                    ZPixmap, nullptr, &info, unsigned(screen.width()), unsigned(screen.height()));
    info.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * size_t(image->height), IPC_CREAT | 0600);
    info.shmaddr = image->data = static_cast<char*>(shmat(info.shmid, nullptr, 0));
    shmctl(info.shmid, IPC_RMID, nullptr);
    XShmAttach(display, &info);
    SwsContext* context = sws_getContext(screen.width(), screen.height(), AV_PIX_FMT_BGR0, screen.width(),
                                         screen.height(), AV_PIX_FMT_NV12, SWS_BILINEAR, nullptr, nullptr, nullptr);
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(context, bt709, 1, bt709, 1, 0, 1 << 16, 1 << 16);
    std::vector<quint8> nv12(size_t(screen.width()) * size_t(screen.height()) * 3 / 2);
    for (auto _ : state) {
        state.PauseTiming();
        paintScreen();
        state.ResumeTiming();
        XShmGetImage(display, RootWindow(display, number), image, 0, 0, AllPlanes);
        const quint8* const in[4] = {reinterpret_cast<quint8*>(image->data), nullptr, nullptr, nullptr};
        const int inStride[4] = {image->bytes_per_line, 0, 0, 0};
        quint8* const out[4] = {nv12.data(), nv12.data() + screen.width() * screen.height(), nullptr, nullptr};
        const int outStride[4] = {screen.width(), screen.width(), 0, 0};
        benchmark::DoNotOptimize(sws_scale(context, in, inStride, 0, screen.height(), out, outStride));
    }
    sws_freeContext(context);
    XShmDetach(display, &info);
    shmdt(info.shmaddr);
    image->data = nullptr;
    XDestroyImage(image);
    XCloseDisplay(display);
}

// The whole screen's pixels, 32 bits each.
constexpr int64_t screenBytes = 1920 * 1080 * 4;

// memcpy of state.range(0) bytes from a source written anew before each copy.
void memcpyRewrittenSource(benchmark::State& state)
{
    const auto size = size_t(state.range(0));
    std::vector<char> source(size);
    std::vector<char> target(size);
    char fill = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::memset(source.data(), ++fill, size);
        state.ResumeTiming();
        std::memcpy(target.data(), source.data(), size);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(raw)->UseRealTime()->MinTime(2.0);
BENCHMARK(oursWholeChange)->UseRealTime()->MinTime(2.0);
BENCHMARK(oursSmallChange)->UseRealTime()->MinTime(2.0);
BENCHMARK(memcpyAnchor)->Arg(screenBytes)->UseRealTime()->MinTime(1.0);
BENCHMARK(memcpyRewrittenSource)->Arg(screenBytes)->UseRealTime()->MinTime(1.0);

// Milliseconds from taking each picture to its encoded frame, over `seconds` of 1080p30 capture
// of a screen that changes all the time.
std::vector<double> captureToEncoded(double seconds)
{
    ScreenCapture capture(std::make_unique<X11CapturePlatform>());
    ScreenEncoder encoder(&capture);
    QMutex mutex;
    std::vector<double> latencies;
    encoder.setOnFrame([&](const QByteArray&, qint64 pts, bool) {
        const double ms = double(mediaTimeMicroseconds() - pts) / 1000.0;
        QMutexLocker lock(&mutex);
        latencies.push_back(ms);
    });
    ScreenEncoderConfig config;
    config.width = screen.width();
    config.fps = 30;
    config.rate = EncoderRate::of(8000000);
    config.embedCursor = false;
    encoder.rebuildCapture(std::nullopt, config, QStringLiteral("bench")).waitForFinished();
    if (!encoder.hasStream())
        return {};
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < qint64(seconds * 1000)) {
        paintScreen();
        QThread::msleep(10);
    }
    encoder.stop();
    QMutexLocker lock(&mutex);
    return latencies;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    XvfbSession xvfb;
    if (!xvfb.start(screen)) {
        std::fprintf(stderr, "bench_capture: Xvfb did not start\n");
        return 1;
    }
    TestWindow window(xvfb.display(), TestWindow::spec(QRect(QPoint(0, 0), screen)));
    window.show();
    session = &xvfb;
    canvas = &window;

    const auto results = ryn::bench::runBenchmarks(argc, argv);
    const double oursSeconds = results.seconds("oursWholeChange/min_time:2.000/real_time");
    const double smallSeconds = results.seconds("oursSmallChange/min_time:2.000/real_time");
    const double rawSeconds = results.seconds("raw/min_time:2.000/real_time");
    const double memcpySeconds =
        results.seconds("memcpyAnchor/" + std::to_string(screenBytes) + "/min_time:1.000/real_time");
    const double rewrittenSeconds =
        results.seconds("memcpyRewrittenSource/" + std::to_string(screenBytes) + "/min_time:1.000/real_time");
    const std::vector<double> latencies = captureToEncoded(6.0);

    ryn::bench::printResult("capture_small_change_vs_full", oursSeconds > 0 ? smallSeconds / oursSeconds : 0, "ratio");
    ryn::bench::printResult("capture_full_vs_memcpy", memcpySeconds > 0 ? oursSeconds / memcpySeconds : 0, "ratio");
    ryn::bench::printResult("capture_full_vs_memcpy_rewritten_source",
                            rewrittenSeconds > 0 ? oursSeconds / rewrittenSeconds : 0, "ratio");
    ryn::bench::printResult("capture_1080p_vs_raw", rawSeconds > 0 ? oursSeconds / rawSeconds : 0, "ratio");
    ryn::bench::printResult("capture_small_change_ms_per_frame", smallSeconds * 1000, "ms");
    ryn::bench::printResult("capture_1080p_ms_per_frame", oursSeconds * 1000, "ms");
    ryn::bench::printResult("raw_xshm_swscale_1080p_ms_per_frame", rawSeconds * 1000, "ms");
    ryn::bench::printResult("memcpy_8mb_ms", memcpySeconds * 1000, "ms");
    ryn::bench::printResult("memcpy_8mb_rewritten_source_ms", rewrittenSeconds * 1000, "ms");
    ryn::bench::printResult("capture_to_encoded_frames", double(latencies.size()), "frames");
    ryn::bench::printResult("capture_to_encoded_p50_ms", percentile(latencies, 0.50), "ms");
    ryn::bench::printResult("capture_to_encoded_p99_ms", percentile(latencies, 0.99), "ms");
    return 0;
}
