#pragma once

#include "pairing/relay_link.h"

#include <atomic>

namespace ryn {

// The pairing link where this build has none: it stays off, and says why in the program log when
// started, so the machine is reached on the local network only. Main thread for its state.
class OfflineRelayLink final : public RelayLink {
public:
    explicit OfflineRelayLink(QString host, QObject* parent = nullptr);

    Status status() const override { return {}; }
    QString host() const override { return host_; }
    void setHost(const QString& host) override;
    QDateTime lastContact() const override { return {}; }

    void start() override;
    void reconnect() override {}
    void announceSleep(const std::optional<QDateTime>& wakeAt) override;
    void sendReport(const QString&, double, double, double, double, double, double) override {}
    void setOnTranTocDo(std::function<void(qint64)>) override {}
    void setOnWaitingCallers(std::function<void(int)>) override {}

private:
    QString host_;
    std::atomic<bool> started_{false};
};

} // namespace ryn
