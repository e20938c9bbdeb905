#pragma once

#include "panel/ports/host_status.h"

namespace ryn {

class StreamServer;

// The host panel's status on the application's stream server, its guest session and its identity;
// every change of theirs is told as `changed`. Main thread; the server outlives it.
class HostStatusPanelPort final : public HostStatus {
    Q_OBJECT

public:
    explicit HostStatusPanelPort(StreamServer& server, QObject* parent = nullptr);

    bool running() const override;
    QString clientDescription() const override;
    QDateTime clientSince() const override;
    bool clientViaRelay() const override;
    QString message() const override;
    int port() const override;
    qint64 framesSent() const override;
    qint64 bytesSent() const override;
    QString qualityNote() const override;
    QString sentPicture() const override;
    QString deviceID() const override;
    QString groupedID() const override;
    QString groupedPasscode() const override;

    void start() override;
    void stop() override;
    void kickGuest() override;
    void newPasscode() override;

private:
    StreamServer& server_;
};

} // namespace ryn
