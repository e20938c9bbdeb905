/*
 * Adapts a DisplayManager to the settings page's DisplaySettings port. The manager's two change
 * signals are forwarded unchanged, and its displays are copied into the port's records with each
 * mode reduced to id, width and height. Refresh, mode and mirror calls go straight to the manager,
 * which this object owns.
 */
#include "app/display_settings_port.h"

namespace ryn {

namespace {

DisplaySettings::Display shownAs(const DisplayManager::Display& display)
{
    // Copies the display's id, name key, main flag, current mode id and mirror flag; the mode list
    // starts empty and is filled below in the manager's order.
    DisplaySettings::Display shown{display.id, display.nameKey, display.isMain, display.current.id, {}, display.isMirrored};
    for (const DisplayManager::Mode& mode : display.modes)
        shown.modes.push_back({mode.id, mode.width, mode.height});
    return shown;
}

} // namespace

DisplaySettingsPort::DisplaySettingsPort(std::unique_ptr<DisplayServices> services, QObject* parent)
    : DisplaySettings(parent), manager_(std::move(services))
{
    connect(&manager_, &DisplayManager::displaysChanged, this, &DisplaySettings::displaysChanged);
    connect(&manager_, &DisplayManager::messageChanged, this, &DisplaySettings::messageChanged);
}

std::vector<DisplaySettings::Display> DisplaySettingsPort::displays() const
{
    std::vector<Display> shown;
    for (const DisplayManager::Display& display : manager_.displays())
        shown.push_back(shownAs(display));
    return shown;
}

QSize DisplaySettingsPort::frameSize() const
{
    // The manager answers with a width-height pair, turned into a QSize as it is.
    const auto [width, height] = manager_.capturedFrameSize();
    return {width, height};
}

std::optional<UserText> DisplaySettingsPort::message() const
{
    return manager_.message();
}

void DisplaySettingsPort::refresh()
{
    manager_.refresh();
}

void DisplaySettingsPort::setMode(quint32 display, qint32 mode)
{
    // The manager reads only the mode's id.
    manager_.setMode({mode}, display);
}

void DisplaySettingsPort::setMirror(bool on)
{
    manager_.setMirror(on);
}

} // namespace ryn
