#include "app/coordinator.h"

#include "app/relay_wiring.h"
#include "base/bundle_info.h"
#include "base/main_thread.h"
#include "base/stream_log.h"

#include <QTimer>

namespace ryn {

namespace {

std::weak_ptr<Coordinator>& sharedSlot()
{
    static std::weak_ptr<Coordinator> slot;
    return slot;
}

} // namespace

std::shared_ptr<Coordinator> Coordinator::create(Parts parts)
{
    // Handlers on other queues hold the coordinator for the length of a call; should one of them
    // hold it last, it still goes on the main thread, where its objects live.
    return std::shared_ptr<Coordinator>(new Coordinator(std::move(parts)), [](Coordinator* coordinator) {
        if (onThreadOf(coordinator))
            delete coordinator;
        else
            coordinator->deleteLater();
    });
}

Coordinator::Coordinator(Parts parts)
    : parts_(std::move(parts))
    , times_(parts_.times)
    , services_(parts_.makeHostChecks())
    , stream_(parts_.makeServer())
    , power_(parts_.makePower())
    , toasts_(parts_.makeToasts())
    , updates_(parts_.makeUpdater(), parts_.times.updates)
{
    devices_.load();
    connect(stream_.get(), &StreamServer::clientDescriptionChanged, this,
            [this] { guestConnected_ = !stream_->clientDescription().isEmpty(); });
    // The local address the pairing server holds follows the direct LAN switch at once: the host
    // says hello again, with the address or without it.
    connect(stream_.get(), &StreamServer::allowsDirectLANChanged, this, [this] {
        if (modeStore_.mode() == AppMode::client)
            relay().reconnect();
    });
}

Coordinator::~Coordinator() = default;

std::shared_ptr<Coordinator> Coordinator::shared()
{
    return sharedSlot().lock();
}

void Coordinator::setShared(const std::shared_ptr<Coordinator>& coordinator)
{
    sharedSlot() = coordinator;
}

RelayLink& Coordinator::relay()
{
    QMutexLocker lock(&relayLock_);
    if (!relay_) {
        relay_ = parts_.makeRelay(*stream_, [weak = weak_from_this()](const Ptr& connection, const QString& callerID) {
            relaySessionArrived(weak, connection, callerID);
        });
        // Its status changes on the main thread, so it lives there whoever made it.
        if (relay_->thread() != thread())
            relay_->moveToThread(thread());
    }
    return *relay_;
}

// Start-up ----------------------------------------------------------------------------------------

void Coordinator::bootstrap(bool force)
{
    // Of two unforced calls that arrive together, one passes.
    if (bootstrapGuard_.exchange(true) && !force)
        return;
    queue_.async([this] { runBootstrap(); });
}

void Coordinator::runBootstrap()
{
    postTo(this, [this] { setBootstrapped(true); });
    const std::optional<AppMode::Value> preset = chooseMode();
    postTo(this, [this, preset] {
        if (preset)
            modeStore_.setMode(*preset);
        services_->refreshServices();
        stream_->identity().loadOrCreate();
        updates_.prepare([weak = weak_from_this()] {
            const auto self = weak.lock();
            return self && self->sessionInProgress();
        });
    });
    wireRelay(*stream_, relay(), weak_from_this());
    const AppMode::Value role = preset.value_or(modeStore_.mode());
    postTo(this, [this, role] { startRole(role); });
}

std::optional<AppMode::Value> Coordinator::chooseMode() const
{
    if (modeStore_.mode() != AppMode::unset)
        return std::nullopt;
    const std::optional<QString> entry = BundleInfo::text(BundleInfo::presetModeKey);
    const std::optional<AppMode::Value> preset = entry ? AppMode::fromRawValue(*entry) : std::nullopt;
    if (preset == AppMode::unset)
        return std::nullopt;
    return preset;
}

// What the role starts. The unset role starts nothing and stops nothing an earlier run started.
void Coordinator::startRole(AppMode::Value role)
{
    switch (role) {
    case AppMode::unset:
        emit bootstrapFinished();
        return;
    case AppMode::remote:
        stream_->identity().loadOrCreate();
        // Calls still come through the pairing link; the port is for a machine that is shared.
        stream_->start(false);
        relay().start();
        power_->stop();
        setPowerStarted(false);
        if (stream_->wakeIntervalMinutes() != 0)
            stream_->setWakeIntervalMinutes(0);
        emit bootstrapFinished();
        return;
    case AppMode::client:
        services_->checkAtLaunch();
        stream_->identity().loadOrCreate();
        stream_->start();
        relay().start();
        startPowerServices();
        services_->refreshServices();
        QTimer::singleShot(times_.screenSharingDelay, this, [this] {
            autoEnableScreenSharingOnce();
            emit bootstrapFinished();
        });
        return;
    }
}

void Coordinator::autoEnableScreenSharingOnce()
{
    static const QString key = QStringLiteral("ryndo.services.autoEnabledOnce");
    UserDefaults& defaults = UserDefaults::standard();
    if (defaults.boolValue(key))
        return;
    // Switching on a second remote-control service with full rights is the user's decision: the
    // host panel offers the switch.
    streamLog(services_->screenSharingOn()
                  ? QStringLiteral("Screen Sharing của hệ thống đang bật")
                  : QStringLiteral("Screen Sharing của hệ thống đang tắt — không tự bật, người dùng bật ở bảng máy chủ nếu cần"));
    defaults.setValue(key, true);
}

// Observable values -------------------------------------------------------------------------------

void Coordinator::setBootstrapped(bool ran)
{
    if (std::exchange(bootstrapped_, ran) != ran)
        emit bootstrappedChanged();
}

void Coordinator::setPowerStarted(bool started)
{
    if (std::exchange(powerStarted_, started) != started)
        emit powerStartedChanged();
}

void Coordinator::setSoManHinhDangXem(int count)
{
    screensOpen_ = count;
    if (std::exchange(soManHinhDangXem_, count) != count)
        emit soManHinhDangXemChanged();
}

void Coordinator::screenWindowOpened()
{
    setSoManHinhDangXem(soManHinhDangXem_ + 1);
}

void Coordinator::screenWindowClosed()
{
    setSoManHinhDangXem(std::max(soManHinhDangXem_ - 1, 0));
}

} // namespace ryn
