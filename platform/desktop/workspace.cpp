/*
 * Groups the window manager's client windows into running applications and acts on them through
 * one cached X connection. Every operation first calls connection(). That returns the cached
 * Connection unless its display reports it lost; otherwise it opens a new display and builds the
 * Ewmh view and then the WindowControl on top of it. Windows are matched to applications through
 * AppIdentity against the current desktop-entry index.
 */
#include "platform/desktop/workspace.h"

#include <algorithm>

namespace ryn {

Workspace& Workspace::shared()
{
    static Workspace workspace;
    return workspace;
}

std::shared_ptr<Workspace::Connection> Workspace::connection()
{
    if (connection_ && !connection_->display->isLost())
        return connection_;
    // The old connection is dropped from the cache first, so a failed reopen leaves nothing
    // cached. Operations still holding the old connection keep it alive.
    connection_.reset();
    auto fresh = std::make_shared<Connection>();
    fresh->display = XDisplay::open();
    if (!fresh->display)
        return nullptr;
    // Each layer is constructed from the one below it, so the order of these steps matters.
    fresh->ewmh = std::make_unique<Ewmh>(*fresh->display);
    fresh->windows = std::make_unique<WindowControl>(*fresh->ewmh);
    connection_ = std::move(fresh);
    return connection_;
}

XDisplay* Workspace::display()
{
    const auto c = connection();
    return c ? c->display.get() : nullptr;
}

Ewmh* Workspace::ewmh()
{
    const auto c = connection();
    return c ? c->ewmh.get() : nullptr;
}

WindowControl* Workspace::windows()
{
    const auto c = connection();
    return c ? c->windows.get() : nullptr;
}

std::vector<RunningApplication> Workspace::runningApplications()
{
    std::vector<RunningApplication> applications;
    const auto c = connection();
    if (!c)
        return applications;
    Ewmh& ewmh = *c->ewmh;
    const DesktopEntryIndex& entries = entries_.current();
    for (XWindow window : ewmh.clientList()) {
        const AppIdentity identity = AppIdentity::of(*c->display, window, entries);
        // Windows without an application id belong to no application.
        if (identity.appId.isEmpty())
            continue;
        auto app = std::find_if(applications.begin(), applications.end(),
                                [&](const RunningApplication& a) { return a.id == identity.appId; });
        if (app == applications.end()) {
            RunningApplication fresh;
            fresh.id = identity.appId;
            // Starts true and is cleared by any window that is not minimised, so it stays true
            // only when every window is minimised.
            fresh.hidden = true;
            // Name and icon stay unset when the id has no desktop entry, for example a bare class
            // name such as Stray.
            if (const DesktopEntry* entry = entries.byId(identity.appId)) {
                fresh.name = entry->name;
                fresh.icon = entry->icon;
            }
            app = applications.insert(applications.end(), std::move(fresh));
        }
        app->windows.push_back(window);
        // The first window that reports a pid sets it, and later windows cannot change it.
        if (!app->pid)
            app->pid = identity.pid;
        const bool normal = ewmh.isNormalLayer(window);
        app->regular = app->regular || normal;
        app->hidden = app->hidden && ewmh.isMinimised(window);
        // onScreen needs a single window that is both normal-layer and viewable, so a viewable
        // dock alone does not count.
        app->onScreen = app->onScreen || (normal && ewmh.isViewable(window));
    }
    return applications;
}

std::optional<QString> Workspace::frontmostApplicationId()
{
    const auto c = connection();
    if (!c)
        return std::nullopt;
    const XWindow active = c->ewmh->activeWindow();
    // Window id 0 means that no window is active.
    if (active == 0)
        return std::nullopt;
    const QString id = AppIdentity::of(*c->display, active, entries_.current()).appId;
    return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
}

std::vector<WindowDescription> Workspace::onScreenWindows()
{
    std::vector<WindowDescription> shown;
    const auto c = connection();
    if (!c)
        return shown;
    Ewmh& ewmh = *c->ewmh;
    for (XWindow window : ewmh.clientList()) {
        if (ewmh.isViewable(window))
            shown.push_back({window, ewmh.processId(window), ewmh.isNormalLayer(window) ? 0 : 1});
    }
    return shown;
}

void Workspace::activate(const RunningApplication& application)
{
    const auto c = connection();
    if (!c)
        return;
    // Activating a minimised window also restores it, so a restore asked for just before,
    // which the window manager may not have carried out yet, cannot leave a window behind.
    for (XWindow window : c->ewmh->stackingOrder()) {
        if (std::find(application.windows.begin(), application.windows.end(), window) != application.windows.end())
            c->windows->activate(window);
    }
}

void Workspace::terminate(const RunningApplication& application)
{
    const auto c = connection();
    if (!c)
        return;
    // Only the windows in the given snapshot are closed; a window opened after
    // runningApplications() was called is not in the list.
    for (XWindow window : application.windows)
        c->windows->close(window);
}

} // namespace ryn
