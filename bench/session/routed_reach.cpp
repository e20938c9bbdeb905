/*
 * Sets up reach by ID across the routed namespaces: the pairing server in the wide namespace, then
 * the host program under its own Xvfb in the host's namespace, then drawers and viewers, each made
 * while a NamespaceVisit holds the thread inside a namespace. The calls need that order: startHost
 * reads the server's authority file and waits on its records, and host() dereferences the host
 * that startHost made.
 */
#include "bench/session/routed_reach.h"

#include "pairing/pairing_dialer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

namespace ryn::bench {

namespace {

constexpr int candidatesWaitMs = 30000;

} // namespace

RoutedReach::RoutedReach(QString program, const QString& tag) : program_(std::move(program)), network_(tag) {}

RoutedReach::~RoutedReach()
{
    // Ends the host program before the Xvfb, pairing server and folder it runs on are destroyed.
    host_.reset();
}

std::optional<QString> RoutedReach::startServer()
{
    return pairing_.start(network_.name(Network::wide), QString::fromLatin1(Network::serverAddress), 0);
}

std::optional<QString> RoutedReach::startHost(QSize screen)
{
    {
        test::NamespaceVisit visit(network_.name(Network::host));
        // Xvfb starts inside the visit because abstract X sockets belong to one network namespace;
        // the braces end the visit before the wait below.
        if (!visit.isInside() || !xvfb_.start(screen))
            return QStringLiteral("the host's X server did not start in its namespace");
        screen_ = screen;
        const HostProcess::Setup setup{program_, xvfb_.displayName(), folder_.filePath(QStringLiteral("host")), 0,
                                       {QStringLiteral("--pairing"), pairingHost(), QStringLiteral("--trust-ca"),
                                        pairing_.authorityFile()}};
        host_ = std::make_unique<HostProcess>(setup);
        if (!host_->start())
            return QStringLiteral("the host did not register at the pairing server: ") + hostLog();
    }
    // Its candidates reach the server shortly after its registration; a call before them would
    // have nothing to punch towards.
    const QDeadlineTimer deadline(candidatesWaitMs);
    // Polls every 20 ms for up to 30 s, and succeeds with an empty optional once the server's
    // record for the host's machine ID lists a candidate.
    while (!deadline.hasExpired()) {
        if (const auto view = server().hostByID(host_->machineID()); view && !view->cands.isEmpty())
            return std::nullopt;
        QThread::msleep(20);
    }
    return QStringLiteral("the host's candidates never reached the server");
}

QString RoutedReach::hostLog() const
{
    QFile file(folder_.filePath(QStringLiteral("host/state/Ryn/stream.log")));
    // An empty string when the log cannot be opened.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

std::unique_ptr<ScreenDrawer> RoutedReach::makeDrawer()
{
    test::NamespaceVisit visit(network_.name(Network::host));
    if (!visit.isInside() || !host_)
        return nullptr;
    return std::make_unique<ScreenDrawer>(xvfb_.displayName(), screen_);
}

std::shared_ptr<StreamClient> RoutedReach::makeViewer(StreamClient::Services services, Network::Place place)
{
    // The visit lasts until the return, so the client and its threads are created inside `place`'s
    // namespace; nullptr when that namespace cannot be entered.
    test::NamespaceVisit visit(network_.name(place));
    if (!visit.isInside())
        return nullptr;
    PairingDialer::Options options;
    options.probePort = server().probePort();
    services.dialer = std::make_shared<PairingDialer>(pairingHost(), options);
    return StreamClient::create(services);
}

} // namespace ryn::bench
