#pragma once

#include "pairing/testing/joined_link.h"
#include "platform/net/testing/network_namespaces.h"

#include <QCoreApplication>
#include <QTest>

#include <glib.h>

namespace ryn::test {

// The WebRTC tests send real packets, but only inside two network namespaces of their own joined
// by a veth pair: the test program enters side A before GStreamer starts any thread (threads take
// the namespace of the thread that starts them), and peers run in A or B. Null when namespaces
// cannot be made here; the tests that need them then skip.
inline NamespacePair*& rtcNamespaces()
{
    static NamespacePair* pair = nullptr;
    return pair;
}

inline QString noNamespaces()
{
    return QStringLiteral("network namespaces cannot be made here (needs root and iproute2)");
}

// A test program's main: makes the namespaces, enters side A and runs `test`.
inline int runInNamespaces(QObject& test, int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    NamespacePair pair(QStringLiteral("rtc"));
    if (pair.create() && pair.routeIntoTheVeth() && pair.join(NamespacePair::Side::a))
        rtcNamespaces() = &pair;
    const int failed = QTest::qExec(&test, argc, argv);
    rtcNamespaces() = nullptr;
    // OpenSSL (GStreamer's DTLS) frees a thread's state as the thread ends, unless it ends after
    // OpenSSL's own clean-up at exit: the last teardowns finish and GLib's idle pool threads end
    // before the program does.
    layerThreadCaughtUp();
    g_thread_pool_stop_unused_threads();
    return failed;
}

} // namespace ryn::test
