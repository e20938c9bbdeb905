#include "host/server/picture_requests.h"

#include "host/server/stream_server.h"
#include "protocol/session/control_payloads.h"

namespace ryn {

void PictureRequests::requestRepair()
{
    ScreenEncoder& encoder = server_.phien()->encoder;
    if (encoder.canRecoverWithLTR())
        encoder.setWantLTRRefresh(true);
    else
        encoder.wantKeyframe = true;
}

void PictureRequests::selectDisplay(const QByteArray& payload)
{
    const std::optional<control::SelectDisplay> display = control::SelectDisplay::decode(payload);
    if (!display)
        return;
    server_.phien()->encoder.selectDisplay(display->index).then(server_.queue().context(), [this] {
        server_.sendHello();
        server_.phien()->encoder.wantKeyframe = true;
    });
}

} // namespace ryn
