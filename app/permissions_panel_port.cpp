/*
 * Forwards the settings page's permission reads and requests to a QuyenHeThong held by reference,
 * and relays its three change signals as this port's own, so the page follows grants and hints
 * through the PanelPermissions interface alone.
 */
#include "app/permissions_panel_port.h"

#include "platform/x11/quyen_he_thong.h"

namespace ryn {

PermissionsPanelPort::PermissionsPanelPort(QuyenHeThong& quyen, QObject* parent) : PanelPermissions(parent), quyen_(quyen)
{
    connect(&quyen_, &QuyenHeThong::coGhiManHinhChanged, this, &PanelPermissions::coGhiManHinhChanged);
    connect(&quyen_, &QuyenHeThong::coTroNangChanged, this, &PanelPermissions::coTroNangChanged);
    connect(&quyen_, &QuyenHeThong::hintRequested, this, &PanelPermissions::hintRequested);
}

bool PermissionsPanelPort::coGhiManHinh() const
{
    return quyen_.coGhiManHinh();
}

bool PermissionsPanelPort::coTroNang() const
{
    return quyen_.coTroNang();
}

bool PermissionsPanelPort::askedByThisBuild(bool accessibility) const
{
    // True only when the record from daHoi holds an entry under this permission's identifier equal
    // to this build's identity; no entry, or one from another build, gives false.
    const auto asked = QuyenHeThong::daHoi();
    const auto entry = asked.constFind(QuyenHeThong::identifier(accessibility));
    return entry != asked.constEnd() && *entry == QuyenHeThong::buildIdentity();
}

void PermissionsPanelPort::refresh()
{
    quyen_.refresh();
}

void PermissionsPanelPort::requestOrOpenSettings(bool accessibility)
{
    quyen_.requestOrOpenSettings(accessibility);
}

} // namespace ryn
