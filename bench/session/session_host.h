#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>

namespace ryn {
class PairingLink;
class StreamServer;
} // namespace ryn

namespace ryn::bench {

// The host half of a session on its own: the stream server with real X11 capture of one display
// and the services a host offers (addHostServices), its identity in the data folder XDG_DATA_HOME
// names, serving until SIGINT or SIGTERM; with a pairing host, also registered there through the
// application's own pairing link and relay wiring, so that viewers reach it by its ID. Once it
// listens (and, with a pairing host, is registered) it prints one line, "serving port=<port>
// id=<machine ID> passcode=<passcode>", for the viewer that is to call it.
struct HostOptions {
    quint16 port = 5910;
    // The X display to capture; empty for $DISPLAY.
    QByteArray display;
    // The pairing server's host text; empty for none.
    QString pairingHost;
    // For tests: a PEM file of certificate authorities this process trusts besides the system's.
    QString trustedCA;
    // For measurements: a file that gets one line for every video frame sent, "<pts> <media time
    // the encoder handed it over> <media time it was handed to the connection>"; empty for none.
    QString sentStamps;
    // For measurements: a file that gets one line for every picture the capture hands over,
    // "<pts, when it was begun> <media time it was handed over>"; empty for none.
    QString capturedStamps;
    // For measurements: the session's rate is held to this many kbit/s, as a relay's ceiling holds
    // a relayed session; 0 for none.
    qint64 ceilingKbps = 0;
};

// The application's pairing link to `pairingHost`, wired to the server as the application wires
// it (relayed sessions, the direct path, browser viewers' WebRTC links); not started. `owner` keeps
// the wiring's callbacks alive.
std::unique_ptr<PairingLink> pairWithServer(StreamServer& server, const QString& pairingHost,
                                            const std::shared_ptr<const void>& owner);

// Runs in the calling process, which must have a QCoreApplication; the process's exit code.
int runHost(const HostOptions& options);

} // namespace ryn::bench
