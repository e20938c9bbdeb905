/*
 * Passes each host check straight to the permissions object or the system-services object given at
 * construction, and keeps no state of its own.
 */
#include "app/desktop_host_checks.h"

#include "app/system_services.h"
#include "platform/x11/quyen_he_thong.h"

namespace ryn {

void DesktopHostChecks::checkAtLaunch()
{
    permissions_.checkAtLaunch();
}

void DesktopHostChecks::refreshServices()
{
    services_.refresh();
}

bool DesktopHostChecks::screenSharingOn() const
{
    return services_.screenSharingOn();
}

} // namespace ryn
