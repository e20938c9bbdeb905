/*
 * Implements the coordinator fake. The calls the panel makes go through record(), which appends to
 * `calls` and emits callsChanged. The presets a test makes go straight to store() or to the fake
 * link. store() emits modeChanged only when the role really changes, and the relay link is made
 * lazily by fakeRelay(), which every link-related method goes through.
 */
#include "panel/testing/fake_panel_coordinator.h"

#include <QMetaEnum>

namespace ryn::test {

void FakePanelCoordinator::setMode(Mode mode)
{
    // The enum key is lowercased, giving entries such as "setMode client".
    record(QStringLiteral("setMode ")
           + QString::fromLatin1(QMetaEnum::fromType<Mode>().valueToKey(mode)).toLower());
    store(mode);
}

void FakePanelCoordinator::bootstrap(bool force)
{
    // Only recorded; the fake does nothing else on bootstrap.
    record(force ? QStringLiteral("bootstrap true") : QStringLiteral("bootstrap false"));
}

RelayLink* FakePanelCoordinator::relay()
{
    // Recorded on every call, but the link is made only at the first one.
    record(QStringLiteral("relay"));
    return &fakeRelay();
}

void FakePanelCoordinator::clearCalls()
{
    calls.clear();
    emit callsChanged();
}

void FakePanelCoordinator::presetMode(Mode mode)
{
    // Unlike setMode, this leaves no entry in `calls`.
    store(mode);
}

void FakePanelCoordinator::setRelayStatus(const QString& state, const QString& reason)
{
    const QMetaEnum states = QMetaEnum::fromType<RelayLink::State>();
    bool known = false;
    // The name must match a RelayLink::State key as Qt's meta-enum spells it; otherwise it warns
    // and leaves the link's status untouched.
    const int value = states.keyToValue(state.toLatin1().constData(), &known);
    if (!known) {
        qWarning("no pairing-link state \"%s\"", qPrintable(state));
        return;
    }
    fakeRelay().setStatus({static_cast<RelayLink::State>(value), UserText::verbatim(reason)});
}

FakeRelayLink& FakePanelCoordinator::fakeRelay()
{
    if (!relay_) {
        relay_ = std::make_unique<FakeRelayLink>();
        // The link's creation changes relayMade, which shares callsChanged as its notify signal.
        emit callsChanged();
    }
    return *relay_;
}

void FakePanelCoordinator::record(const QString& call)
{
    calls.record(call);
    emit callsChanged();
}

void FakePanelCoordinator::store(Mode mode)
{
    // std::exchange returns the previous role, so setting the same role twice emits once.
    if (std::exchange(mode_, mode) != mode)
        emit modeChanged();
}

} // namespace ryn::test
