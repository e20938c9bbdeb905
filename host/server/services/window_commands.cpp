/*
 * Carries out a viewer's window commands on the focused window through the snapper. Move and
 * resize deltas arriving on the server queue are summed under a mutex, and one delivery per
 * coalesce interval applies them on the main thread, where the snapper lives. Snaps go straight to
 * the main thread. Failures are logged at most once per interval, and sessionEnded discards
 * pending deltas.
 */
#include "host/server/services/window_commands.h"

#include "base/main_thread.h"
#include "base/media_time.h"
#include "base/stream_log.h"
#include "host/control/snap_position.h"
#include "host/server/services/capture_area_source.h"
#include "protocol/session/control_payloads.h"

#include <QTimer>

namespace ryn {

void snapFocusedWindowOnCapture(SessionHost& server, WindowSnapper& snapper, int position, const QString& command)
{
    Q_ASSERT(onMainThread());
    // Clears the cached window first, so the snap acts on whichever window has the focus now.
    snapper.resetFocusedWindowCache();
    if (!snapper.snapFocusedWindow(position, capturedDisplayID(server.encoder())))
        streamLog(QStringLiteral("lệnh cửa sổ ") + command + QStringLiteral(" không thực hiện được — app đang dùng có thể không cho phép"));
}

WindowCommands::WindowCommands(SessionHost& server, WindowSnapper& snapper, Timing timing)
    : server_(server), snapper_(snapper), timing_(timing)
{
}

QList<StreamMessage::Type> WindowCommands::messageTypes() const
{
    return {StreamMessage::windowCommand};
}

void WindowCommands::handleMessage(StreamMessage::Type, const QByteArray& payload, const Ptr&)
{
    Q_ASSERT(server_.queue().isCurrent());
    using Command = control::WindowCommand;
    const std::optional<Command> command = Command::decode(payload);
    if (!command)
        return;
    // Any command that is neither Move nor Resize is taken as a Snap.
    if (const auto* move = std::get_if<Command::Move>(&command->command))
        queueWindowDelta({move->dx, move->dy, 0, 0});
    else if (const auto* resize = std::get_if<Command::Resize>(&command->command))
        queueWindowDelta({0, 0, resize->dw, resize->dh});
    else
        server_.onMain([this, to = std::get<Command::Snap>(command->command).to] { snapWindow(to); });
}

void WindowCommands::queueWindowDelta(const LenhCuaSoGop& delta)
{
    QMutexLocker lock(&cuaSoLock_);
    cuaSoDangCho_.dx += delta.dx;
    cuaSoDangCho_.dy += delta.dy;
    cuaSoDangCho_.dw += delta.dw;
    cuaSoDangCho_.dh += delta.dh;
    // The flag's old value decides scheduling: only the first delta since the last apply schedules
    // one. Later deltas only add to the sum, so three moves of dx 5 inside one interval become a
    // single move of 15.
    if (std::exchange(cuaSoDaHen_, true))
        return;
    // The wait runs on the server queue; the apply then hops to the main thread for the snapper.
    server_.queue().asyncAfter(timing_.coalesce, [this] { server_.onMain([this] { applyWindowDelta(); }); });
}

void WindowCommands::applyWindowDelta()
{
    Q_ASSERT(onMainThread());
    LenhCuaSoGop delta;
    {
        QMutexLocker lock(&cuaSoLock_);
        // The sum is taken and the flag cleared together under the lock. A delta arriving during
        // the apply therefore starts a new batch and schedules its own delivery.
        delta = std::exchange(cuaSoDangCho_, {});
        cuaSoDaHen_ = false;
    }
    const bool moves = delta.dx != 0 || delta.dy != 0;
    const bool resizes = delta.dw != 0 || delta.dh != 0;
    bool done = true;
    if (moves)
        done = snapper_.moveFocusedWindow(delta.dx, delta.dy);
    if (resizes)
        done = snapper_.resizeFocusedWindow(delta.dw, delta.dh) && done;
    const double now = mediaTime();
    if (done || now - lanBaoLoiCuaSo_ <= timing_.failureLogInterval)
        return;
    lanBaoLoiCuaSo_ = now;
    streamLog(QStringLiteral("lệnh cửa sổ không thực hiện được — app đang dùng có thể không cho phép"));
}

void WindowCommands::snapWindow(const QString& to)
{
    if (const std::optional<int> position = snapPositionIndex(to))
        snapFocusedWindowOnCapture(server_, snapper_, *position, QStringLiteral("snap"));
}

void WindowCommands::sessionEnded()
{
    Q_ASSERT(server_.queue().isCurrent());
    {
        QMutexLocker lock(&cuaSoLock_);
        // The flag is left set, so the delivery already scheduled still runs, finds a zero delta,
        // does nothing, and clears the flag.
        cuaSoDangCho_ = {};
    }
    server_.onMain([this] { snapper_.resetFocusedWindowCache(); });
}

} // namespace ryn
