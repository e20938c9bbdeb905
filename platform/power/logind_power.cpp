/*
 * Talks to logind over D-Bus. inhibit sends an asynchronous Inhibit call and hands a duplicated
 * descriptor to its callback. lock wraps that call in a SleepLock whose shared descriptor slot is
 * filled when the answer comes, and both preventSleep and the delay lock are built on lock.
 * watchSleep subscribes to PrepareForSleep and takes a delay lock; prepareForSleep runs the hooks,
 * drops the delay lock after sleepNoticePause_, and takes it again on wake. Idle time is asked of
 * X first and of logind's properties second.
 */
#include "platform/power/logind_power.h"

#include "base/stream_log.h"
#include "platform/power/user_idle.h"
#include "platform/x11/user_activity.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QTimer>

#include <fcntl.h>
#include <time.h>

namespace ryn {

namespace {

const QString service = QStringLiteral("org.freedesktop.login1");
const QString path = QStringLiteral("/org/freedesktop/login1");
const QString manager = QStringLiteral("org.freedesktop.login1.Manager");
const QString who = QStringLiteral("Ryn");
const QString delayReason = QStringLiteral("Ryn báo máy chủ ghép nối trước khi máy ngủ");

// A lock's descriptor, filled in when logind answers; closing it lets the lock go. One that is
// gone before the answer came closes the answer's descriptor at once.
class InhibitorLock : public SleepLock {
public:
    // Shared so the pending answer holds only a weak pointer to it; once the lock is destroyed,
    // the answer finds that pointer empty.
    std::shared_ptr<FileDescriptor> descriptor = std::make_shared<FileDescriptor>();
};

void logFailure(const QString& what, const QDBusError& error)
{
    streamLog(QStringLiteral("logind không dùng được (%1): %2 %3").arg(what, error.name(), error.message()));
}

// Seconds on the monotonic clock, the clock IdleSinceHintMonotonic is compared against; empty when
// the clock cannot be read.
std::optional<double> monotonicSeconds()
{
    timespec now{};
    if (::clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return std::nullopt;
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

} // namespace

LogindPower::LogindPower(QDBusConnection bus, std::chrono::milliseconds sleepNoticePause, QObject* parent)
    : QObject(parent)
    , bus_(std::move(bus))
    , sleepNoticePause_(sleepNoticePause)
{
}

LogindPower::~LogindPower()
{
    stopWatchingSleep();
}

void LogindPower::inhibit(const QString& what, const QString& why, const QString& mode,
                          std::function<void(FileDescriptor)> done)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, manager, QStringLiteral("Inhibit"));
    // Inhibit takes its arguments in this order: what, who, why, mode.
    call << what << who << why << mode;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [what, done = std::move(done)](QDBusPendingCallWatcher* finished) {
                // deleteLater, because the watcher is still emitting this very signal.
                finished->deleteLater();
                const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
                if (reply.isError()) {
                    logFailure(what, reply.error());
                    return;
                }
                // The reply's descriptor goes away with the reply, so a close-on-exec copy
                // numbered 3 or higher is kept instead; if the copy fails, the descriptor is not
                // open and nothing is handed on.
                FileDescriptor descriptor(::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 3));
                if (!descriptor.isOpen()) {
                    streamLog(QStringLiteral("logind trả về khoá không dùng được (%1)").arg(what));
                    return;
                }
                done(std::move(descriptor));
            });
}

std::unique_ptr<SleepLock> LogindPower::lock(const QString& what, const QString& why, const QString& mode,
                                             std::function<void()> held)
{
    auto lock = std::make_unique<InhibitorLock>();
    // The callback captures only this weak pointer, so it never keeps a dropped lock alive.
    std::weak_ptr<FileDescriptor> slot = lock->descriptor;
    inhibit(what, why, mode, [slot, held = std::move(held)](FileDescriptor descriptor) {
        const std::shared_ptr<FileDescriptor> target = slot.lock();
        if (!target)
            return; // let go before logind answered: the descriptor closes here
        *target = std::move(descriptor);
        if (held)
            held();
    });
    return lock;
}

std::unique_ptr<SleepLock> LogindPower::preventSleep(const QString& why, std::function<void()> held)
{
    // "sleep:idle" in "block" mode holds off sleep whether it is asked for or comes from idleness.
    return lock(QStringLiteral("sleep:idle"), why, QStringLiteral("block"), std::move(held));
}

void LogindPower::watchSleep(std::function<void()> willSleep, std::function<void()> didWake)
{
    willSleep_ = std::move(willSleep);
    didWake_ = std::move(didWake);
    // Connecting only once keeps a second watchSleep from delivering each signal twice; that call
    // just replaces the hooks.
    if (!watching_)
        watching_ = bus_.connect(service, path, manager, QStringLiteral("PrepareForSleep"), this,
                                 SLOT(prepareForSleep(bool)));
    if (!watching_)
        streamLog(QStringLiteral("logind không dùng được: không nghe được tin máy sắp ngủ"));
    // takeDelayLock does nothing while a delay lock is held or pending.
    takeDelayLock();
}

void LogindPower::stopWatchingSleep()
{
    if (watching_)
        bus_.disconnect(service, path, manager, QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
    watching_ = false;
    willSleep_ = nullptr;
    didWake_ = nullptr;
    // Dropping the delay lock means no later sleep waits for this object.
    delayLock_.reset();
}

void LogindPower::takeDelayLock()
{
    if (!delayLock_)
        delayLock_ = lock(QStringLiteral("sleep"), delayReason, QStringLiteral("delay"), nullptr);
}

void LogindPower::prepareForSleep(bool start)
{
    // Every notice, sleep or wake, bumps the count. Example: a sleep notice sets it to 5, and a
    // wake within the pause sets it to 6 and keeps the lock; when the timer fires it sees 6, not
    // 5, and leaves the lock for the next sleep.
    const quint64 sleep = ++sleeps_;
    if (!start) {
        takeDelayLock();
        if (didWake_)
            didWake_();
        return;
    }
    if (willSleep_)
        willSleep_();
    // With this as the timer's context, the timer is dropped along with the object.
    QTimer::singleShot(sleepNoticePause_, this, [this, sleep] {
        if (sleeps_ == sleep)
            delayLock_.reset();
    });
}

void LogindPower::secondsSinceInput(std::function<void(std::optional<double>)> done)
{
    // An X idle time wins when there is one; otherwise logind is asked asynchronously.
    if (const std::optional<double> idle = xIdleSeconds()) {
        done(idle);
        return;
    }
    idleFromLogind(std::move(done));
}

void LogindPower::idleFromLogind(std::function<void(std::optional<double>)> done)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("GetAll"));
    // GetAll takes the interface name and answers with a map from property names to variants.
    call << manager;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [done = std::move(done)](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<QVariantMap> reply = *finished;
                if (reply.isError()) {
                    logFailure(QStringLiteral("idle"), reply.error());
                    done(std::nullopt);
                    return;
                }
                const QVariantMap properties = reply.value();
                const QVariant hint = properties.value(QStringLiteral("IdleHint"));
                const QVariant since = properties.value(QStringLiteral("IdleSinceHintMonotonic"));
                const std::optional<double> now = monotonicSeconds();
                // A missing or mistyped property, or an unreadable clock, gives an unknown idle
                // time rather than a guess.
                if (hint.typeId() != QMetaType::Bool || since.typeId() != QMetaType::ULongLong || !now) {
                    done(std::nullopt);
                    return;
                }
                // A false hint means the user is active now: 0 seconds.
                if (!hint.toBool()) {
                    done(0.0);
                    return;
                }
                // The property is in microseconds. Example: now 1000.0 s and since 970000000 µs
                // gives 30.0 s; a since value later than now is clamped to 0.
                done(std::max(0.0, *now - double(since.toULongLong()) / 1e6));
            });
}

void LogindPower::declareUserActivity()
{
    // Without an X display this does nothing.
    if (const std::unique_ptr<XDisplay> display = XDisplay::open())
        ryn::declareUserActivity(*display);
}

} // namespace ryn
