#pragma once

#include "panel/ports/host_options.h"

#include <QTimer>

#include <chrono>

namespace ryn {

class CommandRunner;
class Coordinator;

// The settings page's host options on the coordinator: its power manager and stream server, the
// pairing link's first host, the wake interface of this machine, and the log file opened with the
// desktop's handler (`xdg-open`, run by `tools`). The handler may take seconds to find that nothing
// opens the log, and one that shows it may run until it is closed: the path is told from the press
// on, until the run ends or `opening` has passed. Main thread; the coordinator and the runner
// outlive it.
class HostPanelPort final : public HostOptions {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds openingShown{5000};

    HostPanelPort(Coordinator& coordinator, CommandRunner& tools, QObject* parent = nullptr,
                  std::chrono::milliseconds opening = openingShown);

    QObject* power() const override;
    bool allowsDirectLAN() const override;
    void setAllowsDirectLAN(bool allowed) override;
    QString defaultRelayHost() const override;
    QVariantMap primaryInterface() const override;
    void openLog() override;
    QString openingLog() const override { return openingLog_; }
    QString unopenedLog() const override { return unopenedLog_; }

private:
    void setOpeningLog(const QString& path);
    void setUnopenedLog(const QString& path);

    Coordinator& coordinator_;
    CommandRunner& tools_;
    QTimer openingEnds_;
    // Counts the tries, so that one that ends late leaves a later one's note alone.
    quint64 tries_ = 0;
    QString openingLog_;
    QString unopenedLog_;
};

} // namespace ryn
