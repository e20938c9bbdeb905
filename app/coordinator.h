#pragma once

#include "app/app_mode_store.h"
#include "app/host_checks.h"
#include "app/toasts.h"
#include "app/update_checker.h"
#include "base/serial_queue.h"
#include "host/server/stream_server.h"
#include "pairing/relay_link.h"
#include "power/power_manager.h"
#include "protocol/store/device_book.h"

#include <QMutex>
#include <QObject>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace ryn {

class CommandRunner;

struct CoordinatorTimes {
    // How long a host's start waits for the screen-sharing probe before it looks at the result.
    std::chrono::milliseconds screenSharingDelay{400};
    UpdateCheckerTimes updates;
};

// The root of the process. It owns every long-lived object (the book of saved machines, the host
// checks, the role, the stream server, the power manager, the notices, the updater and, once
// needed, the pairing link), runs the start-up of the role (bootstrap) and joins the objects, which
// do not know one another, through handlers of its own.
//
// Threads. The coordinator is made, read and let go of on the main thread, where every observable
// value it owns changes. The bootstrap decides on its own queue and hands each step that touches
// an observable object to the main thread, in order, never waiting there for it. Handlers installed
// in the other objects run on their owners' queues, hold the coordinator weakly and, once it is
// gone, do nothing or answer neutrally.
class Coordinator : public QObject, public std::enable_shared_from_this<Coordinator> {
    Q_OBJECT
    Q_PROPERTY(int soManHinhDangXem READ soManHinhDangXem NOTIFY soManHinhDangXemChanged)
    Q_PROPERTY(bool bootstrapped READ bootstrapped NOTIFY bootstrappedChanged)
    Q_PROPERTY(bool powerStarted READ powerStarted NOTIFY powerStartedChanged)

public:
    using Times = CoordinatorTimes;
    using Ptr = net::SessionConnection::Ptr;

    // How the long-lived objects are made, so that tests put fakes in.
    struct Parts {
        std::function<std::unique_ptr<StreamServer>()> makeServer;
        std::function<std::unique_ptr<PowerManager>()> makePower;
        // The pairing link for the server's machine; `onSession` takes its session pipes.
        std::function<std::unique_ptr<RelayLink>(StreamServer& server, RelayLink::SessionHandler onSession)> makeRelay;
        std::function<std::unique_ptr<HostChecks>()> makeHostChecks;
        std::function<std::unique_ptr<Toasts>()> makeToasts;
        std::function<std::unique_ptr<Updater>()> makeUpdater;
        // Runs the system tools the panel starts (the log file's handler); outlives the coordinator.
        CommandRunner* tools = nullptr;
        Times times;
    };

    // Makes the objects in order and fills the book from devices.json (a file that cannot be read
    // leaves it empty and is not touched). Main thread; released on the main thread wherever its
    // last owner lets go.
    static std::shared_ptr<Coordinator> create(Parts parts);
    ~Coordinator() override;

    // The process's coordinator, which the program's entry sets; null before and after.
    static std::shared_ptr<Coordinator> shared();
    static void setShared(const std::shared_ptr<Coordinator>& coordinator);

    DeviceBook& devices() { return devices_; }
    HostChecks& services() { return *services_; }
    AppModeStore& modeStore() { return modeStore_; }
    StreamServer& stream() { return *stream_; }
    PowerManager& power() { return *power_; }
    Toasts& toasts() { return *toasts_; }
    UpdateChecker& updates() { return updates_; }
    CommandRunner& tools() { return *parts_.tools; }
    // Made at the first call from any thread, once; it lives on the main thread. Made, it is not
    // started.
    RelayLink& relay();

    // The start-up: settles the role, loads the identity, prepares the updater, joins the server
    // and the pairing link and starts what the role needs. Unforced, it runs once per process.
    // Any thread; returns at once, and bootstrapFinished follows on the main thread.
    void bootstrap(bool force);

    // Observable, main thread.
    int soManHinhDangXem() const { return soManHinhDangXem_; }
    bool bootstrapped() const { return bootstrapped_; }
    bool powerStarted() const { return powerStarted_; }

    // The remote-screen windows open on this machine: +1 as one opens, -1 as one closes, never
    // below 0. Main thread.
    void screenWindowOpened();
    void screenWindowClosed();

    // Whether a viewer controls this machine now. Any thread.
    bool sessionInProgress() const { return guestConnected_.load(); }

    // The power wiring of a host, made once until the viewer role undoes it. Main thread.
    void startPowerServices();
    // After the machine woke: the identity again, the server rebuilt, the pairing link registered
    // again in the host role, the wake interval again. Any thread; returns at once.
    void resumeAfterWake();
    // Before the machine sleeps, in the host role: tells the pairing server when it wakes. Blocks
    // the calling thread while the notice leaves.
    void willSleep();
    // A caller reached this machine while it was an idle viewer: it becomes a host. Main thread.
    void callerArrived();
    // When the screen-sharing service was never looked at for this user, notes that it was. It is
    // never switched on without the user. Main thread.
    void autoEnableScreenSharingOnce();

    // A session pipe the pairing link joined for a caller; on the link's queue. Cancelled when the
    // coordinator is gone or this machine shows a remote screen; otherwise served at once, and an
    // idle viewer becomes a host.
    static void relaySessionArrived(const std::weak_ptr<Coordinator>& coordinator, const Ptr& connection,
                                    const QString& callerID);

    // The preset role of the build, while none is stored: "client" or "remote" of the entry
    // "KelvoMode". Any thread.
    std::optional<AppMode::Value> chooseMode() const;

signals:
    void soManHinhDangXemChanged();
    void bootstrappedChanged();
    void powerStartedChanged();
    // A bootstrap ran its last step.
    void bootstrapFinished();

private:
    explicit Coordinator(Parts parts);

    // On the bootstrap queue.
    void runBootstrap();

    // Main thread.
    void startRole(AppMode::Value role);
    void setSoManHinhDangXem(int count);
    void setBootstrapped(bool ran);
    void setPowerStarted(bool started);
    void applyWakeInterval();

    Parts parts_;
    const Times times_;
    DeviceBook devices_;
    const std::unique_ptr<HostChecks> services_;
    AppModeStore modeStore_;
    const std::unique_ptr<StreamServer> stream_;
    const std::unique_ptr<PowerManager> power_;
    const std::unique_ptr<Toasts> toasts_;
    UpdateChecker updates_;

    QMutex relayLock_;
    std::unique_ptr<RelayLink> relay_;

    // Any thread.
    std::atomic<bool> bootstrapGuard_{false};
    std::atomic<int> screensOpen_{0};
    std::atomic<bool> guestConnected_{false};

    // Main thread.
    int soManHinhDangXem_ = 0;
    bool bootstrapped_ = false;
    bool powerStarted_ = false;

    // Goes first, so that no step of a bootstrap runs once the rest goes.
    SerialQueue queue_{QStringLiteral("ryn.app.bootstrap")};
};

} // namespace ryn
