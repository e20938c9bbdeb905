#pragma once

#include "panel/ports/panel_coordinator.h"

namespace ryn {

class Coordinator;

// The panel's coordinator on the application's: the role of its store, its start-up and its
// pairing link. Main thread; the coordinator outlives it.
class CoordinatorPanelPort final : public PanelCoordinator {
    Q_OBJECT

public:
    explicit CoordinatorPanelPort(Coordinator& coordinator, QObject* parent = nullptr);

    Mode mode() const override;
    void setMode(Mode mode) override;
    void bootstrap(bool force) override;
    RelayLink* relay() override;

private:
    Coordinator& coordinator_;
};

} // namespace ryn
