#include "bench/session/session_host.h"

#include "base/stop_signals.h"
#include "host/capture/screen_capture.h"
#include "host/capture/x11_capture_platform.h"
#include "host/server/host_services.h"
#include "host/server/stream_server.h"
#include "platform/crypto/random.h"
#include "protocol/session/stream_security.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace ryn::bench {

namespace {

constexpr int listenWaitMs = 10000;

// Eight random digits and their check digit: the form of a machine ID the pairing server assigns.
QString drawDeviceID()
{
    QString digits;
    for (const char byte : crypto::randomBytes(8))
        digits += QChar(u'0' + quint8(byte) % 10);
    return digits + QString::number(StreamSecurity::luhnCheckDigit(digits));
}

// The stored identity, made where missing. A host that no pairing server has registered has no
// machine ID, but the viewer's handshake binds one, so it takes a valid one of its own.
void prepareIdentity(DeviceIdentity& identity)
{
    identity.loadOrCreate();
    if (identity.id().isEmpty())
        identity.adoptServerID(drawDeviceID());
}

} // namespace

int runHost(const HostOptions& options)
{
    StopSignals stopSignals;
    if (!options.display.isEmpty())
        qputenv("DISPLAY", options.display);
    ScreenCapture capture(std::make_unique<X11CapturePlatform>());
    StreamServer server(&capture);
    prepareIdentity(server.identity());
    addHostServices(server, options.display);
    server.setPort(options.port);
    server.start();

    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [] {
        std::fprintf(stderr, "host: the listener did not open\n");
        QCoreApplication::exit(1);
    });
    QObject::connect(&server, &StreamServer::isRunningChanged, [&] {
        if (!server.isRunning())
            return;
        deadline.stop();
        std::printf("serving port=%u id=%s passcode=%s\n", unsigned(server.listeningPort()),
                    qPrintable(server.identity().id()), qPrintable(server.identity().passcode()));
        std::fflush(stdout);
    });
    deadline.start(listenWaitMs);
    const int code = QCoreApplication::exec();
    server.stop();
    return code;
}

} // namespace ryn::bench
