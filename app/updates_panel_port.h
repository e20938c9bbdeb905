#pragma once

#include "panel/ports/panel_updates.h"

namespace ryn {

class UpdateChecker;

// The settings page's updates on the application's update checker. Main thread; the checker
// outlives it.
class UpdatesPanelPort final : public PanelUpdates {
    Q_OBJECT

public:
    explicit UpdatesPanelPort(UpdateChecker& checker, QObject* parent = nullptr);

    bool isSupported() const override;
    QString currentVersion() const override;
    void checkForUpdates() override;

private:
    UpdateChecker& checker_;
};

} // namespace ryn
