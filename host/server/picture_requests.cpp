/*
 * Hands the viewer's picture requests to the session's encoder on the server queue; a display
 * switch is followed by a fresh description and a key frame.
 */
#include "host/server/picture_requests.h"

#include "host/capture/screen_encoder.h"
#include "protocol/session/control_payloads.h"

namespace ryn {

void PictureRequests::requestRepair()
{
    Q_ASSERT(queue_.isCurrent());
    owner_.encoder().viewerAskedForPicture();
}

void PictureRequests::selectDisplay(const QByteArray& payload)
{
    Q_ASSERT(queue_.isCurrent());
    const std::optional<control::SelectDisplay> display = control::SelectDisplay::decode(payload);
    if (!display)
        return;
    owner_.encoder().selectDisplay(display->index, [this](bool) {
        // The follow-up is posted back onto the server queue before it touches the owner, and the
        // callback's bool is not looked at.
        queue_.async([this] {
            owner_.sendHello();
            owner_.encoder().requestKeyFrame();
        });
    });
}

} // namespace ryn
