#include "platform/desktop/workspace.h"

#include <algorithm>

namespace ryn {

Workspace& Workspace::shared()
{
    static Workspace workspace;
    return workspace;
}

bool Workspace::connect()
{
    if (display_ && !display_->isLost())
        return true;
    windows_.reset();
    ewmh_.reset();
    display_ = XDisplay::open();
    if (!display_)
        return false;
    ewmh_ = std::make_unique<Ewmh>(*display_);
    windows_ = std::make_unique<WindowControl>(*ewmh_);
    return true;
}

XDisplay* Workspace::display()
{
    return connect() ? display_.get() : nullptr;
}

Ewmh* Workspace::ewmh()
{
    return connect() ? ewmh_.get() : nullptr;
}

WindowControl* Workspace::windows()
{
    return connect() ? windows_.get() : nullptr;
}

std::vector<RunningApplication> Workspace::runningApplications()
{
    std::vector<RunningApplication> applications;
    if (!connect())
        return applications;
    const DesktopEntryIndex& entries = entries_.current();
    for (XWindow window : ewmh_->clientList()) {
        const AppIdentity identity = AppIdentity::of(*display_, window, entries);
        if (identity.appId.isEmpty())
            continue;
        auto app = std::find_if(applications.begin(), applications.end(),
                                [&](const RunningApplication& a) { return a.id == identity.appId; });
        if (app == applications.end()) {
            RunningApplication fresh;
            fresh.id = identity.appId;
            fresh.hidden = true;
            if (const DesktopEntry* entry = entries.byId(identity.appId)) {
                fresh.name = entry->name;
                fresh.icon = entry->icon;
            }
            app = applications.insert(applications.end(), std::move(fresh));
        }
        app->windows.push_back(window);
        if (!app->pid)
            app->pid = identity.pid;
        const bool normal = ewmh_->isNormalLayer(window);
        app->regular = app->regular || normal;
        app->hidden = app->hidden && ewmh_->isMinimised(window);
        app->onScreen = app->onScreen || (normal && ewmh_->isViewable(window));
    }
    return applications;
}

std::optional<QString> Workspace::frontmostApplicationId()
{
    if (!connect())
        return std::nullopt;
    const XWindow active = ewmh_->activeWindow();
    if (active == 0)
        return std::nullopt;
    const QString id = AppIdentity::of(*display_, active, entries_.current()).appId;
    return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
}

std::vector<WindowDescription> Workspace::onScreenWindows()
{
    std::vector<WindowDescription> shown;
    if (!connect())
        return shown;
    for (XWindow window : ewmh_->clientList()) {
        if (ewmh_->isViewable(window))
            shown.push_back({window, ewmh_->processId(window), ewmh_->isNormalLayer(window) ? 0 : 1});
    }
    return shown;
}

void Workspace::activate(const RunningApplication& application)
{
    if (!connect())
        return;
    // Activating a minimised window also restores it, so a restore asked for just before,
    // which the window manager may not have carried out yet, cannot leave a window behind.
    for (XWindow window : ewmh_->stackingOrder()) {
        if (std::find(application.windows.begin(), application.windows.end(), window) != application.windows.end())
            windows_->activate(window);
    }
}

void Workspace::terminate(const RunningApplication& application)
{
    if (!connect())
        return;
    for (XWindow window : application.windows)
        windows_->close(window);
}

} // namespace ryn
