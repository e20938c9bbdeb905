/*
 * Resolves a window to a process id and an application id. It first tries the GTK application id,
 * then looks up the WM_CLASS class and instance names in the desktop entry index in a fixed order.
 * The first lookup that finds an entry decides the id.
 */
#include "platform/desktop/app_identity.h"

#include "platform/x11/ewmh.h"
#include "platform/x11/x_property.h"

namespace ryn {

namespace {

const QLatin1String desktopSuffix(".desktop");

} // namespace

AppIdentity AppIdentity::of(XDisplay& display, XWindow window, const DesktopEntryIndex& entries)
{
    AppIdentity identity;
    identity.pid = Ewmh(display).processId(window);
    const auto gtkId = XProperty::text(display, window, "_GTK_APPLICATION_ID");
    // The GTK id counts only if an entry with that id plus ".desktop" exists; otherwise matching
    // falls through to WM_CLASS.
    if (gtkId && entries.byId(*gtkId + desktopSuffix)) {
        identity.appId = *gtkId + desktopSuffix;
        return identity;
    }
    const auto windowClass = XProperty::windowClass(display, window);
    if (!windowClass)
        return identity;
    const QString& className = windowClass->className;
    const QString& instance = windowClass->instance;
    const DesktopEntry* entry = nullptr;
    // In each stage the class is tried before the instance, and the !entry guard stops all later
    // lookups once one has matched.
    for (const QString& name : {className, instance}) {
        if (!entry && !name.isEmpty())
            entry = entries.byStartupClass(name);
    }
    for (const QString& name : {className, instance}) {
        if (!entry && !name.isEmpty())
            entry = entries.byIdStem(name);
    }
    // Only the instance is tried as a program name.
    if (!entry && !instance.isEmpty())
        entry = entries.byProgram(instance);
    // For class "Foo", instance "foo" and no entry, the id is "Foo"; the instance is used only
    // when the class is empty.
    identity.appId = entry ? entry->id : (className.isEmpty() ? instance : className);
    return identity;
}

} // namespace ryn
