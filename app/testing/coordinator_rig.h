#pragma once

#include "app/coordinator.h"
#include "app/testing/fake_host_checks.h"
#include "app/testing/fake_toasts.h"
#include "app/testing/fake_updater.h"
#include "pairing/testing/fake_relay_link.h"
#include "platform/process/testing/fake_command_runner.h"
#include "power/testing/fake_power_manager.h"

#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <functional>
#include <memory>

namespace ryn::test {

// A coordinator of a real stream server (on a port of the system's choice; the caller's
// server factory may add to it) and fakes for the rest, which the test reaches through the rig.
// The caller points the XDG folders at temporary ones first.
class CoordinatorRig {
public:
    using ServerFactory = std::function<std::unique_ptr<StreamServer>()>;
    using HostChecksFactory = std::function<std::unique_ptr<HostChecks>()>;

    // Host checks of the caller's in place of the recording ones, when given.
    explicit CoordinatorRig(ServerFactory makeServer = {}, Coordinator::Times times = {},
                            HostChecksFactory makeHostChecks = {})
    {
        Coordinator::Parts parts;
        parts.makeServer = [makeServer] {
            std::unique_ptr<StreamServer> server = makeServer ? makeServer() : std::make_unique<StreamServer>();
            server->setPort(0);
            return server;
        };
        parts.makePower = [this] {
            auto made = std::make_unique<FakePowerManager>();
            power = made.get();
            return made;
        };
        parts.makeRelay = [this](StreamServer&, RelayLink::SessionHandler onSession) {
            ++relaysMade;
            return std::make_unique<FakeRelayLink>(std::move(onSession));
        };
        parts.makeHostChecks = [this, makeHostChecks]() -> std::unique_ptr<HostChecks> {
            if (makeHostChecks)
                return makeHostChecks();
            auto made = std::make_unique<FakeHostChecks>();
            checks = made.get();
            return made;
        };
        parts.makeToasts = [this] {
            auto made = std::make_unique<FakeToasts>();
            toasts = made.get();
            return made;
        };
        parts.makeUpdater = [this] {
            auto made = std::make_unique<FakeUpdater>();
            updater = made.get();
            return made;
        };
        parts.tools = &tools;
        parts.times = times;
        coordinator = Coordinator::create(std::move(parts));
        finished = std::make_unique<QSignalSpy>(coordinator.get(), &Coordinator::bootstrapFinished);
    }

    ~CoordinatorRig()
    {
        if (coordinator)
            coordinator->stream().stop();
    }

    // Waits until `count` bootstraps in all have finished.
    bool waitBootstraps(int count, int timeoutMs = 10000)
    {
        return QTest::qWaitFor([&] { return finished->count() >= count; }, timeoutMs);
    }

    Coordinator& operator*() { return *coordinator; }
    Coordinator* operator->() { return coordinator.get(); }
    // The pairing link, made now if no bootstrap made it yet.
    FakeRelayLink& relay() { return static_cast<FakeRelayLink&>(coordinator->relay()); }

    // Declared first: the coordinator holds it.
    FakeCommandRunner tools;
    std::shared_ptr<Coordinator> coordinator;
    std::unique_ptr<QSignalSpy> finished;
    FakePowerManager* power = nullptr;
    std::atomic<int> relaysMade{0};
    FakeHostChecks* checks = nullptr; // null when the caller's host checks stand in
    FakeToasts* toasts = nullptr;
    FakeUpdater* updater = nullptr;
};

} // namespace ryn::test
