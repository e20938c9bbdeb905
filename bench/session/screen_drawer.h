#pragma once

#include "base/serial_queue.h"
#include "bench/session/workload.h"

#include <QByteArray>
#include <QSize>

#include <future>
#include <memory>
#include <vector>

namespace ryn::bench {

// One drawn frame: the number its stamp shows and when the X server had drawn it (media time).
struct DrawnFrame {
    quint16 stamp = 0;
    double drawnAt = 0;
};

// Draws on the host's display from a thread and connection of its own, so that the caller's
// thread stays free for the viewer: a grey desk over the whole screen, a workload's windows on
// it and the frame stamp above them all. A frame is the workload's content, then the next stamp
// number; it counts as drawn once the X server has carried both out. Stamp numbers go on rising
// from one workload to the next.
class ScreenDrawer {
public:
    ScreenDrawer(const QByteArray& display, QSize screen);
    ~ScreenDrawer();

    ScreenDrawer(const ScreenDrawer&) = delete;
    ScreenDrawer& operator=(const ScreenDrawer&) = delete;

    bool isOpen() const { return open_; }
    QSize screen() const { return screen_; }

    // Shows the workload's windows (and the previous workload's go); false when it could not.
    bool begin(std::unique_ptr<Workload> workload);
    // Draws the workload's frames at its rate for `seconds`, in the background.
    std::future<std::vector<DrawnFrame>> play(double seconds);
    // Draws the workload's next frame now.
    DrawnFrame drawNext();

private:
    struct State;

    const QSize screen_;
    std::shared_ptr<State> state_;
    bool open_ = false;
    SerialQueue queue_{QStringLiteral("bench.draw")};
};

} // namespace ryn::bench
