/*
 * Adapts the stream server to the host panel's status interface. Each getter reads the server, its
 * guest session or its identity at the time of the call, and each action is passed straight
 * through. Nothing is cached: the constructor ties the relevant change signals of all three
 * objects to the one `changed` signal, so the panel rereads its values whenever any of them moves.
 * The effects of start, stop, kickGuest and newPasscode reach the panel the same way, through
 * those signals.
 */
#include "app/host_status_panel_port.h"

#include "host/server/stream_server.h"

namespace ryn {

HostStatusPanelPort::HostStatusPanelPort(StreamServer& server, QObject* parent) : HostStatus(parent), server_(server)
{
    // The signals come in one loop per sender, because each braced list must hold member pointers
    // of a single class.
    for (const auto signal : {&StreamServer::isRunningChanged, &StreamServer::clientDescriptionChanged,
                              &StreamServer::clientSinceChanged, &StreamServer::clientViaRelayChanged,
                              &StreamServer::messageChanged, &StreamServer::portChanged})
        connect(&server, signal, this, &HostStatus::changed);
    // Every frame sent adds bytes too: its count alone would have the panel read itself twice a frame.
    for (const auto signal :
         {&PhienKhach::bytesSentChanged, &PhienKhach::qualityNoteChanged, &PhienKhach::sentPictureChanged})
        connect(&server.guestSession(), signal, this, &HostStatus::changed);
    // A new ID or passcode is shown through the same signal, e.g. after newPasscode below.
    for (const auto signal : {&DeviceIdentity::idChanged, &DeviceIdentity::passcodeChanged})
        connect(&server.identity(), signal, this, &HostStatus::changed);
}

bool HostStatusPanelPort::running() const
{
    return server_.isRunning();
}

QString HostStatusPanelPort::clientDescription() const
{
    return server_.clientDescription();
}

QDateTime HostStatusPanelPort::clientSince() const
{
    return server_.clientSince();
}

bool HostStatusPanelPort::clientViaRelay() const
{
    return server_.clientViaRelay();
}

QString HostStatusPanelPort::message() const
{
    return server_.message();
}

int HostStatusPanelPort::port() const
{
    // The bound port is preferred, and 0 means nothing is listening. E.g. while listening on 52000
    // this gives 52000; once stopped it gives the server's configured port instead.
    const quint16 listening = server_.listeningPort();
    return listening != 0 ? listening : server_.port();
}

qint64 HostStatusPanelPort::framesSent() const
{
    return server_.guestSession().framesSent();
}

qint64 HostStatusPanelPort::bytesSent() const
{
    return server_.guestSession().bytesSent();
}

QString HostStatusPanelPort::qualityNote() const
{
    return server_.guestSession().qualityNote();
}

QString HostStatusPanelPort::sentPicture() const
{
    return server_.guestSession().sentPicture();
}

QString HostStatusPanelPort::deviceID() const
{
    return server_.identity().id();
}

QString HostStatusPanelPort::groupedID() const
{
    return server_.identity().groupedID();
}

QString HostStatusPanelPort::groupedPasscode() const
{
    return server_.identity().groupedPasscode();
}

void HostStatusPanelPort::start()
{
    server_.start();
}

void HostStatusPanelPort::stop()
{
    server_.stop();
}

void HostStatusPanelPort::kickGuest()
{
    server_.kickGuest();
}

void HostStatusPanelPort::newPasscode()
{
    server_.identity().newPasscode();
}

} // namespace ryn
