#include "app/headless_shell.h"

#include "app/coordinator.h"
#include "base/stream_log.h"
#include "protocol/store/l10n.h"
#include "protocol/udp/local_addresses.h"

#include <utility>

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
    return QStringLiteral("failed (") + status.reason.in(L10n::shared()) + u')';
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
    // A machine that shares nothing has no passcode to give: only the shared machine tells it.
    const auto showPasscode = [this, &identity, &modeStore] {
        if (modeStore.mode() == AppMode::client && !identity.passcode().isEmpty())
            print(QStringLiteral("passcode"), identity.passcode());
    };
    // After a failure the link tries again on its own: that "connecting" is no news, and the same
    // failure again is none either.
    const auto showPairing = [this, &relay] {
        const bool retrying = relay.status().state == RelayLink::State::connecting
            && shown_.value(QStringLiteral("pairing")).startsWith(QLatin1String("failed"));
        if (!retrying)
            print(QStringLiteral("pairing"), statusText(relay.status()));
    };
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
    const auto showServerNote = [this, &stream] {
        if (!stream.message().isEmpty() || shown_.contains(QStringLiteral("server")))
            print(QStringLiteral("server"), stream.message().isEmpty() ? QStringLiteral("ok") : stream.message());
    };

    connect(&modeStore, &AppModeStore::modeChanged, this, showRole);
    connect(&modeStore, &AppModeStore::modeChanged, this, showPasscode);
    connect(&identity, &DeviceIdentity::idChanged, this, showID);
    connect(&identity, &DeviceIdentity::passcodeChanged, this, showPasscode);
    connect(&relay, &RelayLink::statusChanged, this, showPairing);
    connect(&stream, &StreamServer::isRunningChanged, this, showListener);
    // A viewer's arrival comes as the viewer and then its path: the line waits for the whole of it.
    viewerLine_ = std::make_unique<CoalescedCall>([this, &stream] { showViewer(stream); });
    connect(&stream, &StreamServer::clientDescriptionChanged, this, [this] { viewerLine_->request(); });
    connect(&stream, &StreamServer::clientViaRelayChanged, this, [this] { viewerLine_->request(); });
    connect(&stream, &StreamServer::clientSinceChanged, this, [this] { viewerLine_->request(); });
    connect(&stream, &StreamServer::messageChanged, this, showServerNote);
    showRole();
    showID();
    showPasscode();
    showPairing();
    showListener();
}

void HeadlessShell::showViewer(const StreamServer& stream)
{
    const QString viewer = stream.clientDescription();
    const bool viaRelay = stream.clientViaRelay();
    const QDateTime since = stream.clientSince();
    // The session shown goes on (it began when it did) on another path, perhaps seen at another
    // address: one line with the path.
    const bool wasShown = !viewer_.isEmpty();
    const bool goesOn = !viewer.isEmpty() && wasShown && since == viewerSince_;
    const bool renamed = viewer != viewer_;
    const bool pathChanged = viaRelay != viewerViaRelay_;
    viewer_ = viewer;
    viewerViaRelay_ = viaRelay;
    viewerSince_ = since;
    if (goesOn) {
        if (pathChanged || renamed)
            print(QStringLiteral("viewer path"), (viaRelay ? QStringLiteral("via the pairing server") : QStringLiteral("direct"))
                                                     + (renamed ? QStringLiteral(" (%1)").arg(viewer) : QString()));
        return;
    }
    // Another session in the place of the one shown, though perhaps named as it was: that one
    // left first.
    if (viewer.isEmpty() || wasShown)
        print(QStringLiteral("viewer"), QStringLiteral("none (the last one left)"));
    if (!viewer.isEmpty())
        print(QStringLiteral("viewer"), viewer + (viaRelay ? QStringLiteral(" (via the pairing server)") : QString()));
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
