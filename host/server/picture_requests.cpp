#include "host/server/picture_requests.h"

#include "host/server/stream_server.h"
#include "protocol/session/control_payloads.h"

namespace ryn {

void PictureRequests::requestRepair() { server_.phien()->encoder.requestRepair(); }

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
