/*
 * Implements the test fakes for screen sharing, the browser link and open remote screens. The
 * sharing and screen fakes only record each call in `calls` and announce it with callsChanged;
 * state that tests read back comes from preset, setSettingsPage or the open-ID set.
 */
#include "panel/testing/fake_host_sources.h"

#include "protocol/session/stream_security.h"

namespace ryn::test {

void FakeScreenSharing::setOn(bool on)
{
    calls.record(on ? QStringLiteral("setOn true") : QStringLiteral("setOn false"));
    emit callsChanged();
}

void FakeScreenSharing::openSettings()
{
    calls.record(QStringLiteral("openSettings"));
    emit callsChanged();
}

void FakeScreenSharing::preset(bool on, bool busy, const QString& message)
{
    on_ = on;
    busy_ = busy;
    message_ = message;
    // Presetting records no call; only `changed` is emitted.
    emit changed();
}

void FakeScreenSharing::setSettingsPage(bool has)
{
    settingsPage_ = has;
    emit changed();
}

QString FakeBrowserLink::linkFor(const QString& deviceID) const
{
    // An ID that StreamSecurity rejects yields an empty link.
    if (!StreamSecurity::isValidDeviceID(deviceID))
        return {};
    return QStringLiteral("https://view.example/?id=") + StreamSecurity::digitsOnly(deviceID);
}

QStringList FakeOpenScreens::openIDs() const
{
    // QSet has no order, so sorting makes the list comparable in tests.
    QStringList ids(open_.begin(), open_.end());
    ids.sort();
    return ids;
}

void FakeOpenScreens::open(const QString& deviceID)
{
    record(QStringLiteral("open ") + deviceID);
    // Opening an ID that is already open is recorded again but leaves the set as it was.
    open_.insert(deviceID);
    emit openIDsChanged();
}

void FakeOpenScreens::disconnect(const QString& deviceID)
{
    record(QStringLiteral("disconnect ") + deviceID);
    // Disconnecting an unknown ID is still recorded, but emits no openIDsChanged.
    if (open_.remove(deviceID))
        emit openIDsChanged();
}

void FakeOpenScreens::record(const QString& call)
{
    calls.record(call);
    emit callsChanged();
}

} // namespace ryn::test
