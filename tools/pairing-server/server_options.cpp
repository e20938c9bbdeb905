/*
 * Turns the command line into ServerOptions or into a single error message. The options are
 * declared once and shared by the parser and the help text. parseServerOptions reads them in turn
 * and returns at the first bad value, leaving every option that was not given at the defaults of
 * ServerOptions, PairingTimes and PairingLimits. Listeners are read first, and a loopback listener
 * is added only when none is given. listenError then keeps plain listeners on loopback and
 * requires --cert and --key together with --listen-tls.
 */
#include "tools/pairing-server/server_options.h"

#include "base/folders.h"
#include "platform/net/address_text.h"
#include "platform/net/host_port.h"

#include <QCommandLineParser>

namespace ryn::pairing_server {

namespace {

// These are built once at static initialization and used by both describe() and the parser, so the
// help lists exactly what is parsed.
const QCommandLineOption listenOption(QStringLiteral("listen"),
                                      QStringLiteral("Plain WebSocket listener on a loopback address (repeatable)."),
                                      QStringLiteral("ADDR:PORT"));
const QCommandLineOption tlsOption(QStringLiteral("listen-tls"), QStringLiteral("TLS WebSocket listener (repeatable)."),
                                   QStringLiteral("ADDR:PORT"));
const QCommandLineOption certificateOption(QStringLiteral("cert"),
                                           QStringLiteral("Certificate chain of the TLS listeners, PEM."),
                                           QStringLiteral("FILE"));
const QCommandLineOption keyOption(QStringLiteral("key"), QStringLiteral("Private key of the TLS listeners, PEM."),
                                   QStringLiteral("FILE"));
const QCommandLineOption publicHostOption(QStringLiteral("public-host"),
                                          QStringLiteral("The name clients reach the probe port by."),
                                          QStringLiteral("NAME"));
const QCommandLineOption probePortOption(QStringLiteral("probe-port"),
                                         QStringLiteral("UDP port of the address probe and STUN (5922)."),
                                         QStringLiteral("PORT"));
// The default named in the help is the path that defaultDataFile() builds.
const QCommandLineOption dataOption(QStringLiteral("data"),
                                    QStringLiteral("Binding store that keeps the machine IDs of host keys (SQLite; "
                                                   "default $XDG_STATE_HOME/ryn-pairing-server/bindings.db)."),
                                    QStringLiteral("FILE"));
// readBindingOptions accepts 1 to 36500.
const QCommandLineOption forgetOption(QStringLiteral("forget-after-days"),
                                      QStringLiteral("Forget the binding of a key not seen for this many days (180)."),
                                      QStringLiteral("DAYS"));
const QCommandLineOption logOption(QStringLiteral("log"), QStringLiteral("Log file."), QStringLiteral("FILE"));
// Accepted from 0, meaning no ceiling, up to 10,000,000.
const QCommandLineOption relayKbpsOption(QStringLiteral("relay-kbps"),
                                         QStringLiteral("Bit-rate ceiling offered for relayed sessions, kbit/s."),
                                         QStringLiteral("KBPS"));
const QCommandLineOption pageOption(QStringLiteral("page"),
                                   QStringLiteral("Folder of the browser viewer page served at / (empty: none)."),
                                   QStringLiteral("DIR"));
const QCommandLineOption trustedProxyOption(
    QStringLiteral("trusted-proxy"),
    QStringLiteral("A proxy whose PROXY header or X-Forwarded-For names its clients (repeatable)."),
    QStringLiteral("ADDR"));
const QCommandLineOption threadsOption(QStringLiteral("threads"),
                                       QStringLiteral("Threads that carry the connections (default: a few)."),
                                       QStringLiteral("N"));
// Accepted from 0 to 60000.
const QCommandLineOption punchDelayOption(QStringLiteral("punch-delay-ms"),
                                          QStringLiteral("How far ahead a call's hole punch is set (800)."),
                                          QStringLiteral("MS"));

// Called by both parseServerOptions and serverUsage, so the two always describe the same options.
void describe(QCommandLineParser& parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Ryn's pairing server: machine IDs, calls, relayed session pipes and the address probe."));
    parser.addHelpOption();
    parser.addOptions({listenOption, tlsOption, certificateOption, keyOption, publicHostOption, probePortOption,
                       dataOption, forgetOption, logOption, relayKbpsOption, pageOption, punchDelayOption,
                       trustedProxyOption, threadsOption});
}

// A whole number from `lowest` to `highest`; nothing for any other text.
std::optional<qint64> numberIn(const QString& text, qint64 lowest, qint64 highest)
{
    // numberIn("8080", 0, 65535) gives 8080, while "65536", "-1" and "abc" give nothing.
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok && value >= lowest && value <= highest ? std::optional<qint64>(value) : std::nullopt;
}

// Stops at the first text that is not an address and port, with a message that names the option
// and the text. No texts give an empty list.
std::variant<QList<ListenAddress>, QString> listeners(const QStringList& texts, const QString& option)
{
    QList<ListenAddress> addresses;
    for (const QString& text : texts) {
        const auto address = ListenAddress::parse(text);
        if (!address)
            return QStringLiteral("--%1 %2: expected an IP address and a port, such as 127.0.0.1:8765 or [::1]:8765")
                .arg(option, text);
        addresses << *address;
    }
    return addresses;
}

// Checks the listeners and the files that go with them.
std::optional<QString> listenError(const ServerOptions& options)
{
    // Each plain listener is checked: a single address off loopback refuses the whole command
    // line.
    for (const ListenAddress& plain : options.plain) {
        if (!plain.address.isLoopback())
            return QStringLiteral("--listen %1: plain WebSocket is served on loopback addresses only (127.0.0.0/8, "
                                  "::1), where nothing crosses the network; use --listen-tls with --cert and --key, or "
                                  "a TLS reverse proxy in front of a loopback listener")
                .arg(plain.text());
    }
    const bool files = !options.certificateFile.isEmpty() || !options.keyFile.isEmpty();
    // --listen-tls with only one of the files fails here. Either file without --listen-tls fails
    // on the next test.
    if (!options.tls.isEmpty() && (options.certificateFile.isEmpty() || options.keyFile.isEmpty()))
        return QStringLiteral("--listen-tls needs --cert and --key");
    if (options.tls.isEmpty() && files)
        return QStringLiteral("--cert and --key go with --listen-tls");
    return std::nullopt;
}

// Where the bindings are kept, and for how long unused.
std::optional<QString> readBindingOptions(const QCommandLineParser& parser, ServerOptions& options)
{
    // An explicit --data "" is refused, so the command line never leaves the bindings in memory
    // only.
    options.dataFile = parser.isSet(dataOption) ? parser.value(dataOption) : ServerOptions::defaultDataFile();
    if (options.dataFile.isEmpty())
        return QStringLiteral("--data: expected a file; the bindings are always kept");
    if (parser.isSet(forgetOption)) {
        const auto days = numberIn(parser.value(forgetOption), 1, 36'500);
        if (!days)
            return QStringLiteral("--forget-after-days: expected a number of days from 1 to 36500");
        // The largest value, 36500 days, is about 3.2e12 ms, well within the range of the
        // milliseconds count.
        options.times.bindingUnused = std::chrono::days(*days);
    }
    return std::nullopt;
}

} // namespace

QString ListenAddress::text() const
{
    // IPv6 is bracketed so that the port stays apart: ::1 with 8765 gives "[::1]:8765".
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
        ? QStringLiteral("[%1]").arg(address.toString())
        : address.toString();
    return host + QLatin1Char(':') + QString::number(port);
}

std::optional<ListenAddress> ListenAddress::parse(const QString& text)
{
    const auto written = net::splitHostPort(text);
    // When splitHostPort fails, the address stays null, so the test below returns before it reads
    // written.
    const QHostAddress address = written ? net::addressFromText(written->host) : QHostAddress();
    if (address.isNull() || !written->port)
        return std::nullopt;
    return ListenAddress{address, *written->port};
}

ListenAddress ServerOptions::defaultListen()
{
    return ListenAddress{QHostAddress(QHostAddress::LocalHost), 8765};
}

QString ServerOptions::defaultPageFolder()
{
    // The folder comes from a build definition.
    return QStringLiteral(RYN_BROWSER_VIEWER_DIR);
}

QString ServerOptions::defaultDataFile()
{
    // Folders::stateHome() supplies the base, so the result is never empty and passes the check in
    // readBindingOptions.
    return Folders::stateHome() + QStringLiteral("/ryn-pairing-server/bindings.db");
}

std::variant<ServerOptions, QString> parseServerOptions(const QStringList& arguments)
{
    QCommandLineParser parser;
    describe(parser);
    // The arguments start with the program's name, which the parser skips.
    if (!parser.parse(arguments))
        return parser.errorText();
    if (!parser.positionalArguments().isEmpty())
        return QStringLiteral("unexpected argument: ") + parser.positionalArguments().first();

    ServerOptions options;
    auto plain = listeners(parser.values(listenOption), QStringLiteral("listen"));
    if (const auto* error = std::get_if<QString>(&plain))
        return *error;
    auto tls = listeners(parser.values(tlsOption), QStringLiteral("listen-tls"));
    if (const auto* error = std::get_if<QString>(&tls))
        return *error;
    options.plain = std::get<QList<ListenAddress>>(plain);
    options.tls = std::get<QList<ListenAddress>>(tls);
    // The default listener applies only when neither kind was given, so --listen-tls alone runs
    // with no plain listener.
    if (options.plain.isEmpty() && options.tls.isEmpty())
        options.plain << ServerOptions::defaultListen();
    // Empty when the option is not given, which listenError treats as absent.
    options.certificateFile = parser.value(certificateOption);
    options.keyFile = parser.value(keyOption);
    if (const auto error = listenError(options))
        return *error;

    options.publicHost = parser.value(publicHostOption);
    if (const auto error = readBindingOptions(parser, options))
        return *error;
    options.logFile = parser.value(logOption);
    // A --page given explicitly as empty disables the page, because loadPage() skips an empty
    // folder. Leaving the option out uses the build's folder.
    options.pageFolder = parser.isSet(pageOption) ? parser.value(pageOption) : ServerOptions::defaultPageFolder();
    if (parser.isSet(probePortOption)) {
        const auto port = numberIn(parser.value(probePortOption), 0, 65535);
        if (!port)
            return QStringLiteral("--probe-port: expected a port from 0 to 65535");
        // The range check above makes the narrowing to quint16 exact.
        options.probePort = quint16(*port);
    }
    if (parser.isSet(relayKbpsOption)) {
        const auto kbps = numberIn(parser.value(relayKbpsOption), 0, 10'000'000);
        if (!kbps)
            return QStringLiteral("--relay-kbps: expected a number of kbit/s, 0 for no ceiling");
        options.relayKbps = int(*kbps);
    }
    // Each repeated --trusted-proxy must be a bare IP address. The first bad one refuses the whole
    // command line.
    for (const QString& text : parser.values(trustedProxyOption)) {
        const QHostAddress proxy = net::addressFromText(text);
        if (proxy.isNull())
            return QStringLiteral("--trusted-proxy %1: expected an IP address, such as 127.0.0.1 or ::1").arg(text);
        options.trustedProxies << proxy;
    }
    if (parser.isSet(threadsOption)) {
        // An explicit 0 is refused, so "a few" threads come only from leaving the option out.
        const auto threads = numberIn(parser.value(threadsOption), 1, 64);
        if (!threads)
            return QStringLiteral("--threads: expected a number from 1 to 64");
        options.ioThreads = int(*threads);
    }
    if (parser.isSet(punchDelayOption)) {
        const auto delay = numberIn(parser.value(punchDelayOption), 0, 60'000);
        if (!delay)
            return QStringLiteral("--punch-delay-ms: expected milliseconds from 0 to 60000");
        // 0 is allowed: the punch is set with no lead at all.
        options.punchDelay = std::chrono::milliseconds(*delay);
    }
    return options;
}

// Builds a fresh parser with the same options, only to render its help.
QString serverUsage()
{
    QCommandLineParser parser;
    describe(parser);
    return parser.helpText();
}

} // namespace ryn::pairing_server
