// ryn-pairing-server: the pairing server as a program. See docs/pairing-server.md.
#include "base/folders.h"
#include "base/stop_signals.h"
#include "base/stream_log.h"
#include "tools/pairing-server/freed_memory.h"
#include "tools/pairing-server/open_file_limit.h"
#include "tools/pairing-server/pairing_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QTimer>

using namespace ryn;
using namespace ryn::pairing_server;

namespace {

// How long the close frames of a stop are given to leave before the program ends.
constexpr int closeFramesMs = 300;

// The log keeps its history through floods and restarts: eight files of 16 MiB.
constexpr StreamLogRotation logRotation{16 * 1024 * 1024, 7};

// The log file must be one this user may write: the program says so now rather than log nothing.
std::optional<QString> logFileError(const QString& file)
{
    if (!QFileInfo(file).absoluteDir().exists())
        return QStringLiteral("--log %1: its folder does not exist").arg(file);
    QFile log(file);
    if (!log.open(QIODevice::Append))
        return QStringLiteral("--log %1: %2").arg(file, log.errorString());
    log.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    FreedMemory::configure();
    // SIGINT and SIGTERM are left to the main loop: blocked before any thread starts.
    StopSignals::block();
    QCoreApplication application(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList arguments = application.arguments();
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        out << serverUsage();
        return 0;
    }
    auto parsed = parseServerOptions(arguments);
    if (const auto* error = std::get_if<QString>(&parsed)) {
        err << "ryn-pairing-server: " << *error << "\n";
        return 2;
    }
    ServerOptions options = std::get<ServerOptions>(std::move(parsed));
    if (options.logFile.isEmpty())
        options.logFile = Folders::logs() + QStringLiteral("/pairing-server.log");
    if (const auto error = logFileError(options.logFile)) {
        err << "ryn-pairing-server: " << *error << "\n";
        return 2;
    }
    setStreamLogFile(options.logFile, logRotation);
    // Every connection takes a descriptor: as many as this process may have.
    streamLog(QStringLiteral("máy chủ ghép nối: mở được %1 tệp").arg(raiseOpenFileLimit()));

    PairingServer server(options);
    if (const auto error = server.start()) {
        err << "ryn-pairing-server: " << *error << "\n";
        return 1;
    }
    const QList<quint16> plain = server.plainPorts();
    const QList<quint16> tls = server.tlsPorts();
    const auto print = [&out](const char* scheme, const QList<ListenAddress>& listeners, const QList<quint16>& ports,
                              const char* path) {
        for (qsizetype i = 0; i < ports.size(); ++i)
            out << scheme << "://" << ListenAddress{listeners[i].address, ports[i]}.text() << path << "\n";
    };
    print("listening ws", options.plain, plain, "/ws");
    print("listening wss", options.tls, tls, "/ws");
    if (server.servesPage()) {
        print("page http", options.plain, plain, "/");
        print("page https", options.tls, tls, "/");
    }
    out << "probe udp " << server.probePort() << "\n";
    out << "log " << options.logFile << "\n";
    out << "data " << options.dataFile << "\n";
    out.flush();

    const StopSignals stopSignals([&] {
        server.stop();
        QTimer::singleShot(closeFramesMs, &application, [] { QCoreApplication::exit(0); });
    });
    if (!stopSignals.failure().isEmpty()) {
        err << "ryn-pairing-server: stop signals cannot be watched (" << stopSignals.failure()
            << "): SIGINT and SIGTERM end the server at once, without its close frames\n";
        err.flush();
        streamLog(QStringLiteral("không theo dõi được tín hiệu dừng (%1) — SIGINT, SIGTERM kết thúc máy chủ ngay")
                      .arg(stopSignals.failure()));
    }
    return application.exec();
}
