#include "bench/session/session_host.h"

#include "app/relay_wiring.h"
#include "base/media_time.h"
#include "base/stop_signals.h"
#include "bench/session/stamped_capture.h"
#include "host/capture/screen_capture.h"
#include "host/capture/x11_capture_platform.h"
#include "host/server/host_services.h"
#include "host/server/stream_server.h"
#include "pairing/pairing_link.h"
#include "platform/crypto/random.h"
#include "protocol/session/stream_security.h"

#include <QCoreApplication>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace ryn::bench {

namespace {

constexpr int listenWaitMs = 10000;
constexpr int registerWaitMs = 30000;

// Eight random digits and their check digit: the form of a machine ID the pairing server assigns.
QString drawDeviceID()
{
    QString digits;
    for (const char byte : crypto::randomBytes(8))
        digits += QChar(u'0' + quint8(byte) % 10);
    return digits + QString::number(StreamSecurity::luhnCheckDigit(digits));
}

// The stored identity, made where missing. A host that no pairing server registers has no machine
// ID, but the viewer's handshake binds one, so it takes a valid one of its own.
void prepareIdentity(DeviceIdentity& identity, bool paired)
{
    identity.loadOrCreate();
    if (identity.id().isEmpty() && !paired)
        identity.adoptServerID(drawDeviceID());
}

bool trustAuthorities(const QString& file)
{
    const QList<QSslCertificate> authorities = QSslCertificate::fromPath(file, QSsl::Pem);
    if (authorities.isEmpty())
        return false;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(authorities);
    QSslConfiguration::setDefaultConfiguration(tls);
    return true;
}

} // namespace

std::unique_ptr<PairingLink> pairWithServer(StreamServer& server, const QString& pairingHost,
                                            const std::shared_ptr<const void>& owner)
{
    PairingLink::Options options;
    options.host = pairingHost;
    options.listeningPort = [&server] { return server.listeningPort(); };
    options.allowsDirectLAN = [&server] { return server.allowsDirectLAN(); };
    options.sessionHome = server.queue().thread();
    auto link = std::make_unique<PairingLink>(
        server.identity(),
        [&server](const net::SessionConnection::Ptr& connection, const QString& caller) {
            server.acceptRelayConnection(connection, caller);
        },
        options);
    wireRelay(server, *link, owner);
    return link;
}

namespace {

// Opens a file of stamps at `path`, one line for each frame or picture, written out at once for
// the viewer's side to read; none when no path is given. False, saying so, when it cannot be written.
bool openStamps(const QString& path, std::shared_ptr<std::FILE>& file)
{
    if (path.isEmpty())
        return true;
    if (std::FILE* out = std::fopen(QFile::encodeName(path).constData(), "w"))
        file.reset(out, std::fclose);
    else
        std::fprintf(stderr, "host: cannot write %s\n", qPrintable(path));
    return file != nullptr;
}

// Each sent frame's stamps as a line of the file.
SendPath::SentHandler writeSentStamps(const std::shared_ptr<std::FILE>& file)
{
    return [file](qint64 pts, double handedAt) {
        std::fprintf(file.get(), "%lld %.6f %.6f\n", static_cast<long long>(pts), handedAt, mediaTime());
        std::fflush(file.get());
    };
}

// The X11 capture, writing the stamps of each picture it takes when given a file.
std::unique_ptr<CapturePlatform> capturePlatform(const std::shared_ptr<std::FILE>& capturedStamps)
{
    auto platform = std::make_unique<X11CapturePlatform>();
    if (!capturedStamps)
        return platform;
    return std::make_unique<StampedCapture>(std::move(platform), capturedStamps);
}

} // namespace

int runHost(const HostOptions& options)
{
    StopSignals stopSignals;
    if (!options.display.isEmpty())
        qputenv("DISPLAY", options.display);
    if (!options.trustedCA.isEmpty() && !trustAuthorities(options.trustedCA)) {
        std::fprintf(stderr, "host: no certificate in %s\n", qPrintable(options.trustedCA));
        return 2;
    }
    const bool paired = !options.pairingHost.isEmpty();
    std::shared_ptr<std::FILE> sentStamps;
    std::shared_ptr<std::FILE> capturedStamps;
    if (!openStamps(options.sentStamps, sentStamps) || !openStamps(options.capturedStamps, capturedStamps))
        return 2;
    StreamServer::Seam seam;
    if (sentStamps)
        seam.videoSent = writeSentStamps(sentStamps);
    ScreenCapture capture(capturePlatform(capturedStamps));
    StreamServer server(&capture, {}, &QDateTime::currentDateTimeUtc, seam);
    prepareIdentity(server.identity(), paired);
    // Held to a ceiling, every session counts as relayed, so that the relay's ceiling binds it.
    addHostServices(server, options.display,
                    {.everySessionRelayed = options.ceilingKbps > 0});
    if (options.ceilingKbps > 0)
        server.setTranRelay(options.ceilingKbps * 1000);
    server.setPort(options.port);
    const auto owner = std::make_shared<int>(0);
    const std::unique_ptr<PairingLink> link = paired ? pairWithServer(server, options.pairingHost, owner) : nullptr;
    server.start();
    if (link)
        link->start();

    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [] {
        std::fprintf(stderr, "host: the listener did not open, or the pairing server did not register it\n");
        QCoreApplication::exit(1);
    });
    bool announced = false;
    const auto announce = [&] {
        const bool registered = !link || (link->state() == RelayLink::State::online && !server.identity().id().isEmpty());
        if (announced || !server.isRunning() || !registered)
            return;
        announced = true;
        deadline.stop();
        std::printf("serving port=%u id=%s passcode=%s\n", unsigned(server.listeningPort()),
                    qPrintable(server.identity().id()), qPrintable(server.identity().passcode()));
        std::fflush(stdout);
    };
    QObject::connect(&server, &StreamServer::isRunningChanged, announce);
    if (link) {
        QObject::connect(link.get(), &RelayLink::statusChanged, announce);
        QObject::connect(&server.identity(), &DeviceIdentity::idChanged, announce);
    }
    deadline.start(link ? registerWaitMs : listenWaitMs);
    const int code = QCoreApplication::exec();
    server.stop();
    return code;
}

} // namespace ryn::bench
