#pragma once

#include "panel/ports/host_options.h"
#include "platform/desktop/file_revealer.h"

namespace ryn {

class Coordinator;

// The settings page's host options on the coordinator: its power manager and stream server, the
// pairing link's first host, the wake interface of this machine, and the log shown in the file
// manager. Main thread; the coordinator outlives it.
class HostPanelPort final : public HostOptions {
    Q_OBJECT

public:
    explicit HostPanelPort(Coordinator& coordinator, FileRevealer revealer = FileRevealer(), QObject* parent = nullptr);

    QObject* power() const override;
    bool allowsDirectLAN() const override;
    void setAllowsDirectLAN(bool allowed) override;
    QString defaultRelayHost() const override;
    QVariantMap primaryInterface() const override;
    void revealLog() override;

private:
    Coordinator& coordinator_;
    FileRevealer revealer_;
};

} // namespace ryn
