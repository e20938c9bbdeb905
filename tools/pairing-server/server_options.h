#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <variant>

namespace ryn::pairing_server {

// An address and port the server listens on; port 0 lets the system choose.
struct ListenAddress {
    QHostAddress address;
    quint16 port = 0;

    // "127.0.0.1:8765", "[::1]:8765".
    QString text() const;
    // Nothing unless the text is an IP address (IPv6 in brackets) as net::addressFromText reads
    // it, ":" and a port 0-65535.
    static std::optional<ListenAddress> parse(const QString& text);
};

// How long things may last.
struct PairingTimes {
    // A connection must open its WebSocket within this of its TCP accept (handshakes included),
    // then name its kind by its first message within this of that.
    std::chrono::milliseconds firstMessage{10000};
    // A host's control connection that says nothing for this long is closed.
    std::chrono::milliseconds hostSilence{90000};
    // A waiting viewer hears why the host cannot answer this often.
    std::chrono::milliseconds waitingEvery{25000};
    // A session's pipe not joined by both sides within this expires.
    std::chrono::milliseconds pipeStale{30000};
    // After the server's close frame, how long a client has to answer it before it is cut off.
    std::chrono::milliseconds closeLinger{5000};
    // What the server sends that a client does not take for this long ends the connection: a
    // client that does not read, or a pipe that makes no progress.
    std::chrono::milliseconds sendStall{30000};
    // How often the log sums up the refused and ended connections it did not log one by one.
    std::chrono::milliseconds refusalSummaryEvery{60000};
    // With no file descriptor left, how long the listeners wait before they accept again.
    std::chrono::milliseconds descriptorsPause{500};
    // A binding whose key is not seen for this long (no registration, no ping) is forgotten, and
    // its ID is free again.
    std::chrono::milliseconds bindingUnused{std::chrono::days(180)};
    // When a key was seen is written again only once it is older than this: a host that comes
    // back sooner writes nothing.
    std::chrono::milliseconds bindingSeenStep{std::chrono::days(1)};
};

// What the server holds at most for anyone, so that no peer can make it grow without bound.
struct PairingLimits {
    // Largest message before a connection is a joined pipe.
    qint64 message = 64 * 1024;
    // A pipe's first side's messages waiting for the second, and the largest it may send until
    // then: a session's greeting, not its stream.
    qint64 pipeBuffer = 64 * 1024;
    // Bytes waiting to be written to one side of a pipe beyond which the other side is not read.
    qint64 pipeBacklog = 4 * 1024 * 1024;
    // Bytes the relay holds across the server: what pipes' sides are reading, what they read and
    // is on its way, what waits for a second side. Nothing is read past it, and a sixteenth of it
    // is kept for senders that hold little.
    qint64 relayTotal = 256 * 1024 * 1024;
    // The most of it that what the sides from one address (its /64 for IPv6) send into pipes
    // holds, host sides included however many IDs they registered; and the most that waits to be
    // written to the sides of one address.
    qint64 relayPerAddress = 32 * 1024 * 1024;
    // Bytes waiting to be written to a connection that is no pipe's side, beyond which it is
    // ended: a client that does not read.
    qint64 unsent = 1024 * 1024;
    // Open connections from one address.
    int connectionsPerAddress = 64;
    // Joined session pipes of one registered host: these count against its ID, not its address.
    int pipesPerHost = 64;
    // Calls and waits of one address: a burst, then one per interval.
    int callBurst = 20;
    std::chrono::milliseconds callEvery{3000};
    // Host registrations of one address.
    int helloBurst = 60;
    std::chrono::milliseconds helloEvery{1000};
    // Probe and STUN replies to one address.
    int probeBurst = 20;
    std::chrono::milliseconds probeEvery{100};
    // Addresses each rate table follows at once; a newcomer beyond is refused until room is made.
    int trackedAddresses = 65536;
    // Quality reports kept for inspection.
    int reportsKept = 200;
};

struct ServerOptions {
    // Plain WebSocket listeners: loopback addresses only (a reverse proxy or this machine).
    QList<ListenAddress> plain;
    // TLS listeners, with one certificate chain and key in PEM.
    QList<ListenAddress> tls;
    QString certificateFile;
    QString keyFile;
    // The name clients reach the probe port by, given in "stun"; by default the first listener's
    // address unless that is a wildcard, and no "stun" without either.
    QString publicHost;
    quint16 probePort = 5922;
    // The binding store (SQLite) that keeps which key each ID belongs to; in memory only when
    // empty. The program's default is defaultDataFile().
    QString dataFile;
    // The log file; the program log's place when empty.
    QString logFile;
    // The ceiling offered to hosts for relayed sessions (kbit/s); none when 0.
    int relayKbps = 0;
    // The folder of the browser viewer page served at "/" beside the WebSockets; no page when empty.
    QString pageFolder;
    // How far ahead of a call its hole punch is set.
    std::chrono::milliseconds punchDelay{800};
    // Addresses of proxies in front of the server whose connections name the client they carry,
    // by a PROXY protocol header (version 1 or 2) or X-Forwarded-For; every per-address limit and
    // the caller's name go by that client. Anyone else's such header is not read.
    QList<QHostAddress> trustedProxies;
    // Threads that carry the connections; 0 for a few, by the machine's cores.
    int ioThreads = 0;
    PairingTimes times;
    PairingLimits limits;

    // The default listener: this machine's own pairing host.
    static ListenAddress defaultListen();
    // The page's folder in the source tree the program was built from.
    static QString defaultPageFolder();
    // $XDG_STATE_HOME/ryn-pairing-server/bindings.db (~/.local/state when the variable is unset).
    static QString defaultDataFile();
};

// The program's command line, its name first: options, or the message that says what is wrong with
// it. A plain listener off loopback is refused: registrations and signatures would cross the
// network in clear text.
std::variant<ServerOptions, QString> parseServerOptions(const QStringList& arguments);
QString serverUsage();

} // namespace ryn::pairing_server
