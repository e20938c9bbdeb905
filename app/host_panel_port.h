#pragma once

#include "panel/ports/host_options.h"

namespace ryn {

class CommandRunner;
class Coordinator;

// The settings page's host options on the coordinator: its power manager and stream server, the
// pairing link's first host, the wake interface of this machine, and the log file opened with the
// desktop's handler (`xdg-open`, run by `tools`). Main thread; the coordinator and the runner
// outlive it.
class HostPanelPort final : public HostOptions {
    Q_OBJECT

public:
    HostPanelPort(Coordinator& coordinator, CommandRunner& tools, QObject* parent = nullptr);

    QObject* power() const override;
    bool allowsDirectLAN() const override;
    void setAllowsDirectLAN(bool allowed) override;
    QString defaultRelayHost() const override;
    QVariantMap primaryInterface() const override;
    void openLog() override;
    QString unopenedLog() const override { return unopenedLog_; }

private:
    void setUnopenedLog(const QString& path);

    Coordinator& coordinator_;
    CommandRunner& tools_;
    QString unopenedLog_;
};

} // namespace ryn
