/*
 * Declares the QML singleton through which the settings page reaches the panel's settings,
 * permissions, updates, shortcut catalog and host options. All five properties share the single
 * `changed` signal, so any new installation makes QML re-read all of them. The returned pointers
 * are the panel's own objects, and any of them may be null if the panel has none installed.
 */
#pragma once

#include "panel/ports/host_options.h"
#include "panel/ports/panel_permissions.h"
#include "panel/ports/panel_settings.h"
#include "panel/ports/panel_updates.h"
#include "panel/ports/shortcut_catalog.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace ryn {

// The installed ports of the settings page as QML reads them; each follows a new installation.
class SettingsPorts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(ryn::PanelSettings* settings READ settings NOTIFY changed)
    Q_PROPERTY(ryn::PanelPermissions* permissions READ permissions NOTIFY changed)
    Q_PROPERTY(ryn::PanelUpdates* updates READ updates NOTIFY changed)
    Q_PROPERTY(ryn::ShortcutCatalog* shortcuts READ shortcuts NOTIFY changed)
    Q_PROPERTY(ryn::HostOptions* host READ host NOTIFY changed)

public:
    explicit SettingsPorts(QObject* parent = nullptr);

    PanelSettings* settings() const;
    PanelPermissions* permissions() const;
    PanelUpdates* updates() const;
    ShortcutCatalog* shortcuts() const;
    HostOptions* host() const;

signals:
    // Emitted whenever the panel reports portsChanged.
    void changed();
};

} // namespace ryn
