#include "viewer/window/machine_dial.h"

#include "protocol/store/device_book.h"
#include "viewer/client/stream_client.h"

namespace ryn {

namespace {

const QString outcomeWatchName = QStringLiteral("machineDialOutcome");

// What the dial's outcome tells the book, for a saved machine: a passcode that reached the host is
// the one to remember; a remembered one the host refused stays, marked to be entered again. A
// later dial of the same client watches its own outcome instead.
void watchOutcome(StreamClient& client, DeviceBook& book, const QString& id, const QString& passcode)
{
    delete client.findChild<QObject*>(outcomeWatchName, Qt::FindDirectChildrenOnly);
    auto* watch = new QObject(&client);
    watch->setObjectName(outcomeWatchName);
    const bool remembered = book.rememberedPasscode(id).value_or(QString()) == passcode;
    QObject::connect(&client, &StreamClient::stateChanged, watch, [&client, &book, id, passcode] {
        if (client.state() == StreamClient::State::connected)
            book.confirmPasscode(passcode, id);
    });
    QObject::connect(&client, &StreamClient::needsPasscodeChanged, watch, [&client, &book, id, remembered] {
        if (client.needsPasscode() && remembered)
            book.markCodeRefused(id);
    });
}

} // namespace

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
    const QString passcode = dialPasscode(target, book);
    if (!id.isEmpty()) {
        client.setOnWakeInfo([&book, id](const QString& mac, const QString& lan, qint64 wakeEvery) {
            book.updateWakeInfo(mac, lan, int(wakeEvery), id);
        });
        watchOutcome(client, book, id, passcode);
    }
    if (!target.address.isEmpty())
        client.connectDirect(target.address, target.port, id, passcode);
    else
        client.connect(id, passcode);
}

} // namespace ryn
