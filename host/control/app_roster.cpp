/*
 * Builds the application roster. Running entries come from the shared Workspace: applications that
 * are not regular are dropped, and the rest are sorted by name. Each running entry gets an icon
 * from its desktop entry or, failing that, from one of its windows' _NET_WM_ICON. Installed
 * entries come from a single scan of the application folders, kept in a function-local static.
 * makeRoster leaves out installed entries whose id is already running.
 */
#include "host/control/app_roster.h"

#include "host/control/app_icon.h"
#include "platform/desktop/application_folders.h"
#include "platform/desktop/workspace.h"
#include "platform/x11/x_property.h"

#include <QCollator>

#include <algorithm>

namespace ryn::AppRoster {

namespace {

void setIcon(Entry& entry, const QImage& image)
{
    // When there is no image or encoding fails, icon and iconHash stay as they were.
    if (const auto icon = AppIcon::encode(image)) {
        entry.icon = icon->base64;
        entry.iconHash = icon->hash;
    }
}

// The desktop entry's icon, else the icon one of its windows carries.
QImage iconOf(const RunningApplication& app, XDisplay& display)
{
    QImage image = AppIcon::fromDesktopIcon(app.icon);
    // Windows are tried in order only while no image has been found; the first usable one wins.
    for (auto window = app.windows.begin(); image.isNull() && window != app.windows.end(); ++window) {
        if (const auto value = XProperty::cardinals(display, *window, "_NET_WM_ICON"))
            image = AppIcon::fromWindowIcon(*value);
    }
    return image;
}

template <typename Item, typename Name>
void sortByName(std::vector<Item>& items, Name nameOf)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The stable sort keeps equal names in their incoming order, so unnamed running applications
    // stay in the order the workspace listed them.
    std::stable_sort(items.begin(), items.end(),
                     [&](const Item& a, const Item& b) { return collator.compare(nameOf(a), nameOf(b)) < 0; });
}

} // namespace

Roster makeRoster()
{
    Roster roster;
    roster.running = runningEntries();
    // The running ids are gathered first so that each application appears in only one of the two
    // lists.
    QSet<QString> ids;
    for (const Entry& entry : roster.running)
        ids.insert(entry.id);
    roster.installed = installedNotRunning(ids);
    return roster;
}

std::vector<Entry> runningEntries()
{
    std::vector<Entry> entries;
    Workspace& workspace = Workspace::shared();
    const auto connection = workspace.connection();
    // Without an X connection the running list is empty, not an error.
    if (!connection)
        return entries;
    XDisplay* display = connection->display.get();
    const std::optional<QString> frontmost = workspace.frontmostApplicationId();
    std::vector<RunningApplication> apps = workspace.runningApplications();
    std::erase_if(apps, [](const RunningApplication& app) { return !app.regular; });
    sortByName(apps, [](const RunningApplication& app) { return app.name.value_or(QString()); });
    for (const RunningApplication& app : apps) {
        Entry entry;
        entry.id = app.id;
        entry.name = app.name.value_or(app.id);
        // When no application is in front, frontmost is empty and no entry is marked active.
        entry.active = frontmost == app.id;
        entry.hidden = app.hidden;
        entry.windows = app.onScreen;
        setIcon(entry, iconOf(app, *display));
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<Entry> installedEntries()
{
    std::vector<Entry> entries;
    for (const DesktopEntry& desktop : ApplicationFolders::scan()) {
        if (desktop.noDisplay)
            continue;
        Entry entry;
        entry.id = desktop.id;
        entry.name = desktop.name;
        setIcon(entry, AppIcon::fromDesktopIcon(desktop.icon));
        entries.push_back(std::move(entry));
    }
    sortByName(entries, [](const Entry& entry) { return entry.name; });
    return entries;
}

std::vector<Entry> installedNotRunning(const QSet<QString>& runningIds)
{
    // Filled once, thread-safely, by the first caller.
    static const std::vector<Entry> installedCache = installedEntries();
    std::vector<Entry> result;
    // Callers get a filtered copy, so the kept scan itself never changes.
    std::copy_if(installedCache.begin(), installedCache.end(), std::back_inserter(result),
                 [&](const Entry& entry) { return !runningIds.contains(entry.id); });
    return result;
}

} // namespace ryn::AppRoster
