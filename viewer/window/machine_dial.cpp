#include "viewer/window/machine_dial.h"

#include "protocol/store/device_book.h"
#include "viewer/client/stream_client.h"

namespace ryn {

QString dialPasscode(const RemoteTarget& target, const DeviceBook& book)
{
    const QString& id = target.device.deviceID;
    if (!target.passcode.isEmpty() || id.isEmpty())
        return target.passcode;
    return book.rememberedPasscode(id).value_or(QString());
}

void dialMachine(StreamClient& client, const RemoteTarget& target, DeviceBook& book)
{
    const QString id = target.device.deviceID;
    if (!id.isEmpty()) {
        client.setOnWakeInfo([&book, id](const QString& mac, const QString& lan, qint64 wakeEvery) {
            book.updateWakeInfo(mac, lan, int(wakeEvery), id);
        });
    }
    const QString passcode = dialPasscode(target, book);
    if (!target.address.isEmpty())
        client.connectDirect(target.address, target.port, id, passcode);
    else
        client.connect(id, passcode);
}

} // namespace ryn
