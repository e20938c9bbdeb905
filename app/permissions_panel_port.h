#pragma once

#include "panel/ports/panel_permissions.h"

namespace ryn {

class QuyenHeThong;

// The settings page's permissions on the application's: the observed grants, the record of the
// builds that asked, and the explanation X11 gives in place of a prompt. Main thread; the
// permissions outlive it.
class PermissionsPanelPort final : public PanelPermissions {
    Q_OBJECT

public:
    explicit PermissionsPanelPort(QuyenHeThong& quyen, QObject* parent = nullptr);

    bool coGhiManHinh() const override;
    bool coTroNang() const override;
    bool askedByThisBuild(bool accessibility) const override;
    void refresh() override;
    void requestOrOpenSettings(bool accessibility) override;

private:
    QuyenHeThong& quyen_;
};

} // namespace ryn
