#include "pairing/webrtc_link.h"

#include "pairing/testing/joined_link.h"
#include "pairing/testing/rtc_test_main.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <glib.h>

#include <latch>
#include <optional>
#include <thread>

using namespace ryn;
using test::JoinedLink;
using test::LinkRouter;
using test::RtcPeerProcess;

namespace {

constexpr int openMs = 60000;
constexpr int settleMs = 30000;

// The names of this process's threads; one that ended while they were read is left out.
QStringList threadNames()
{
    QStringList names;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm("/proc/self/task/" + task + "/comm");
        if (comm.open(QIODevice::ReadOnly))
            names.append(QString::fromUtf8(comm.readAll()).trimmed());
    }
    names.sort();
    return names;
}


// Waits until `link` is gone: its teardown, which holds it, is done.
bool gone(std::weak_ptr<RTCLink> link)
{
    return QTest::qWaitFor([&] { return link.expired(); }, settleMs);
}

} // namespace

class WebrtcLinkTeardownTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        if (!test::rtcNamespaces())
            QSKIP(qPrintable(test::noNamespaces()));
        if (const auto why = RtcPeerProcess::unavailable(RtcPeerProcess::Kind::aiortc))
            QSKIP(qPrintable(*why));
    }

    // The server may close a link from inside its callbacks while another of its threads closes
    // it too: both return, the link closes once, and the browser learns of it.
    void closeFromInsideOnDataWhileAnotherThreadCloses()
    {
        RtcPeerProcess peer(RtcPeerProcess::Kind::aiortc);
        QVERIFY(peer.start());
        LinkRouter router(peer);
        std::weak_ptr<RTCLink> weak;
        {
            JoinedLink joined(peer);
            QVERIFY(joined.link);
            router.add(0, joined.link);
            weak = joined.link;
            QVERIFY(joined.open(peer, 0, openMs));

            std::atomic<int> closedInside{0};
            RTCLink::Callbacks callbacks = test::LinkRecorder::callbacks(joined.recorder);
            callbacks.onData = [weak, &closedInside](const QByteArray&) {
                const auto link = weak.lock();
                if (!link || closedInside.fetch_add(1) > 0)
                    return;
                std::latch both(2);
                std::thread other([&] {
                    both.arrive_and_wait();
                    link->close();
                });
                both.arrive_and_wait();
                link->close();
                other.join();
            };
            joined.link->setCallbacks(callbacks);
            QVERIFY(joined.link->send("echo me"));
            QTRY_VERIFY_WITH_TIMEOUT(closedInside.load() > 0 && joined.recorder->seen().closed == 1, openMs);
            QTRY_COMPARE_WITH_TIMEOUT(peer.count("closing"), 1, openMs);
            QCOMPARE(joined.recorder->seen().closed, 1);
        }
        QVERIFY(gone(weak));
    }

    // Links opened and closed one after another leave nothing behind: each peer connection is
    // torn down and no thread stays (each webrtcbin's ICE agent has a thread of its own, which
    // ends only when the agent is finalised).
    void fiftyLinksOpenAndClose()
    {
        RtcPeerProcess peer(RtcPeerProcess::Kind::aiortc);
        QVERIFY(peer.start());
        LinkRouter router(peer);
        // What went wrong with link `number`, or nothing when it opened, closed and was let go.
        const auto openAndClose = [&](int number) -> std::optional<QString> {
            QElapsedTimer took;
            took.start();
            const auto failed = [&](const char* what) {
                return QStringLiteral("link %1: %2 (after %3 ms)").arg(number).arg(QLatin1StringView(what)).arg(took.elapsed());
            };
            JoinedLink joined(peer, number);
            if (!joined.link)
                return failed("no link was made");
            router.add(number, joined.link);
            if (!joined.open(peer, number, openMs))
                return failed(joined.recorder->seen().opened == 1 ? "the peer never saw the channel open"
                                                                  : "the link never saw the channel open");
            joined.link->close();
            std::weak_ptr<RTCLink> weak = joined.link;
            joined.link.reset();
            if (!gone(weak))
                return failed("its teardown never let it go");
            if (!QTest::qWaitFor([&] { return peer.count("closing", number) == 1; }, openMs))
                return failed("the peer never saw the channel closing");
            return std::nullopt;
        };
        // The first link starts what lives as long as the process: GStreamer's clock, the rtc
        // layer's thread. GLib ends idle pool threads after a while, here after 0.1 s.
        g_thread_pool_set_max_idle_time(100);
        if (const auto failure = openAndClose(0))
            QFAIL(qPrintable(*failure));
        const QStringList threadsBefore = threadNames();

        for (int number = 1; number <= 50; ++number)
            if (const auto failure = openAndClose(number))
                QFAIL(qPrintable(*failure));

        QVERIFY(test::layerThreadCaughtUp());
        QVERIFY2(QTest::qWaitFor([&] { return threadNames().size() <= threadsBefore.size(); }, settleMs),
                 qPrintable(threadsBefore.join(u',') + QStringLiteral(" before, now ") + threadNames().join(u',')));
    }
};

int main(int argc, char** argv)
{
    WebrtcLinkTeardownTest test;
    return test::runInNamespaces(test, argc, argv);
}

#include "webrtc_link_teardown_test.moc"
