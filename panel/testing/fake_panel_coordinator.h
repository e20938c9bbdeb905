#pragma once

#include "base/testing/call_recorder.h"
#include "panel/ports/panel_coordinator.h"
#include "pairing/testing/fake_relay_link.h"

#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace ryn::test {

// The panel's coordinator for tests: it records every call the panel makes ("setMode client",
// "bootstrap false", "relay"), stores the role at once as the real store does, and makes a
// FakeRelayLink at the first use. The test plays the rest of the program: it presets the role and
// sets the link's status, neither of which is recorded.
class FakePanelCoordinator : public PanelCoordinator {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList calls READ callNames NOTIFY callsChanged)
    Q_PROPERTY(bool relayMade READ relayMade NOTIFY callsChanged)

public:
    explicit FakePanelCoordinator(QObject* parent = nullptr) : PanelCoordinator(parent) {}

    Mode mode() const override { return mode_; }
    void setMode(Mode mode) override;
    void bootstrap(bool force) override;
    RelayLink* relay() override;

    QStringList callNames() const { return calls.names(); }
    Q_INVOKABLE void clearCalls();
    bool relayMade() const { return relay_ != nullptr; }

    // The role as another part of the program stores it.
    Q_INVOKABLE void presetMode(ryn::PanelCoordinator::Mode mode);
    // The link's status as the pairing server makes it: "off", "connecting", "online" or
    // "failed" with its reason.
    Q_INVOKABLE void setRelayStatus(const QString& state, const QString& reason = {});
    // Whether the server refuses the ID this machine holds.
    Q_INVOKABLE void setRelayIDRefused(bool refused) { fakeRelay().setIDRefused(refused); }
    // What the panel asked of the link.
    Q_INVOKABLE QStringList relayCalls() { return fakeRelay().calls.names(); }
    FakeRelayLink& fakeRelay();

    CallRecorder calls;

signals:
    void callsChanged();

private:
    void record(const QString& call);
    void store(Mode mode);

    Mode mode_ = Unset;
    std::unique_ptr<FakeRelayLink> relay_;
};

} // namespace ryn::test
