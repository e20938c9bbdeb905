/*
 * Each wake opens a timed window that holds a sleep lock until its timer fires or end is called.
 * On expiry the lock goes first; then, only if the schedule is active and no session runs, the
 * idle time is asked for. Its answer is dropped if this object is gone or a new window opened
 * meanwhile.
 */
#include "power/awake_window.h"

#include "base/stream_log.h"

namespace ryn {

AwakeWindow::AwakeWindow(PowerClock& clock, SystemPower& system, const PowerTimes& times, Hooks hooks)
    : clock_(clock)
    , system_(system)
    , times_(times)
    , hooks_(std::move(hooks))
{
}

void AwakeWindow::begin()
{
    if (!hooks_.isScheduleActive())
        return;
    // An open window starts again from the beginning; its lock stays.
    hooks_.waitingChanged(true);
    if (!lock_)
        lock_ = system_.preventSleep(lockReason, nullptr);
    arm(std::chrono::seconds(hooks_.seconds()));
}

void AwakeWindow::end()
{
    timer_.reset();
    lock_.reset();
    hooks_.waitingChanged(false);
}

void AwakeWindow::callersWaiting(int count)
{
    if (!isOpen() || count != 0)
        return; // a window is shortened, never lengthened
    arm(times_.nobodyWaiting);
    streamLog(QStringLiteral("không ai đợi — rút cửa sổ chờ xuống %1 giây")
                  .arg(std::chrono::duration_cast<std::chrono::seconds>(times_.nobodyWaiting).count()));
}

void AwakeWindow::arm(std::chrono::milliseconds after)
{
    timer_ = clock_.schedule(after, std::chrono::milliseconds(0), [this] { expired(); });
}

void AwakeWindow::expired()
{
    // end clears timer_, so isOpen is false while the idle answer is pending and decide can see a
    // later begin.
    end();
    if (!hooks_.isScheduleActive())
        return;
    if (hooks_.hasActiveSession()) {
        streamLog(QStringLiteral("hết cửa sổ chờ nhưng đang có phiên — giữ máy thức"));
        return;
    }
    // alive_ is held by this object alone; the weak copy expires with it, so a late answer never
    // reaches a destroyed object.
    system_.secondsSinceInput([this, alive = std::weak_ptr<bool>(alive_)](std::optional<double> idle) {
        if (alive.lock())
            decide(idle);
    });
}

void AwakeWindow::decide(std::optional<double> idleSeconds)
{
    if (isOpen())
        return; // a new wake opened a new window meanwhile
    // With seconds() at 300, an idle of 299.5 keeps the machine awake, 300 puts it to sleep, and
    // no value keeps it awake.
    if (idleSeconds && *idleSeconds >= hooks_.seconds()) {
        streamLog(QStringLiteral("không ai nối vào — cho máy ngủ lại"));
        hooks_.sleepNow();
        return;
    }
    streamLog(QStringLiteral("người dùng đang dùng máy — không ngủ lại"));
}

} // namespace ryn
