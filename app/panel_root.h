#pragma once

#include <QString>
#include <QVariantMap>

namespace ryn {

class Coordinator;
class DesktopShell;

// What the panel window shows: a QML type and the objects it is made with.
struct PanelRoot {
    QString module;
    QString type;
    QVariantMap properties;
};

// The one place that names the panel's root: the type the panel window hosts, and what it is
// given of the coordinator and the shell. Objects made for it are children of `owner`, which
// lives as long as the root.
PanelRoot panelRoot(Coordinator& coordinator, DesktopShell& shell, QObject& owner);

} // namespace ryn
