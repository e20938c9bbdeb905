/*
 * Serves the windows panel's tiles to QML and turns a tile press into a snap command on the
 * stream. snapTargets builds a single list of host key, title text key and icon name. tiles copies
 * that list into maps QML can read. snapWindow sends the key through the current client's input
 * and then shows a notice built from the tile's translated title.
 */
#include "viewer/window/windows_panel_model.h"

#include "protocol/session/control_payloads.h"
#include "viewer/client/stream_client.h"

namespace ryn {

const QList<WindowsPanelModel::SnapTarget>& WindowsPanelModel::snapTargets()
{
    // Function-local static, built on the first call and then shared by every panel; its order is
    // the order the tiles show in.
    static const QList<SnapTarget> targets{
        {QStringLiteral("left"), QStringLiteral("screen.win.left"), QStringLiteral("rectangle.lefthalf.filled")},
        {QStringLiteral("right"), QStringLiteral("screen.win.right"), QStringLiteral("rectangle.righthalf.filled")},
        {QStringLiteral("top"), QStringLiteral("screen.win.top"), QStringLiteral("rectangle.tophalf.filled")},
        {QStringLiteral("bottom"), QStringLiteral("screen.win.bottom"), QStringLiteral("rectangle.bottomhalf.filled")},
        {QStringLiteral("topLeft"), QStringLiteral("screen.win.topLeft"),
         QStringLiteral("rectangle.inset.topleading.filled")},
        {QStringLiteral("topRight"), QStringLiteral("screen.win.topRight"),
         QStringLiteral("rectangle.inset.toptrailing.filled")},
        {QStringLiteral("bottomLeft"), QStringLiteral("screen.win.bottomLeft"),
         QStringLiteral("rectangle.inset.bottomleading.filled")},
        {QStringLiteral("bottomRight"), QStringLiteral("screen.win.bottomRight"),
         QStringLiteral("rectangle.inset.bottomtrailing.filled")},
        {QStringLiteral("full"), QStringLiteral("screen.win.full"), QStringLiteral("rectangle.fill")},
        {QStringLiteral("center"), QStringLiteral("screen.win.center"), QStringLiteral("rectangle.center.inset.filled")},
    };
    return targets;
}

QVariantList WindowsPanelModel::tiles() const
{
    QVariantList tiles;
    for (const SnapTarget& target : snapTargets()) {
        // The map keys "key", "nhan" and "icon" are the names QML reads from each tile, so
        // renaming one here means renaming it there too.
        tiles.append(QVariantMap{{QStringLiteral("key"), target.key},
                                 {QStringLiteral("nhan"), target.nhan},
                                 {QStringLiteral("icon"), target.icon}});
    }
    return tiles;
}

void WindowsPanelModel::snapWindow(const QString& key, const QString& nhan)
{
    // With no client the command is dropped, but the notice below is still shown.
    if (StreamClient* session = client())
        session->input().send(control::WindowCommand{control::WindowCommand::Snap{key}});
    // Runs whether or not a command went out, so it confirms the press, not any move made on the
    // host.
    notify(format(QStringLiteral("screen.win.done"), t(nhan)));
}

} // namespace ryn
