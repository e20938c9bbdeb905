#pragma once

#include "base/queue_clock.h"
#include "base/serial_queue.h"
#include "pairing/control_link.h"
#include "pairing/host_direct_path.h"
#include "pairing/relay_link.h"

#include <QMutex>

#include <functional>
#include <memory>

class QThread;

namespace ryn {

class DeviceIdentity;

// The host's pairing link: registered at the pairing server under this machine's ID, kept alive,
// joining a session pipe for every caller and handing it to the session's receiver. The working
// part (ControlLink) lives on the serial queue "kelvo.relay" with the connections, timers and
// callbacks; this object keeps what the application observes, on the main thread, and reads and
// changes the identity there. Its destructor cancels everything.
class PairingLink final : public RelayLink, private ControlLink::Owner {
    Q_OBJECT

public:
    using Times = PairingLinkTimes;

    struct Options {
        QString host;
        // The session listener's port as the hello tells it; read at every hello, since a
        // listener on a port of the system's choice knows it only once open. Any thread.
        std::function<quint16()> listeningPort;
        // Whether the session listener takes direct connections from the local network; while it
        // does not, this machine's local address is not announced. Read at every announcement;
        // any thread. None: it does.
        std::function<bool()> allowsDirectLAN;
        // The thread where a joined pipe lives once handed over: that of its receiver.
        QThread* sessionHome = nullptr;
        Times times;
        HostDirectPath::Times direct;
        CallerCandidates::Rules callerRules;
        // The system's when none is given.
        QueueClock* clock = nullptr;
    };

    // `identity` lives on the main thread and outlives the link; `onSession` takes each joined
    // session pipe with the caller's identity text, on the link's queue.
    PairingLink(DeviceIdentity& identity, SessionHandler onSession, Options options, QObject* parent = nullptr);
    ~PairingLink() override;

    Status status() const override { return status_; }
    QString host() const override { return serverHost(); }
    void setHost(const QString& host) override;
    QDateTime lastContact() const override { return lastContact_; }
    bool idRefused() const override { return idRefused_; }

    void start() override;
    void reconnect() override;
    void takeNewID() override;
    void announceSleep(const std::optional<QDateTime>& wakeAt) override;
    void sendReport(const QString& path, double rtt, double jitter, double loss, double kbps, double seconds,
                    double punchMs) override;
    void setOnTranTocDo(std::function<void(qint64)> callback) override;
    void setOnWaitingCallers(std::function<void(int)> callback) override;
    void setOnOngThang(std::function<void(const QString&)> callback) override;
    void setOnCallerAddress(std::function<void(const QString&, const QString&)> callback) override
    {
        direct_->setOnCallerAddress(std::move(callback));
    }
    std::optional<DirectPipe::Health> directPipeHealth() override { return direct_->health(); }
    void setChanLeMongMuon(bool on) override { direct_->setChanLeMongMuon(on); }
    void setTocDoMucTieu(qint64 bitsPerSecond) override;
    double ducLoMs() const override { return direct_->ducLoMs(); }
    QString stun() const override { return direct_->stun(); }

private:
    // ControlLink::Owner, from the link's queue.
    QString serverHost() const override;
    quint16 listeningPort() const override;
    void publishStatus(const Status& status) override;
    void publishContact(const QDateTime& when) override;
    void adoptID(const QString& id) override;
    void reportIDRefused(const QString& id, bool refused) override;
    void reportWaitingCallers(int count) override;
    void readIdentity(std::function<void(HelloIdentity)> then) override;
    void reportCeiling(qint64 bitsPerSecond) override;

    // On the link's queue, while the working part lives.
    void onQueue(std::function<void(ControlLink&)> task);

    DeviceIdentity& identity_;
    const std::function<quint16()> listeningPort_;
    const Times times_;

    mutable QMutex lock_;
    QString host_;
    std::function<void(qint64)> onTranTocDo_;
    std::function<void(int)> onWaitingCallers_;

    // Main thread.
    Status status_;
    QDateTime lastContact_;
    bool idRefused_ = false;

    SerialQueue queue_{QStringLiteral("kelvo.relay")};
    std::shared_ptr<HostDirectPath> direct_;
    std::shared_ptr<ControlLink> control_; // made, used and let go of on the queue
};

} // namespace ryn
