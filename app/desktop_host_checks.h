#pragma once

#include "app/host_checks.h"

namespace ryn {

class QuyenHeThong;
class SystemServices;

// The host checks of the desktop: the permissions' launch check and the screen-sharing probe of
// the objects the panel shows. Both outlive it. Main thread.
class DesktopHostChecks final : public HostChecks {
public:
    DesktopHostChecks(QuyenHeThong& permissions, SystemServices& services)
        : permissions_(permissions), services_(services)
    {
    }

    void checkAtLaunch() override;
    void refreshServices() override;
    bool screenSharingOn() const override;

private:
    QuyenHeThong& permissions_;
    SystemServices& services_;
};

} // namespace ryn
