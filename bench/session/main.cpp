// A whole session between two processes: the host (stream server, real X11 capture and encoder)
// on a private 1920x1080 Xvfb in a process of its own, and a viewer (stream client and decoding
// display layer) in this one, over loopback TCP. Each mode measures one thing on that session;
// without --mode every mode runs.
//
// With --host-only the program is the host half alone, serving on the port and display given
// until it is stopped, so that any viewer can be tried against a real host; with --pairing it also
// registers at that pairing server and is reached by its ID.
#include "bench/session/session_host.h"
#include "bench/session/session_mode.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

using namespace ryn::bench;

namespace {

int runModes(const QString& wanted)
{
    int runs = 0;
    for (const SessionMode& mode : sessionModes()) {
        if (!wanted.isEmpty() && wanted != QLatin1String(mode.name))
            continue;
        ++runs;
        std::printf("== session mode %s: %s\n", mode.name, mode.summary);
        std::fflush(stdout);
        SessionRig rig(QCoreApplication::applicationFilePath(), mode.setup);
        if (!rig.start())
            return 1;
        if (const int code = mode.run(rig); code != 0)
            return code;
    }
    if (runs == 0) {
        std::fprintf(stderr, "bench_session: no mode named %s\n", qPrintable(wanted));
        return 2;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption hostOnly(QStringLiteral("host-only"), QStringLiteral("Run the host half alone."));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("The host's port (0: any free one)."),
                                  QStringLiteral("port"), QStringLiteral("5910"));
    const QCommandLineOption display(QStringLiteral("display"), QStringLiteral("The X display the host captures."),
                                     QStringLiteral("display"));
    const QCommandLineOption mode(QStringLiteral("mode"), QStringLiteral("Run only this mode."), QStringLiteral("name"));
    const QCommandLineOption pairing(QStringLiteral("pairing"), QStringLiteral("The host also registers at this pairing server."),
                                     QStringLiteral("host"));
    const QCommandLineOption trustedCA(QStringLiteral("trust-ca"),
                                       QStringLiteral("For tests: also trust the certificate authorities in this PEM file."),
                                       QStringLiteral("file"));
    const QCommandLineOption sentStamps(QStringLiteral("sent-stamps"),
                                        QStringLiteral("The host writes the stamps of every video frame it sends here."),
                                        QStringLiteral("file"));
    const QCommandLineOption capturedStamps(QStringLiteral("captured-stamps"),
                                            QStringLiteral("The host writes when it began and handed over every picture "
                                                           "it captures here."),
                                            QStringLiteral("file"));
    const QCommandLineOption ceiling(QStringLiteral("ceiling-kbps"),
                                     QStringLiteral("The host holds the session's rate to this, as a relay's ceiling."),
                                     QStringLiteral("kbps"), QStringLiteral("0"));
    parser.addOptions({hostOnly, port, display, mode, pairing, trustedCA, sentStamps, capturedStamps, ceiling});
    parser.process(app);

    if (parser.isSet(hostOnly)) {
        bool valid = false;
        const uint number = parser.value(port).toUInt(&valid);
        if (!valid || number > 65535) {
            std::fprintf(stderr, "bench_session: not a port: %s\n", qPrintable(parser.value(port)));
            return 2;
        }
        return runHost({quint16(number), parser.value(display).toLocal8Bit(), parser.value(pairing), parser.value(trustedCA),
                        parser.value(sentStamps), parser.value(capturedStamps), parser.value(ceiling).toLongLong()});
    }
    return runModes(parser.value(mode));
}
