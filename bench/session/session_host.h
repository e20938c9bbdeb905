#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace ryn::bench {

// The host half of a session on its own: the stream server with real X11 capture of one display
// and the services a host offers (addHostServices), its identity in the data folder XDG_DATA_HOME names, serving until SIGINT or SIGTERM. Once it
// listens it prints one line, "serving port=<port> id=<machine ID> passcode=<passcode>", for the
// viewer that is to call it.
struct HostOptions {
    quint16 port = 5910;
    // The X display to capture; empty for $DISPLAY.
    QByteArray display;
};

// Runs in the calling process, which must have a QCoreApplication; the process's exit code.
int runHost(const HostOptions& options);

} // namespace ryn::bench
