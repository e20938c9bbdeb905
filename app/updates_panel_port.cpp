/*
 * Answers the settings page's update queries by handing each to the UpdateChecker held by
 * reference; the version comes from the checker's static accessor instead.
 */
#include "app/updates_panel_port.h"

#include "app/update_checker.h"

namespace ryn {

UpdatesPanelPort::UpdatesPanelPort(UpdateChecker& checker, QObject* parent) : PanelUpdates(parent), checker_(checker) {}

bool UpdatesPanelPort::isSupported() const
{
    return checker_.isSupported();
}

QString UpdatesPanelPort::currentVersion() const
{
    return UpdateChecker::currentVersion();
}

void UpdatesPanelPort::checkForUpdates()
{
    checker_.checkForUpdates();
}

} // namespace ryn
