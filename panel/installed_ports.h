/*
 * Declares the QML singleton that exposes the panel's installed port objects as read-only
 * properties, all tied to the one changed signal, so that any reinstallation makes every binding
 * read again.
 */
#pragma once

#include "panel/ports/browser_link.h"
#include "panel/ports/host_options.h"
#include "panel/ports/host_status.h"
#include "panel/ports/open_screens.h"
#include "panel/ports/panel_permissions.h"
#include "panel/ports/panel_settings.h"
#include "panel/ports/panel_updates.h"
#include "panel/ports/saved_devices.h"
#include "panel/ports/screen_sharing.h"
#include "panel/ports/shortcut_catalog.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace ryn {

// The installed ports that the pages read, for QML; each follows a new installation. A test that
// makes a page on its own fakes gives them to the page instead.
class InstalledPorts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(ryn::HostStatus* hostStatus READ hostStatus NOTIFY changed)
    Q_PROPERTY(ryn::ScreenSharing* screenSharing READ screenSharing NOTIFY changed)
    Q_PROPERTY(ryn::BrowserLink* browserLink READ browserLink NOTIFY changed)
    Q_PROPERTY(ryn::SavedDevices* devices READ devices NOTIFY changed)
    Q_PROPERTY(ryn::OpenScreens* openScreens READ openScreens NOTIFY changed)
    Q_PROPERTY(ryn::PanelSettings* settings READ settings NOTIFY changed)
    Q_PROPERTY(ryn::PanelPermissions* permissions READ permissions NOTIFY changed)
    Q_PROPERTY(ryn::PanelUpdates* updates READ updates NOTIFY changed)
    Q_PROPERTY(ryn::ShortcutCatalog* shortcuts READ shortcuts NOTIFY changed)
    Q_PROPERTY(ryn::HostOptions* host READ host NOTIFY changed)

public:
    // Each instance connects to the one process-wide Panel, so every engine's singleton follows
    // the same installation.
    explicit InstalledPorts(QObject* parent = nullptr);

    // Each getter returns the installed pointer as it stands at the call, null where the
    // installation left it unset.
    HostStatus* hostStatus() const;
    ScreenSharing* screenSharing() const;
    BrowserLink* browserLink() const;
    SavedDevices* devices() const;
    OpenScreens* openScreens() const;
    PanelSettings* settings() const;
    PanelPermissions* permissions() const;
    PanelUpdates* updates() const;
    ShortcutCatalog* shortcuts() const;
    HostOptions* host() const;

signals:
    // Emitted with no argument for any reinstallation, even one that keeps a given pointer the
    // same, so listeners reread all of them.
    void changed();
};

} // namespace ryn
