/*
 * Passes the host options page through to the coordinator's stream server and power manager, the
 * relay dialer's default host and the wake interface, and opens the log file with xdg-open through
 * the command runner. openLog marks the path as opening and starts a timer that clears that mark
 * after the opening interval. When the run ends, it clears the mark again only if no later try has
 * begun. A failed run is logged with its status and output, and its path is marked as unopened.
 * Each setter emits its signal only on a real change.
 */
#include "app/host_panel_port.h"

#include "app/coordinator.h"
#include "base/stream_log.h"
#include "pairing/relay_dialer.h"
#include "platform/process/command_runner.h"
#include "power/wake_on_lan.h"

namespace ryn {

namespace {

// Where no desktop environment answers, xdg-open runs the viewer it finds in the foreground: a
// run still going is a log being shown, and is left to run.
constexpr std::chrono::hours handlerLimit{24};

} // namespace

HostPanelPort::HostPanelPort(Coordinator& coordinator, CommandRunner& tools, QObject* parent,
                             std::chrono::milliseconds opening)
    : HostOptions(parent), coordinator_(coordinator), tools_(tools)
{
    // The page is told of changes to the direct LAN setting made on the server by anyone, not only
    // through this port.
    connect(&coordinator_.stream(), &StreamServer::allowsDirectLANChanged, this, &HostOptions::allowsDirectLANChanged);
    // A single shot, restarted on each press, so the opening mark goes at most `opening` after the
    // latest press, even while the handler still runs.
    openingEnds_.setSingleShot(true);
    openingEnds_.setInterval(opening);
    connect(&openingEnds_, &QTimer::timeout, this, [this] { setOpeningLog(QString()); });
}

QObject* HostPanelPort::power() const
{
    return &coordinator_.power();
}

bool HostPanelPort::allowsDirectLAN() const
{
    return coordinator_.stream().allowsDirectLAN();
}

void HostPanelPort::setAllowsDirectLAN(bool allowed)
{
    coordinator_.stream().setAllowsDirectLAN(allowed);
}

QString HostPanelPort::defaultRelayHost() const
{
    return RelayDialer::defaultHost();
}

QVariantMap HostPanelPort::primaryInterface() const
{
    const auto found = WakeOnLAN::primaryInterface();
    // With no interface found, the page gets an empty map with neither key.
    if (!found)
        return {};
    return {{QStringLiteral("ip"), found->ip}, {QStringLiteral("mac"), found->mac}};
}

void HostPanelPort::openLog()
{
    // A second press while a try runs would show the log twice.
    if (!openingLog_.isEmpty())
        return;
    const QString path = streamLogFile();
    // Numbers this try; e.g. a first press makes it 1 and a second makes it 2, so when the first
    // run ends late it sees 1 != 2 and leaves the second try's opening mark alone.
    const quint64 tryNumber = ++tries_;
    // A new try clears the note a failed earlier one left.
    setUnopenedLog(QString());
    setOpeningLog(path);
    openingEnds_.start();
    whenDone(tools_.run(QStringLiteral("/usr/bin/xdg-open"), {path}, handlerLimit), this,
             [this, path, tryNumber](const CommandResult& result) {
                 if (tryNumber == tries_) {
                     openingEnds_.stop();
                     setOpeningLog(QString());
                 }
                 if (result.status == 0)
                     return;
                 streamLog(QStringLiteral("không mở được tệp log bằng xdg-open (%1): ").arg(result.status)
                           + result.output.trimmed());
                 setUnopenedLog(path);
             });
}

void HostPanelPort::setOpeningLog(const QString& path)
{
    // std::exchange stores the new path and returns the old one, so setting the same path twice
    // emits once.
    if (std::exchange(openingLog_, path) != path)
        emit openingLogChanged();
}

void HostPanelPort::setUnopenedLog(const QString& path)
{
    if (std::exchange(unopenedLog_, path) != path)
        emit unopenedLogChanged();
}

} // namespace ryn
