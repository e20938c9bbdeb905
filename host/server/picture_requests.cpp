#include "host/server/picture_requests.h"

#include "host/server/stream_server.h"

namespace ryn {

void PictureRequests::requestRepair() { server_.phien()->encoder.requestRepair(); }

void PictureRequests::selectDisplay(const QByteArray& payload)
{
    if (payload.isEmpty())
        return;
    const qint64 index = quint8(payload.at(0));
    server_.phien()->encoder.selectDisplay(index).then(server_.queue().context(), [this] {
        server_.sendHello();
        server_.phien()->encoder.wantKeyframe = true;
    });
}

} // namespace ryn
