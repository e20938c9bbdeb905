/*
 * Implements the host-status fake on top of one map of named values, which every getter reads by
 * name. The operations record their name first and then change the map through preset, so a test
 * sees the call before the `changed` that follows it.
 */
#include "panel/testing/fake_host_status.h"

#include "protocol/session/stream_security.h"

namespace ryn::test {

namespace {

// Groups only text of exactly the expected digit count; any other length comes back as it is.
QString grouped(const QString& text, int digits)
{
    return text.size() == digits ? StreamSecurity::groupDigits(text, 3, digits) : text;
}

} // namespace

FakeHostStatus::FakeHostStatus(QObject* parent) : HostStatus(parent)
{
    // Starts with a port of 5910 and a six-digit passcode; every other value reads as an empty
    // QVariant.
    values_ = {{QStringLiteral("port"), 5910}, {QStringLiteral("passcode"), QStringLiteral("135792")}};
}

QString FakeHostStatus::groupedID() const
{
    return grouped(deviceID(), 9);
}

QString FakeHostStatus::groupedPasscode() const
{
    // Counted in a mutable field and announced through a const signal, since the getter is const.
    ++passcodeReads_;
    emit callsChanged();
    return grouped(value("passcode").toString(), 6);
}

void FakeHostStatus::start()
{
    record(QStringLiteral("start"));
    preset({{QStringLiteral("running"), true}});
}

void FakeHostStatus::stop()
{
    record(QStringLiteral("stop"));
    preset({{QStringLiteral("running"), false}});
}

void FakeHostStatus::kickGuest()
{
    // Only recorded; the map, and so the shown guest, stays as it was.
    record(QStringLiteral("kickGuest"));
}

void FakeHostStatus::newPasscode()
{
    record(QStringLiteral("newPasscode"));
    preset({{QStringLiteral("passcode"), QStringLiteral("246813")}});
}

void FakeHostStatus::preset(const QVariantMap& values)
{
    // Merges the given keys into the map and keeps all the others.
    for (auto it = values.begin(); it != values.end(); ++it)
        values_.insert(it.key(), it.value());
    emit changed();
}

void FakeHostStatus::record(const QString& call)
{
    calls.record(call);
    emit callsChanged();
}

} // namespace ryn::test
