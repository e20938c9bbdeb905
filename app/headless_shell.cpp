#include "app/headless_shell.h"

#include "app/coordinator.h"
#include "base/stream_log.h"
#include "protocol/udp/local_addresses.h"

namespace ryn {

namespace {

QString statusText(const RelayLink::Status& status)
{
    switch (status.state) {
    case RelayLink::State::off:
        return QStringLiteral("off");
    case RelayLink::State::connecting:
        return QStringLiteral("connecting");
    case RelayLink::State::online:
        return QStringLiteral("online");
    case RelayLink::State::failed:
        break;
    }
    return QStringLiteral("failed (") + status.reason + u')';
}

} // namespace

HeadlessShell::HeadlessShell(std::FILE* output, QObject* parent) : QObject(parent), output_(output) {}

void HeadlessShell::finishLaunching(Coordinator& coordinator)
{
    AppModeStore& modeStore = coordinator.modeStore();
    DeviceIdentity& identity = coordinator.stream().identity();
    RelayLink& relay = coordinator.relay();
    StreamServer& stream = coordinator.stream();

    const auto showRole = [this, &modeStore] { print(QStringLiteral("role"), AppMode::rawValue(modeStore.mode())); };
    const auto showID = [this, &identity] {
        print(QStringLiteral("machine ID"), identity.id().isEmpty() ? QStringLiteral("none yet") : identity.groupedID());
    };
    const auto showPasscode = [this, &identity] {
        if (!identity.passcode().isEmpty())
            print(QStringLiteral("passcode"), identity.passcode());
    };
    const auto showPairing = [this, &relay] { print(QStringLiteral("pairing"), statusText(relay.status())); };
    // The port and the addresses a viewer on the local network dials.
    const auto showListener = [this, &stream] {
        if (!stream.isRunning()) {
            print(QStringLiteral("port"), QStringLiteral("closed"));
            return;
        }
        print(QStringLiteral("port"), QString::number(stream.listeningPort()));
        const QStringList addresses = P2P::localAddresses();
        print(QStringLiteral("LAN addresses"), addresses.isEmpty() ? QStringLiteral("none") : addresses.join(u", "));
    };

    // Whoever controls this screen, as they come and go.
    const auto showViewer = [this, &stream] {
        const QString viewer = stream.clientDescription();
        if (!viewer.isEmpty())
            print(QStringLiteral("viewer"), viewer + (stream.clientViaRelay() ? QStringLiteral(" (via the pairing server)") : QString()));
        else if (shown_.contains(QStringLiteral("viewer")))
            print(QStringLiteral("viewer"), QStringLiteral("none (the last one left)"));
    };
    const auto showServerNote = [this, &stream] {
        if (!stream.message().isEmpty() || shown_.contains(QStringLiteral("server")))
            print(QStringLiteral("server"), stream.message().isEmpty() ? QStringLiteral("ok") : stream.message());
    };

    connect(&modeStore, &AppModeStore::modeChanged, this, showRole);
    connect(&identity, &DeviceIdentity::idChanged, this, showID);
    connect(&identity, &DeviceIdentity::passcodeChanged, this, showPasscode);
    connect(&relay, &RelayLink::statusChanged, this, showPairing);
    connect(&stream, &StreamServer::isRunningChanged, this, showListener);
    connect(&stream, &StreamServer::clientDescriptionChanged, this, showViewer);
    connect(&stream, &StreamServer::clientViaRelayChanged, this, showViewer);
    connect(&stream, &StreamServer::messageChanged, this, showServerNote);
    showRole();
    showID();
    showPasscode();
    showPairing();
    showListener();
}

void HeadlessShell::showPanel()
{
    streamLog(QStringLiteral("mở lại: đưa bảng điều khiển ra trước"));
    std::fprintf(output_, "panel: shown\n");
    std::fflush(output_);
}

void HeadlessShell::print(const QString& name, const QString& value)
{
    const auto last = shown_.constFind(name);
    if (last != shown_.cend() && *last == value)
        return;
    shown_.insert(name, value);
    std::fprintf(output_, "%s: %s\n", name.toUtf8().constData(), value.toUtf8().constData());
    std::fflush(output_);
}

} // namespace ryn
