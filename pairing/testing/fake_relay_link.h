/*
 * Plays the relay link for tests without any server. Every operation the application calls is
 * recorded by name in calls, and the callbacks it sets are stored under lock_. The test-side
 * methods act as the server or the direct path: they copy a callback under the lock and invoke it
 * after releasing the lock, so a callback may call back into the link without deadlocking on the
 * non-recursive mutex. status_, host_, lastContact_ and idRefused_ sit outside the lock and are
 * meant for the main thread. Their change signals fire only when the value actually differs,
 * except for touch.
 */
#pragma once

#include "base/testing/call_recorder.h"
#include "pairing/relay_link.h"

#include <QList>
#include <QMutex>

#include <atomic>

namespace ryn::test {

// A pairing link that never reaches a server: it records every operation with the thread it came
// on, and the test plays the server's part (status, offers, registrations, session pipes).
class FakeRelayLink : public RelayLink {
public:
    // One sendReport call: the path, and its six figures in argument order (rtt, jitter, loss,
    // kbps, seconds, punchMs).
    struct Report {
        QString path;
        QList<double> figures;
    };

    explicit FakeRelayLink(SessionHandler onSession = {}, QString host = QStringLiteral("127.0.0.1:8765"))
        : onSession_(std::move(onSession)), host_(std::move(host))
    {
    }

    Status status() const override { return status_; }
    QString host() const override { return host_; }
    void setHost(const QString& host) override
    {
        record(QStringLiteral("setHost ") + host);
        // exchange returns the old host, so hostChanged fires only on a real change; a call with
        // the same host is still recorded.
        if (std::exchange(host_, host) != host)
            emit hostChanged();
    }
    QDateTime lastContact() const override { return lastContact_; }
    bool idRefused() const override { return idRefused_; }

    void start() override { record(QStringLiteral("start")); }
    void reconnect() override { record(QStringLiteral("reconnect")); }
    void takeNewID() override
    {
        record(QStringLiteral("takeNewID"));
        // Clears any refusal, and idRefusedChanged fires only if the ID was refused before.
        setIDRefused(false);
    }
    void announceSleep(const std::optional<QDateTime>& wakeAt) override
    {
        // A wake time is written as an ISO date, and no wake time as "none".
        record(QStringLiteral("announceSleep ") + (wakeAt ? wakeAt->toString(Qt::ISODate) : QStringLiteral("none")));
    }
    void sendReport(const QString& path, double rtt, double jitter, double loss, double kbps, double seconds,
                    double punchMs) override
    {
        record(QStringLiteral("sendReport ") + path);
        QMutexLocker lock(&lock_);
        // Stored under the lock because reports may arrive from a thread other than the test's.
        reports_.append({path, {rtt, jitter, loss, kbps, seconds, punchMs}});
    }
    void setOnTranTocDo(std::function<void(qint64)> callback) override
    {
        record(QStringLiteral("setOnTranTocDo"));
        QMutexLocker lock(&lock_);
        onTranTocDo_ = std::move(callback);
    }
    void setOnWaitingCallers(std::function<void(int)> callback) override
    {
        record(QStringLiteral("setOnWaitingCallers"));
        QMutexLocker lock(&lock_);
        onWaitingCallers_ = std::move(callback);
    }

    void setOnOngThang(std::function<void(const QString&)> callback) override
    {
        record(QStringLiteral("setOnOngThang"));
        QMutexLocker lock(&lock_);
        onOngThang_ = std::move(callback);
    }
    void setOnCallerAddress(std::function<void(const QString&, const QString&)> callback) override
    {
        record(QStringLiteral("setOnCallerAddress"));
        QMutexLocker lock(&lock_);
        onCallerAddress_ = std::move(callback);
    }
    std::optional<DirectPipe::Health> directPipeHealth() override
    {
        QMutexLocker lock(&lock_);
        // Empty until setDirectPath gives health.
        return health_;
    }
    void setChanLeMongMuon(bool on) override { record(on ? QStringLiteral("chanLe on") : QStringLiteral("chanLe off")); }
    void setTocDoMucTieu(qint64 bitsPerSecond) override { record(QStringLiteral("pacing %1").arg(bitsPerSecond)); }
    // Read without the lock; punchMs_ is atomic and is also written inside setDirectPath.
    double ducLoMs() const override { return punchMs_.load(); }
    QString stun() const override
    {
        QMutexLocker lock(&lock_);
        return stun_;
    }

    // The direct path's part: a pipe that opens and closes, its health, the punch's time and the
    // probe endpoint.
    void pipeChanged(const QString& peerHost) const
    {
        std::function<void(const QString&)> callback;
        {
            QMutexLocker lock(&lock_);
            // The copy is taken under the lock and called outside it, so the callback may call
            // back into the link without deadlocking on lock_.
            callback = onOngThang_;
        }
        if (callback)
            callback(peerHost);
    }
    void callerSeenAt(const QString& caller, const QString& address) const
    {
        std::function<void(const QString&, const QString&)> callback;
        {
            QMutexLocker lock(&lock_);
            callback = onCallerAddress_;
        }
        if (callback)
            callback(caller, address);
    }
    // Sets all three parts of the direct path at once, so a reader never sees health from one call
    // with a stun from another.
    void setDirectPath(std::optional<DirectPipe::Health> health, double punchMs, const QString& stun)
    {
        QMutexLocker lock(&lock_);
        health_ = health;
        punchMs_ = punchMs;
        stun_ = stun;
    }

    // The server's part. Status on the main thread, as the real link publishes it.
    void setStatus(const Status& status)
    {
        // Fires statusChanged only when the new Status compares unequal to the old one.
        if (std::exchange(status_, status) != status)
            emit statusChanged();
    }
    void setIDRefused(bool refused)
    {
        if (std::exchange(idRefused_, refused) != refused)
            emit idRefusedChanged();
    }
    void touch(const QDateTime& when)
    {
        lastContact_ = when;
        // Unlike the other setters, this always fires, even for the same time.
        emit lastContactChanged();
    }
    // A call offer with the relay's ceiling, on the calling thread (the link's queue in life).
    void offer(qint64 bitsPerSecond) const
    {
        // With no callback set, the offer is dropped.
        if (const auto callback = onTranTocDo())
            callback(bitsPerSecond);
    }
    // A registration with this many callers waiting; main thread.
    void ready(int waiting) const
    {
        if (const auto callback = onWaitingCallers())
            callback(waiting);
    }
    // A joined session pipe, as the link hands it over.
    void deliver(const net::SessionConnection::Ptr& connection, const QString& callerID) const
    {
        // onSession_ is const from construction, so it is read without the lock.
        if (onSession_)
            onSession_(connection, callerID);
    }

    // What the application gave and asked.
    SessionHandler onSession() const { return onSession_; }
    std::function<void(qint64)> onTranTocDo() const
    {
        QMutexLocker lock(&lock_);
        return onTranTocDo_;
    }
    std::function<void(int)> onWaitingCallers() const
    {
        QMutexLocker lock(&lock_);
        return onWaitingCallers_;
    }
    QList<Report> reports() const
    {
        QMutexLocker lock(&lock_);
        return reports_;
    }

    CallRecorder calls;

private:
    void record(const QString& name) { calls.record(name); }

    // Fixed at construction; onSession() returns a copy of it.
    const SessionHandler onSession_;
    // Main thread.
    Status status_;
    QString host_;
    QDateTime lastContact_;
    bool idRefused_ = false;

    // Guards the callbacks, health_, stun_ and reports_, which other threads may touch.
    mutable QMutex lock_;
    std::function<void(qint64)> onTranTocDo_;
    std::function<void(int)> onWaitingCallers_;
    std::function<void(const QString&)> onOngThang_;
    std::function<void(const QString&, const QString&)> onCallerAddress_;
    std::optional<DirectPipe::Health> health_;
    QString stun_;
    QList<Report> reports_;
    std::atomic<double> punchMs_{0};
};

} // namespace ryn::test
