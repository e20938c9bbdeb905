#pragma once

#include "host/control/window_snapper.h"
#include "host/server/session_service.h"

#include <QMutex>

#include <chrono>
#include <limits>

namespace ryn {

// Puts the focused window at a snap place (SnapPosition) of the display the session captures; a
// refusal is logged under the command's name. Main thread.
void snapFocusedWindowOnCapture(SessionHost& server, WindowSnapper& snapper, int position, const QString& command);

struct WindowCommandsTiming {
    // Moves and resizes arriving within one frame at 60 Hz are applied as one step.
    std::chrono::milliseconds coalesce{17};
    // A refused move or resize is logged at most this often, in seconds.
    double failureLogInterval = 2.0;
};

// The viewer's `windowCommand`s on the focused window of this desktop: moves and resizes summed
// and applied once per frame, and snaps to a place of the captured display. Failures are logged,
// those of moves and resizes at most once per interval; the viewer sees only the picture. Messages
// arrive on the server queue; windows are changed on the main thread.
class WindowCommands final : public SessionService {
public:
    using Timing = WindowCommandsTiming;
    using Ptr = net::SessionConnection::Ptr;

    // The deltas waiting to be applied, in pixels.
    struct LenhCuaSoGop {
        double dx = 0;
        double dy = 0;
        double dw = 0;
        double dh = 0;
    };

    // `snapper` lives on the main thread and outlives the service.
    explicit WindowCommands(SessionHost& server, WindowSnapper& snapper = WindowSnapper::shared(), Timing timing = {});

    QList<StreamMessage::Type> messageTypes() const override;
    void handleMessage(StreamMessage::Type type, const QByteArray& payload, const Ptr& from) override;
    void sessionEnded() override;

private:
    void queueWindowDelta(const LenhCuaSoGop& delta);
    void applyWindowDelta();
    void snapWindow(const QString& to);

    SessionHost& server_;
    WindowSnapper& snapper_;
    const Timing timing_;

    QMutex cuaSoLock_;
    LenhCuaSoGop cuaSoDangCho_;
    bool cuaSoDaHen_ = false;

    // Main thread: when a refused step was last logged, monotonic seconds.
    double lanBaoLoiCuaSo_ = std::numeric_limits<double>::lowest();
};

} // namespace ryn
