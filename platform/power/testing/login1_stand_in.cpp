/*
 * Plays systemd-logind's manager on a test bus. start() opens a named connection to the given
 * address, exports this object's slots, signals and properties at the manager path, then claims
 * the logind service name. Inhibit either refuses with an error or records the request with the
 * read end of a new pipe. sendPrepareForSleep emits the sleep notice on that same connection, and
 * the destructor drops it.
 */
#include "platform/power/testing/login1_stand_in.h"

#include <QDBusMessage>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace ryn::test {

namespace {

const QString path = QStringLiteral("/org/freedesktop/login1");

} // namespace

// Polls with a zero timeout. The result is true only when the pipe reports a hang-up, meaning
// every write end is closed. Data that is pending without a hang-up gives false.
bool Login1StandIn::Inhibition::released() const
{
    pollfd end{readEnd.get(), POLLIN, 0};
    return ::poll(&end, 1, 0) == 1 && (end.revents & POLLHUP);
}

Login1StandIn::~Login1StandIn()
{
    if (!connectionName_.isEmpty())
        QDBusConnection::disconnectFromBus(connectionName_);
}

bool Login1StandIn::start(const QString& address)
{
    connectionName_ = QStringLiteral("login1-stand-in");
    QDBusConnection bus = QDBusConnection::connectToBus(address, connectionName_);
    // The steps short-circuit in order. The name is claimed only after the connection is up and
    // the object is registered, so callers never find the service without the object.
    return bus.isConnected()
           && bus.registerObject(path, this,
                                 QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
                                     | QDBusConnection::ExportAllProperties)
           && bus.registerService(QStringLiteral("org.freedesktop.login1"));
}

void Login1StandIn::sendPrepareForSleep(bool start)
{
    QDBusMessage signal =
        QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"));
    signal << start;
    // The signal goes out on the connection opened by start(), looked up by its name.
    QDBusConnection(connectionName_).send(signal);
}

QDBusUnixFileDescriptor Login1StandIn::Inhibit(const QString& what, const QString& who, const QString& why,
                                               const QString& mode)
{
    // Through QDBusContext, the caller receives the error reply. The empty return value is not
    // sent.
    if (refuse) {
        sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"), QStringLiteral("refused by the test"));
        return {};
    }
    int ends[2];
    // O_CLOEXEC keeps both ends out of any process this one spawns. Otherwise a stray copy of the
    // write end would hide the hang-up.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        sendErrorReply(QDBusError::Failed, QStringLiteral("no pipe"));
        return {};
    }
    auto inhibition = std::make_shared<Inhibition>(Inhibition{what, who, why, mode, FileDescriptor(ends[0])});
    inhibitions_ << inhibition;
    // writeEnd closes this process's copy on return, while the reply carries a duplicate made by
    // QDBusUnixFileDescriptor. Only the holder then keeps the write end open, which is what
    // released() relies on.
    const FileDescriptor writeEnd(ends[1]);
    return QDBusUnixFileDescriptor(writeEnd.get());
}

} // namespace ryn::test
