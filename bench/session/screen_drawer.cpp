#include "bench/session/screen_drawer.h"

#include "base/media_time.h"
#include "bench/session/frame_stamp.h"
#include "platform/x11/test_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace ryn::bench {

namespace {

constexpr unsigned long deskGrey = 0x808080;

} // namespace

// Used on the drawer's queue only.
struct ScreenDrawer::State {
    std::unique_ptr<XDisplay> display;
    std::unique_ptr<TestWindow> desk;
    std::unique_ptr<TestWindow> stamp;
    GC white = nullptr;
    GC black = nullptr;
    std::unique_ptr<Workload> workload;
    int frame = 0;
    quint16 nextStamp = 1;

    ~State()
    {
        workload.reset();
        if (white)
            XFreeGC(display->raw(), white);
        if (black)
            XFreeGC(display->raw(), black);
    }

    bool open(const QByteArray& name, QSize screen)
    {
        display = XDisplay::open(name);
        if (!display)
            return false;
        Display* raw = display->raw();
        desk = std::make_unique<TestWindow>(*display, TestWindow::spec(QRect(QPoint(0, 0), screen)));
        XSetWindowBackground(raw, desk->id(), deskGrey);
        stamp = std::make_unique<TestWindow>(*display, TestWindow::spec(FrameStamp::area()));
        if (!desk->show() || !stamp->show())
            return false;
        XGCValues values{};
        values.foreground = WhitePixel(raw, DefaultScreen(raw));
        white = XCreateGC(raw, stamp->id(), GCForeground, &values);
        values.foreground = BlackPixel(raw, DefaultScreen(raw));
        black = XCreateGC(raw, stamp->id(), GCForeground, &values);
        XSync(raw, False);
        return true;
    }

    DrawnFrame drawFrame()
    {
        workload->draw(frame++);
        const quint16 number = nextStamp++;
        Display* raw = display->raw();
        // Black first, then the white blocks: caught between the two, the stamp reads as nothing
        // or as the number it showed before, which also holds there.
        XFillRectangle(raw, stamp->id(), black, 0, 0, unsigned(FrameStamp::area().width()),
                       unsigned(FrameStamp::area().height()));
        std::vector<XRectangle> rectangles;
        for (const QRect& block : FrameStamp::whiteBlocks(number))
            rectangles.push_back({short(block.x()), short(block.y()), ushort(block.width()), ushort(block.height())});
        XFillRectangles(raw, stamp->id(), white, rectangles.data(), int(rectangles.size()));
        XSync(raw, False);
        return {number, mediaTime()};
    }
};

ScreenDrawer::ScreenDrawer(const QByteArray& display, QSize screen)
    : screen_(screen)
    , state_(std::make_shared<State>())
{
    open_ = queue_.sync([this, display] { return state_->open(display, screen_); });
}

ScreenDrawer::~ScreenDrawer()
{
    queue_.sync([this] { state_.reset(); });
}

bool ScreenDrawer::begin(std::unique_ptr<Workload> workload)
{
    return queue_.sync([this, &workload] {
        State& state = *state_;
        state.workload.reset();
        state.frame = 0;
        if (!workload->prepare(*state.display, screen_))
            return false;
        state.workload = std::move(workload);
        // The workload's windows came last; the stamp stays on top.
        XRaiseWindow(state.display->raw(), state.stamp->id());
        XSync(state.display->raw(), False);
        return true;
    });
}

std::future<std::vector<DrawnFrame>> ScreenDrawer::play(double seconds)
{
    auto promise = std::make_shared<std::promise<std::vector<DrawnFrame>>>();
    auto future = promise->get_future();
    queue_.async([state = state_, promise, seconds] {
        using Clock = std::chrono::steady_clock;
        const double rate = state->workload->framesPerSecond();
        // A hair slower than the rate: against a capture at the same rate the frames' phase
        // sweeps once through a whole capture interval during the play, as two unrelated clocks
        // do over time, instead of keeping whatever phase the two happened to start with.
        const double frames = std::max(1.0, std::floor(seconds * rate));
        const double period = rate > 0 ? (frames + 1) / frames / rate : 0;
        const auto start = Clock::now();
        const auto end = start + std::chrono::duration<double>(seconds);
        std::vector<DrawnFrame> drawn;
        for (int index = 0;; ++index) {
            const auto due = start + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(index * period));
            if (due >= end || (rate <= 0 && index > 0))
                break;
            std::this_thread::sleep_until(due);
            drawn.push_back(state->drawFrame());
        }
        std::this_thread::sleep_until(end);
        promise->set_value(std::move(drawn));
    });
    return future;
}

DrawnFrame ScreenDrawer::drawNext()
{
    return queue_.sync([this] { return state_->drawFrame(); });
}

} // namespace ryn::bench
