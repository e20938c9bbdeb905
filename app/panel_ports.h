#pragma once

#include "app/coordinator_panel_port.h"
#include "app/panel_sources.h"
#include "app/host_status_panel_port.h"
#include "app/l10n_panel_port.h"
#include "app/legal_panel_port.h"
#include "panel/panel.h"

#include <QObject>

#include <memory>

namespace ryn {

class Coordinator;
class L10n;
class RemoteScreens;
class SystemServices;
class UserDefaults;

// Every port of the menu-bar panel on the application's objects. The window that shows the panel
// keeps one for as long as the panel lives and hands it over once:
//     Panel::install(panelPorts.ports());
// Main thread; the coordinator, the table and the defaults outlive it.
class PanelPorts : public QObject {
    Q_OBJECT

public:
    PanelPorts(Coordinator& coordinator, const L10n& l10n, UserDefaults& defaults, QObject* parent = nullptr);
    // Takes its ports back from the panel if they are still the installed ones.
    ~PanelPorts() override;

    // The desktop's services behind the screen-sharing switch; without them the panel has none.
    // They outlive this.
    void addDesktop(SystemServices& services);
    // The remote-screen windows the remote panel opens; without them it opens none. They outlive
    // this.
    void addScreens(RemoteScreens& screens);

    Panel::Ports ports();
    PanelCoordinator& coordinator() { return coordinator_; }

private:
    CoordinatorPanelPort coordinator_;
    LegalPanelPort legal_;
    L10nPanelPort texts_;
    UserDefaults& defaults_;
    Coordinator& app_;
    HostStatusPanelPort hostStatus_;
    BrowserLinkPanelPort browserLink_;
    SavedDevicesPanelPort devices_;
    std::unique_ptr<ScreenSharingPanelPort> screenSharing_;
    std::unique_ptr<OpenScreensPanelPort> openScreens_;
};

} // namespace ryn
