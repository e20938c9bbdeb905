/*
 * Stands between the main thread and a serial queue. The constructor builds the direct path and
 * then, synchronously on the queue, the ControlLink. Most public calls hand work to that
 * ControlLink through onQueue. The Owner callbacks the ControlLink makes from the queue come back
 * to the main thread through postTo, where status, last contact and the ID refusal are kept and
 * their change signals are emitted. host_ and the two stored callbacks sit behind lock_, since
 * both threads use them. The destructor shuts the ControlLink down and then releases the queue
 * thread's crypto state, each step waiting on the queue.
 */
#include "pairing/pairing_link.h"

#include "base/main_thread.h"
#include "platform/crypto/random.h"
#include "protocol/store/device_identity.h"

#include <algorithm>
#include <limits>
#include <thread>

namespace ryn {

PairingLink::PairingLink(DeviceIdentity& identity, SessionHandler onSession, Options options, QObject* parent)
    : RelayLink(parent)
    , identity_(identity)
    , listeningPort_(std::move(options.listeningPort))
    , times_(options.times)
    , host_(std::move(options.host))
{
    // A null clock in Options means the system clock.
    QueueClock& clock = options.clock ? *options.clock : QueueClock::system();
    // The ControlLink reaches this object only through its ControlLink::Owner interface.
    ControlLink::Owner& owner = *this;
    // direct_ must exist before the ControlLink is built, because that constructor is handed it.
    direct_ = HostDirectPath::create(queue_, listeningPort_, std::move(options.allowsDirectLAN), options.direct,
                                     options.callerRules);
    // The lambda captures options, clock and owner by reference, which holds only because sync
    // waits for it. It also means control_ is set before any onQueue task can run.
    queue_.sync([&] {
        control_ = std::make_shared<ControlLink>(owner, queue_, clock, times_, options.sessionHome, std::move(onSession),
                                                 direct_);
    });
}

PairingLink::~PairingLink()
{
    // control_ is shut down and dropped on the queue where it lives. Any task queued later finds
    // it null in onQueue and does nothing.
    queue_.sync([this] {
        control_->shutdown();
        control_.reset();
    });
    // Its last task: the thread's OpenSSL state goes before the thread does.
    queue_.sync([] { crypto::releaseThreadState(); });
}

void PairingLink::setHost(const QString& host)
{
    {
        // serverHost reads host_ from the queue.
        QMutexLocker lock(&lock_);
        // Setting the same host again emits nothing. The signal goes out after the lock is
        // released, so a slot that calls host() does not block on lock_. Changing the host does
        // not reconnect by itself.
        if (host_ == host)
            return;
        host_ = host;
    }
    emit hostChanged();
}

void PairingLink::start()
{
    onQueue([](ControlLink& control) { control.start(); });
}

void PairingLink::reconnect()
{
    onQueue([](ControlLink& control) { control.reconnect(); });
}

void PairingLink::takeNewID()
{
    identity_.clearID();
    // The alarm signal is emitted only if a refusal was actually raised.
    if (std::exchange(idRefused_, false))
        emit idRefusedChanged();
    // The ID is cleared first, so the identity read for the next hello no longer holds it.
    reconnect();
}

void PairingLink::announceSleep(const std::optional<QDateTime>& wakeAt)
{
    // A sync call from the queue itself would wait on its own task.
    Q_ASSERT(!queue_.isCurrent());
    // wakeAt is captured by reference, which holds only because sync waits.
    queue_.sync([this, &wakeAt] {
        if (control_)
            control_->sendSleepNotice(wakeAt);
    });
    // The wait happens on the caller's thread after the notice has been handed over, leaving the
    // queue free to send it.
    std::this_thread::sleep_for(times_.sleepNoticeHold);
}

void PairingLink::sendReport(const QString& path, double rtt, double jitter, double loss, double kbps, double seconds,
                             double punchMs)
{
    // [=] copies the arguments, since the task runs later.
    onQueue([=](ControlLink& control) { control.sendReport(path, rtt, jitter, loss, kbps, seconds, punchMs); });
}

void PairingLink::setOnTranTocDo(std::function<void(qint64)> callback)
{
    // reportCeiling reads this callback from the queue.
    QMutexLocker lock(&lock_);
    onTranTocDo_ = std::move(callback);
}

void PairingLink::setOnWaitingCallers(std::function<void(int)> callback)
{
    QMutexLocker lock(&lock_);
    onWaitingCallers_ = std::move(callback);
}

void PairingLink::setOnOngThang(std::function<void(const QString&)> callback)
{
    direct_->setOnOngThang(std::move(callback));
}

void PairingLink::setTocDoMucTieu(qint64 bitsPerSecond)
{
    // Clamped into int: a negative value becomes 0, and 5000000000 becomes 2147483647.
    direct_->setTocDoMucTieu(int(std::clamp<qint64>(bitsPerSecond, 0, std::numeric_limits<int>::max())));
}

QString PairingLink::serverHost() const
{
    QMutexLocker lock(&lock_);
    return host_;
}

quint16 PairingLink::listeningPort() const
{
    // Without a port function the hello reports 0.
    return listeningPort_ ? listeningPort_() : quint16(0);
}

void PairingLink::publishStatus(const Status& status)
{
    // The status is copied into the task and stored on the main thread. statusChanged fires only
    // when the value differs.
    postTo(this, [this, status] {
        if (std::exchange(status_, status) != status)
            emit statusChanged();
    });
}

void PairingLink::publishContact(const QDateTime& when)
{
    postTo(this, [this, when] {
        if (std::exchange(lastContact_, when) != when)
            emit lastContactChanged();
    });
}

void PairingLink::adoptID(const QString& id)
{
    // The ID is adopted on the main thread, where the identity lives.
    postTo(this, [this, id] { identity_.adoptServerID(id); });
}

void PairingLink::reportIDRefused(const QString& id, bool refused)
{
    postTo(this, [this, id, refused] {
        // A refusal still on its way when the person gave the ID up is about an ID this machine
        // no longer holds: it would raise the alarm again over no ID at all.
        if (refused && id != identity_.id())
            return;
        // The signal fires only when the flag actually flips.
        if (std::exchange(idRefused_, refused) != refused)
            emit idRefusedChanged();
    });
}

void PairingLink::reportWaitingCallers(int count)
{
    postTo(this, [this, count] {
        // The callback is copied under the lock and called outside it, so it may itself call
        // setOnWaitingCallers.
        std::function<void(int)> callback;
        {
            QMutexLocker lock(&lock_);
            callback = onWaitingCallers_;
        }
        if (callback)
            callback(count);
    });
}

void PairingLink::readIdentity(std::function<void(HelloIdentity)> then)
{
    postTo(this, [this, then = std::move(then)] {
        // The identity is read on the main thread, then the result goes back to the queue for
        // `then`.
        HelloIdentity identity{identity_.id(), identity_.signingKey()};
        queue_.async([then, identity = std::move(identity)] { then(identity); });
    });
}

void PairingLink::reportCeiling(qint64 bitsPerSecond)
{
    // This runs on the queue directly, unlike the other reports. It uses the same copy-then-call
    // pattern as reportWaitingCallers.
    std::function<void(qint64)> callback;
    {
        QMutexLocker lock(&lock_);
        callback = onTranTocDo_;
    }
    if (callback)
        callback(bitsPerSecond);
}

void PairingLink::onQueue(std::function<void(ControlLink&)> task)
{
    queue_.async([this, task = std::move(task)] {
        // Once the destructor has reset control_, queued tasks are dropped.
        if (control_)
            task(*control_);
    });
}

} // namespace ryn
