/*
 * Carries out the more panel's three actions on the window model the panel is attached to. Each
 * action does nothing while no model is set.
 */
#include "viewer/window/more_panel_model.h"

#include "base/user_defaults.h"
#include "viewer/client/link_profile.h"
#include "viewer/client/stream_client.h"
#include "viewer/window/remote_screen_model.h"

namespace ryn {

void MorePanelModel::sendFile()
{
    if (screen())
        screen()->sendFile();
}

void MorePanelModel::toggleOtherCursor()
{
    RemoteScreenModel* window = screen();
    if (!window)
        return;
    // Flips the window's current choice, so two clicks bring it back. The same value goes to the
    // model and then to the stored defaults.
    const bool shown = !window->conTroMayKia();
    window->setConTroMayKia(shown);
    // The client builds its profile from the stored choice: it is stored first.
    window->context().defaults.setValue(ViewerLinkProfile::localCursorKey, shown);
    window->client().input().sendLinkProfile();
    notify(t(QStringLiteral("screen.otherCursor")));
}

void MorePanelModel::disconnect()
{
    if (screen())
        screen()->disconnect();
}

} // namespace ryn
