#include "app/headless_shell.h"

#include "app/coordinator.h"
#include "base/stream_log.h"
#include "base/text_format.h"
#include "protocol/store/l10n.h"
#include "protocol/udp/local_addresses.h"

#include <utility>

namespace ryn {

namespace {

QString t(const QString& key)
{
    return L10n::shared().t(key);
}

QString statusText(const RelayLink::Status& status)
{
    switch (status.state) {
    case RelayLink::State::off:
        return t(QStringLiteral("cli.state.off"));
    case RelayLink::State::connecting:
        return t(QStringLiteral("cli.state.connecting"));
    case RelayLink::State::online:
        return t(QStringLiteral("cli.state.online"));
    case RelayLink::State::failed:
        break;
    }
    return fillPlaceholders(t(QStringLiteral("cli.pairing.failed")), {status.reason.in(L10n::shared())});
}

QString pathText(bool viaRelay)
{
    return t(viaRelay ? QStringLiteral("cli.path.relay") : QStringLiteral("cli.path.direct"));
}

} // namespace

HeadlessShell::HeadlessShell(std::FILE* output, QObject* parent) : QObject(parent), output_(output) {}

void HeadlessShell::finishLaunching(Coordinator& coordinator)
{
    AppModeStore& modeStore = coordinator.modeStore();
    DeviceIdentity& identity = coordinator.stream().identity();
    RelayLink& relay = coordinator.relay();
    StreamServer& stream = coordinator.stream();

    const auto showRole = [this, &modeStore] {
        print(QStringLiteral("cli.line.role"), t(QStringLiteral("cli.role.") + AppMode::rawValue(modeStore.mode())));
    };
    const auto showID = [this, &identity] {
        print(QStringLiteral("cli.line.machineID"),
              identity.id().isEmpty() ? t(QStringLiteral("cli.none.yet")) : identity.groupedID());
    };
    // A machine that shares nothing has no passcode to give: only the shared machine tells it.
    const auto showPasscode = [this, &identity, &modeStore] {
        if (modeStore.mode() == AppMode::client && !identity.passcode().isEmpty())
            print(QStringLiteral("cli.line.passcode"), identity.passcode());
    };
    // After a failure the link tries again on its own: that "connecting" is no news, and the same
    // failure again is none either.
    const auto showPairing = [this, &relay] {
        const RelayLink::State state = relay.status().state;
        if (state == RelayLink::State::connecting && pairingFailureShown_)
            return;
        pairingFailureShown_ = state == RelayLink::State::failed;
        print(QStringLiteral("cli.line.pairing"), statusText(relay.status()));
    };
    // The port and the addresses a viewer on the local network dials.
    const auto showPort = [this, &stream] {
        print(QStringLiteral("cli.line.port"),
              stream.isRunning() ? QString::number(stream.listeningPort()) : t(QStringLiteral("cli.port.closed")));
    };
    const auto showAddresses = [this, &stream] {
        if (!stream.isRunning())
            return;
        const QStringList addresses = P2P::localAddresses();
        print(QStringLiteral("cli.line.lan"), addresses.isEmpty() ? t(QStringLiteral("cli.none")) : addresses.join(u", "));
    };
    const auto showServerNote = [this, &stream] {
        if (!stream.message().isEmpty() || shown_.contains(QStringLiteral("cli.line.server")))
            print(QStringLiteral("cli.line.server"),
                  stream.message().isEmpty() ? t(QStringLiteral("cli.server.ok")) : stream.message());
    };

    // The start-up reads the stored identity only once the event loop runs: read now, before its
    // changes are watched, a machine that has an ID says it from the first line rather than "none
    // yet" first, and the first lines come in the order below.
    identity.loadOrCreate();
    connect(&modeStore, &AppModeStore::modeChanged, this, showRole);
    connect(&modeStore, &AppModeStore::modeChanged, this, showPasscode);
    connect(&identity, &DeviceIdentity::idChanged, this, showID);
    connect(&identity, &DeviceIdentity::passcodeChanged, this, showPasscode);
    connect(&relay, &RelayLink::statusChanged, this, showPairing);
    connect(&stream, &StreamServer::isRunningChanged, this, showPort);
    connect(&stream, &StreamServer::isRunningChanged, this, showAddresses);
    // A viewer's arrival comes as the viewer and then its path: the line waits for the whole of it.
    viewerLine_ = std::make_unique<CoalescedCall>([this, &stream] { showViewer(stream); });
    connect(&stream, &StreamServer::clientDescriptionChanged, this, [this] { viewerLine_->request(); });
    connect(&stream, &StreamServer::clientViaRelayChanged, this, [this] { viewerLine_->request(); });
    connect(&stream, &StreamServer::clientSinceChanged, this, [this] { viewerLine_->request(); });
    connect(&stream, &StreamServer::messageChanged, this, showServerNote);
    showRole();
    showID();
    showPairing();
    showPort();
    showPasscode();
    showAddresses();
}

void HeadlessShell::showViewer(const StreamServer& stream)
{
    const QString viewer = stream.clientDescription();
    const bool viaRelay = stream.clientViaRelay();
    const QDateTime since = stream.clientSince();
    // The session shown goes on (it began when it did), perhaps seen at another address: only a
    // path other than the one last told is news, said once with the address it is seen at now.
    // The path and the address may change in turns of their own.
    const bool wasShown = !viewer_.isEmpty();
    const bool goesOn = !viewer.isEmpty() && wasShown && since == viewerSince_;
    viewerSince_ = since;
    if (goesOn) {
        if (viaRelay == viewerViaRelay_)
            return;
        write(QStringLiteral("cli.line.viewerPath"),
              pathText(viaRelay) + (viewer != viewer_ ? QStringLiteral(" (%1)").arg(viewer) : QString()));
        viewer_ = viewer;
        viewerViaRelay_ = viaRelay;
        return;
    }
    viewer_ = viewer;
    viewerViaRelay_ = viaRelay;
    // Another session in the place of the one shown, though perhaps named as it was: that one
    // left first.
    if (viewer.isEmpty() || wasShown)
        print(QStringLiteral("cli.line.viewer"), t(QStringLiteral("cli.viewer.none")));
    if (!viewer.isEmpty())
        print(QStringLiteral("cli.line.viewer"),
              viaRelay ? fillPlaceholders(t(QStringLiteral("cli.viewer.viaRelay")), {viewer}) : viewer);
}

void HeadlessShell::showPanel()
{
    streamLog(QStringLiteral("mở lại: đưa bảng điều khiển ra trước"));
    write(QStringLiteral("cli.line.panel"), t(QStringLiteral("cli.panel.shown")));
}

void HeadlessShell::print(const QString& key, const QString& value)
{
    const auto last = shown_.constFind(key);
    if (last != shown_.cend() && *last == value)
        return;
    shown_.insert(key, value);
    write(key, value);
}

void HeadlessShell::write(const QString& key, const QString& value)
{
    std::fprintf(output_, "%s: %s\n", t(key).toUtf8().constData(), value.toUtf8().constData());
    std::fflush(output_);
}

} // namespace ryn
