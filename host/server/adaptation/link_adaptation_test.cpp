#include "host/server/adaptation/link_adaptation.h"

#include "host/capture/screen_capture.h"
#include "host/capture/x11_capture_platform.h"
#include "host/server/adaptation/bitrate_rules.h"
#include "host/server/testing/server_fixture.h"
#include "host/server/testing/stats_viewer.h"
#include "platform/net/testing/network_namespaces.h"
#include "protocol/udp/datagram_pipe.h"
#include "protocol/udp/loopback_bridge.h"
#include "protocol/udp/testing/pipe_pair.h"
#include "platform/x11/scrolling_page.h"
#include "platform/x11/xvfb_session.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <X11/Xlib.h>

#include <cmath>
#include <deque>
#include <optional>

using namespace ryn;
using test::NamespacePair;
using test::ServerFixture;
using test::StatsViewer;
using test::TestViewer;

namespace {

constexpr int waitMs = 45000;
const QSize screenSize(1920, 1080);

QString log()
{
    return test::TemporaryStreamLog::contents();
}

// The page scrolls 30 times a second on the test's thread while the test waits.
class Reader {
public:
    explicit Reader(XDisplay& display, QRect area = QRect(QPoint(0, 0), screenSize)) : page_(display, area)
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] { page_.step(++steps_ & 0xffff); });
        timer_.start(33);
    }
    bool isShown() const { return page_.isShown(); }

private:
    ScrollingPage page_;
    QTimer timer_;
    int steps_ = 0;
};

// A person typing on a white page, a character every `interval` on the test's thread while the
// test waits: each a small dark block at the next place of a line, as a terminal or editor draws it.
class Typist {
public:
    Typist(XDisplay& display, std::chrono::milliseconds interval)
        : display_(display)
        , window_(display, TestWindow::spec(QRect(QPoint(0, 0), screenSize)))
    {
        Display* x = display_.raw();
        XSetWindowBackground(x, window_.id(), 0xffffff);
        gc_ = XCreateGC(x, window_.id(), 0, nullptr);
        XSetForeground(x, gc_, 0x202020);
        shown_ = window_.show();
        XClearWindow(x, window_.id());
        XSync(x, False);
        QObject::connect(&timer_, &QTimer::timeout, [this] { type(); });
        timer_.start(interval);
    }
    ~Typist() { XFreeGC(display_.raw(), gc_); }

    bool isShown() const { return shown_; }

private:
    static constexpr int columns = 100;

    void type()
    {
        const int column = typed_ % columns;
        const int line = typed_ / columns % 40;
        XFillRectangle(display_.raw(), window_.id(), gc_, 40 + column * 9, 60 + line * 18, 7, 12);
        XSync(display_.raw(), False);
        ++typed_;
    }

    XDisplay& display_;
    TestWindow window_;
    GC gc_ = nullptr;
    QTimer timer_;
    int typed_ = 0;
    bool shown_ = false;
};

// A direct session's run on a clock of the test's own, a quarter of a second at each of the
// adaptation's ticks: the host's screen in turn 5 s moving, 4 s still and 5 s changing 15 times a
// second; its encoder handing the send path frames that spend the link's rate (30 a second while
// the screen moves, 15 while it changes, none while it is still); and a path that delivers each
// frame a millisecond after it was handed over, except during a spike, when it carries 300 kbit/s
// and its round trips wait 344 ms, and a frame in 19 is lost as it comes. The viewer reports every
// half second what arrived, as a viewer does.
class PathRun {
public:
    // The clock's reading as the run starts.
    static constexpr double start = 1000;
    static constexpr double tickSeconds = 0.25;
    static constexpr double spikeRate = 300000;
    static constexpr double cleanRate = 1e9;

    struct Spike {
        double from = 0;
        double until = 0;
    };
    // The link's rate after each tick, seconds from the run's start beside it.
    struct Rates {
        QList<double> at;
        QList<qint64> linkBitsPerSecond;
    };

    PathRun(ServerFixture& f, const Spike& spike) : f_(f), spike_(spike) {}
    ~PathRun()
    {
        if (viewer_)
            viewer_->setObserver({});
    }

    // What the adaptation is given: the clock and the screen of this run.
    LinkAdaptation::Seam seam()
    {
        return {.dirtyFraction = [this] { return moving(clock_) ? 1.0 : 0.0; },
                .clock = [this] { return clock_.load(); }};
    }

    // Runs `seconds` of the session with the viewer reporting; false when a report never reached
    // the host.
    bool run(TestViewer& viewer, LinkAdaptation& adaptation, double seconds, Rates& rates)
    {
        const SoLieuMayKhach& figures = f_.server.guestSession().soLieuKhach();
        viewer_ = viewer.frames;
        viewer_->setObserver([this](const test::FrameCollector::Received& received) {
            if (received.type == StreamMessage::frame)
                ++received_;
        });
        const double begin = clock_;
        for (int tick = 1; tick * tickSeconds <= seconds; ++tick) {
            const double now = begin + tick * tickSeconds;
            handOver(now);
            // The loopback carries the frames at once, as this machine's side of the path does:
            // the host's own queue is empty at every tick.
            if (!QTest::qWaitFor([&] { return received_ == handed_; }, waitMs))
                return false;
            clock_ = now;
            if (tick % 2 == 0) {
                viewer.sendSealed(StreamMessage::clientStats, report(now).encode());
                if (!QTest::qWaitFor([&] { return figures.nhanLuc() == std::optional(now); }, waitMs))
                    return false;
            }
            f_.server.queue().sync([&] { adaptation.adaptationTick(); });
            rates.at.append(now - start);
            rates.linkBitsPerSecond.append(f_.server.guestSession().linkBitsPerSecond());
        }
        return true;
    }

private:
    struct Frame {
        qint64 pts = 0;
        double arrives = 0;
    };

    static double phase(double now) { return std::fmod(now - start, 14.0); }
    static bool moving(double now) { return phase(now) < 5.0; }
    bool spiking(double now) const { return now - start >= spike_.from && now - start < spike_.until; }
    int framesPerSecond(double now) const
    {
        const double at = phase(now);
        return at < 5.0 ? 30 : at < 9.0 ? 0 : 15;
    }

    // The frames the encoder makes in the quarter of a second up to `now`, each handed to the send
    // path and timed through the path.
    void handOver(double now)
    {
        const int fps = framesPerSecond(now);
        if (fps == 0)
            return;
        const qint64 bytes = f_.server.guestSession().linkBitsPerSecond() / 8 / fps;
        const int count = int(tickSeconds * fps);
        for (int i = 1; i <= count; ++i) {
            const double at = now - tickSeconds + i * tickSeconds / count;
            const qint64 pts = qRound64(at * 1e6);
            // The viewer takes the pictures from the first key frame on.
            test::ServerProbe(f_.server).forwardVideoFrame(QByteArray(int(bytes), 'v'), pts, handed_ == 0);
            ++handed_;
            pathFree_ = std::max(pathFree_, at) + double(bytes) * 8 / (spiking(at) ? spikeRate : cleanRate);
            sent_.push_back({pts, pathFree_ + 0.001});
        }
    }

    ClientStatsReport report(double now)
    {
        ClientStatsReport report;
        const bool spike = spiking(now);
        report.rtt = spike ? 344 : 1 + (++reports_ % 5);
        report.jitter = 2;
        qint64 arrived = 0;
        while (!sent_.empty() && sent_.front().arrives <= now) {
            newest_ = sent_.front().pts;
            sent_.pop_front();
            ++arrived;
        }
        report.pts = quint64(newest_);
        report.fps = double(arrived) * 2;
        // The spike's first report lost a frame; the queue stands on after it.
        const bool losing = spike && !std::exchange(lost_, true);
        report.nhan = losing ? 18 : arrived;
        report.mat = losing ? 1 : 0;
        report.loss = *report.nhan + *report.mat > 0 ? double(*report.mat) / double(*report.nhan + *report.mat) : 0;
        return report;
    }

    ServerFixture& f_;
    const Spike spike_;
    std::atomic<double> clock_ = start;
    double pathFree_ = start;
    std::deque<Frame> sent_;
    qint64 newest_ = 0;
    int reports_ = 0;
    bool lost_ = false;
    std::shared_ptr<test::FrameCollector> viewer_;
    int handed_ = 0;
    std::atomic<int> received_ = 0;
};

int helloWidth(const QByteArray& hello)
{
    return QJsonDocument::fromJson(hello).object().value("w").toInt();
}

// The adaptation added to a started server; on the server queue, where services are read.
std::shared_ptr<LinkAdaptation> adaptationOf(StreamServer& server, LinkAdaptation::Times times = {},
                                             LinkAdaptation::Seam seam = {})
{
    auto adaptation = std::make_shared<LinkAdaptation>(server, nullptr, times, seam);
    server.queue().sync([&] { server.addService(adaptation); });
    return adaptation;
}

template <typename F>
auto onServer(StreamServer& server, F read)
{
    return server.queue().sync(read);
}

} // namespace

class LinkAdaptationTest : public QObject {
    Q_OBJECT

    test::ServerTestEnvironment environment_;
    std::unique_ptr<XvfbSession> xvfb_;
    std::unique_ptr<ScreenCapture> capture_;

private slots:
    void initTestCase()
    {
        QVERIFY(environment_.start());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(environment_.filePath(QStringLiteral("config"))));
        xvfb_ = std::make_unique<XvfbSession>();
        QVERIFY(xvfb_->start(screenSize));
        capture_ = std::make_unique<ScreenCapture>(std::make_unique<X11CapturePlatform>());
    }
    // What the host logged, when a test failed.
    void cleanup()
    {
        if (QTest::currentTestFailed())
            qWarning().noquote() << log();
    }
    void cleanupTestCase()
    {
        capture_.reset();
        xvfb_.reset();
    }

    // A new guest is steered by its own figures: nothing of the previous guest's round trip, jitter
    // and loss is left, and its first picture is timed and logged again.
    void secondGuestStartsFromCleanFigures()
    {
        ServerFixture f;
        QVERIFY(f.started);
        adaptationOf(f.server);
        const SoLieuMayKhach& figures = f.server.guestSession().soLieuKhach();
        {
            const auto first = TestViewer::overTcp(f.port());
            QVERIFY(first->prove(f.passcode(), ServerFixture::machineID));
            QVERIFY(QTest::qWaitFor([&] { return first->frames->first(StreamMessage::hello).has_value(); }, waitMs));
            first->sendSealed(StreamMessage::linkProfile, R"({"mode": "saver", "fec": true, "viewWidth": 800})");
            QVERIFY(QTest::qWaitFor([&] {
                return onServer(f.server, [&] { return f.server.guestSession().linkProfile().fec; });
            }, waitMs));
            first->sendSealed(StreamMessage::clientStats, R"({"rtt":200,"jitter":30,"loss":0.2,"fps":30,"dau":450})");
            QVERIFY(QTest::qWaitFor([&] { return figures.rttMoiNhat() == 200.0; }, waitMs));
            QVERIFY(log().contains(QString::fromUtf8("máy khách thấy hình sau 450 ms kể từ lúc bắt tay xong")));
            // Its first picture is timed once.
            first->sendSealed(StreamMessage::clientStats, R"({"rtt":210,"dau":500})");
            QVERIFY(QTest::qWaitFor([&] { return figures.rttMoiNhat() == 210.0; }, waitMs));
            QVERIFY(!log().contains(QString::fromUtf8("máy khách thấy hình sau 500 ms")));
        }
        const auto second = TestViewer::overTcp(f.port());
        QVERIFY(second->prove(f.passcode(), ServerFixture::machineID));
        QVERIFY(QTest::qWaitFor([&] { return second->frames->first(StreamMessage::hello).has_value(); }, waitMs));
        QCOMPARE(figures.rttMoiNhat(), std::nullopt);
        QCOMPARE(figures.jitterMs(), 0.0);
        QCOMPARE(figures.lossMoiNhat(), std::nullopt);
        // Nor is it steered by the previous guest's profile until its own arrives.
        QVERIFY(onServer(f.server, [&] { return f.server.guestSession().linkProfile() == LinkProfile {}; }));

        // Its own first picture is timed afresh.
        second->sendSealed(StreamMessage::clientStats, R"({"rtt":20,"dau":300})");
        QVERIFY(QTest::qWaitFor([&] { return log().contains(QString::fromUtf8("máy khách thấy hình sau 300 ms")); }, waitMs));
        QCOMPARE(figures.rttMoiNhat(), std::optional(20.0));
    }

    // Every start tells the encoder the start rate under the still screen's ceiling before any tick
    // has run: a guest's, once its capture is built, and a viewer's added to the running capture,
    // whatever rate the link had reached.
    void everyStartBeginsAtTheStartRate()
    {
        StreamServer::Timing timing;
        timing.adaptTick = std::chrono::hours(1);
        ServerFixture f(timing, capture_.get());
        QVERIFY(f.started);
        StreamServerPairing pairing;
        pairing.tranNguoiXem = [] { return 2; };
        f.server.setPairing(std::move(pairing));
        LinkAdaptation::Times times;
        times.ceiling.quietAfterSeconds = 0;
        constexpr double stillFraction = 0.001;
        adaptationOf(f.server, times, {.dirtyFraction = [] { return stillFraction; }, .everySessionRelayed = true});
        const qint64 ceiling = EncoderRate::defaultBitsPerSecond;
        const qint64 stillCap = BitrateCeiling::quietScreenCap(ceiling, stillFraction);
        const auto rateIsTheStart = [&] {
            const EncoderRate rate = test::ServerProbe(f.server).encoderConfig().rate;
            if (rate == EncoderRate {stillCap, std::min(LinkAdaptation::startRate, ceiling)})
                return true;
            qWarning("the encoder runs at %lld bit/s, the link at %lld", rate.frameBitsPerSecond, rate.linkBitsPerSecond);
            return false;
        };

        const auto guest = TestViewer::overTcp(f.port());
        QVERIFY(f.admit(*guest, waitMs));
        QVERIFY(rateIsTheStart());

        // The relay's ceiling lowers the link's rate; lifted, it leaves the rate where it was.
        f.server.setTranRelay(1000000);
        QVERIFY(QTest::qWaitFor([&] { return f.server.guestSession().linkBitsPerSecond() == 1000000; }, waitMs));
        f.server.setTranRelay(0);
        const auto viewer = TestViewer::overTcp(f.port());
        QVERIFY(f.admit(*viewer, waitMs));
        QVERIFY(log().contains(QString::fromUtf8("thêm người xem")));
        QVERIFY(rateIsTheStart());
    }

    void aViewerSendingItsProfileStartsAtTheStartRate_data()
    {
        QTest::addColumn<bool>("relayed");
        QTest::addColumn<qint64>("ceiling");
        QTest::newRow("relayed") << true << QualityPreset::of(QualityPreset::Kind::balanced).config.rate.linkBitsPerSecond;
        QTest::newRow("direct") << false << LinkProfilePlan::directCeiling;
    }

    // A viewer that sends its link profile right after its proof, as every viewer does: the capture
    // built for it opens its encoder at the start rate within the path's ceiling, held under the
    // still screen's, never at the preset's, and runs on at it until the tick moves it.
    void aViewerSendingItsProfileStartsAtTheStartRate()
    {
        QFETCH(bool, relayed);
        QFETCH(qint64, ceiling);
        StreamServer::Timing timing;
        timing.adaptTick = std::chrono::hours(1);
        // However late the profile comes on a busy machine, the arrival waits for it.
        timing.sessionStart.profileWaits = waitMs / int(timing.sessionStart.profileWait.count());
        ServerFixture f(timing, capture_.get());
        QVERIFY(f.started);
        LinkAdaptation::Times times;
        times.ceiling.quietAfterSeconds = 0;
        constexpr double stillFraction = 0.001;
        adaptationOf(f.server, times, {.dirtyFraction = [] { return stillFraction; }});
        const EncoderRate start {BitrateCeiling::quietScreenCap(ceiling, stillFraction),
                                 std::min(LinkAdaptation::startRate, ceiling)};
        QVERIFY(start.frameBitsPerSecond < start.linkBitsPerSecond);

        ServerFixture::Relayed relay;
        std::unique_ptr<TestViewer> direct;
        if (relayed)
            relay = f.relayed(QStringLiteral("987654321"));
        else
            direct = TestViewer::overTcp(f.port());
        TestViewer* viewer = relayed ? relay.viewer.get() : direct.get();
        QVERIFY(viewer);
        const qsizetype logged = log().size();
        QVERIFY(viewer->prove(f.passcode(), ServerFixture::machineID));
        viewer->sendSealed(StreamMessage::linkProfile, R"({"mode": "auto", "viewWidth": 1920})");
        QVERIFY(QTest::qWaitFor([&] { return viewer->frames->first(StreamMessage::hello).has_value(); }, waitMs));

        const QRegularExpression opened(QString::fromUtf8("bộ mã hoá: [^\\n]* · (\\d+) kbit/s \\(đường (\\d+) kbit/s\\)"));
        const QRegularExpressionMatch first = opened.match(log().mid(logged));
        QVERIFY(first.hasMatch());
        QCOMPARE(first.captured(1).toLongLong(), start.frameBitsPerSecond / 1000);
        QCOMPARE(first.captured(2).toLongLong(), start.linkBitsPerSecond / 1000);
        QCOMPARE(test::ServerProbe(f.server).encoderConfig().rate, start);
    }

    // A minute of typing at five characters a second, the adaptation's times shortened tenfold, to a
    // viewer on a Wi-Fi's jitter that reports the five keys alone: the host builds no new encoder and
    // keeps the full width, however still the screen is between characters; the link's rate stays in
    // the full width's row, under the highest ceiling.
    void typingRebuildsNothing()
    {
        Typist typist(xvfb_->display(), std::chrono::milliseconds(200));
        QVERIFY(typist.isShown());
        ServerFixture f({}, capture_.get());
        QVERIFY(f.started);
        LinkAdaptation::Times times;
        times.ceiling.quietAfterSeconds = 0.4;
        times.tick.resolution = ResolutionStepTimes {0.25, 2.0, 0.6};
        times.tick.sendingWindowSeconds = 0.4;
        times.tick.headroomGrowthSeconds = 3.0;
        times.steadiness = SteadinessWatchTimes {0.5, 3.0};
        times.profile.viewerWidthSpacingSeconds = 1.5;
        adaptationOf(f.server, times);

        StatsViewer viewer(QStringLiteral("127.0.0.1"), f.port());
        QVERIFY(viewer.prove(f.passcode(), ServerFixture::machineID));
        viewer.sendLinkProfile(QJsonObject {{"mode", "auto"}, {"viewWidth", 1920}, {"fec", true}, {"squeeze", true}});
        viewer.reportJitter(35);
        viewer.startReporting();
        // Its jitter alone does not hold the link to the lower ceiling: once its round trips show the
        // path clear, the preset is applied again with the highest.
        QVERIFY(QTest::qWaitFor([&] { return f.server.guestSession().bitrateCap() == 12000000; }, waitMs));
        QVERIFY(log().contains(QString::fromUtf8(" ms → rảnh) — áp lại mức chất lượng")));
        QCOMPARE(test::ServerProbe(f.server).encoderConfig().fps, qint64(30));
        QVERIFY(QTest::qWaitFor([&] { return viewer.seen().keyPictures.contains(screenSize); }, waitMs));

        const qsizetype logged = log().size();
        const StatsViewer::Seen before = viewer.seen();
        QTest::qWait(6000);
        const QString during = log().mid(logged);
        const StatsViewer::Seen after = viewer.seen();
        QVERIFY2(!during.contains(QString::fromUtf8("bộ mã hoá: ")), qPrintable(during));
        QVERIFY2(!during.contains(QString::fromUtf8("phân giải: ")), qPrintable(during));
        QVERIFY2(!during.contains(QString::fromUtf8("điều tiết")), qPrintable(during));
        QCOMPARE(after.hellos.size(), before.hellos.size());
        QVERIFY(after.pictures > before.pictures + 20);
        for (const QSize& key : after.keyPictures.mid(before.keyPictures.size()))
            QCOMPARE(key, screenSize);
        QCOMPARE(test::ServerProbe(f.server).encoderConfig().width, qint64(screenSize.width()));
        QVERIFY(onServer(f.server, [&] { return f.server.guestSession().linkBitsPerSecond(); }) >= 2500000);
    }

    // After a spike of delay and loss, a clean path brings the rate back whatever the screen does.
    // Where the path held the moving pictures back, the rate falls as far as it delivered, and
    // leaves that within seconds once the path is clean; where the screen went still as the spike
    // came, what little the path delivered tells nothing of it, and the rate stays above the floor.
    void aCleanPathBringsTheRateBack_data()
    {
        QTest::addColumn<double>("spikeFrom");
        QTest::addColumn<double>("spikeUntil");
        QTest::addColumn<bool>("heldBack");
        QTest::newRow("the path holds the moving pictures back") << 2.0 << 7.0 << true;
        QTest::newRow("the screen goes still as the spike comes") << 5.0 << 8.0 << false;
    }
    void aCleanPathBringsTheRateBack()
    {
        QFETCH(double, spikeFrom);
        QFETCH(double, spikeUntil);
        QFETCH(bool, heldBack);
        StreamServer::Timing timing;
        timing.adaptTick = std::chrono::hours(1);
        ServerFixture f(timing);
        QVERIFY(f.started);
        PathRun run(f, {spikeFrom, spikeUntil});
        const auto adaptation = adaptationOf(f.server, {}, run.seam());
        const auto viewer = TestViewer::overTcp(f.port());
        QVERIFY(f.admit(*viewer, waitMs));
        viewer->sendSealed(StreamMessage::linkProfile, R"({"mode": "auto"})");
        QVERIFY(QTest::qWaitFor([&] { return f.server.guestSession().bitrateCap() == LinkProfilePlan::directCeiling; }, waitMs));

        PathRun::Rates rates;
        QVERIFY(run.run(*viewer, *adaptation, 90, rates));
        // Its steady jitter has earned the link the highest ceiling.
        const qint64 floor = BitrateCeiling::rateFloor(f.server.guestSession().bitrateCap());
        QCOMPARE(floor, BitrateCeiling::highestFloor);
        qint64 lowest = std::numeric_limits<qint64>::max();
        std::optional<double> left;
        std::optional<double> atTheFloor;
        for (qsizetype i = 0; i < rates.at.size(); ++i) {
            const double at = rates.at.at(i);
            const qint64 rate = rates.linkBitsPerSecond.at(i);
            if (at >= spikeFrom && at <= spikeUntil)
                lowest = std::min(lowest, rate);
            if (at > spikeUntil && !left && rate > lowest)
                left = at - spikeUntil;
            if (at > spikeUntil && !atTheFloor && rate >= floor)
                atTheFloor = at - spikeUntil;
        }
        const qint64 last = rates.linkBitsPerSecond.last();
        qInfo("after the spike the rate fell to %lld kbit/s; on the clean path it left that after %.2f s, reached "
              "the floor (%lld kbit/s) after %.2f s, and %lld kbit/s by the end (%.0f s later)",
              lowest / 1000, left.value_or(-1), floor / 1000, atTheFloor.value_or(-1), last / 1000,
              rates.at.last() - spikeUntil);
        if (heldBack)
            QCOMPARE(lowest, BitrateRules::lowestBitrate);
        else
            QVERIFY2(lowest >= floor, qPrintable(QString::number(lowest)));
        QVERIFY(left && *left <= 2.0);
        QVERIFY(atTheFloor && *atTheFloor <= 8.0);
        QVERIFY2(last >= LinkAdaptation::startRate, qPrintable(QString::number(last)));
    }

    // A ceiling the pairing server sets for relayed sessions lowers the rate at once; a higher one
    // changes nothing until the tick raises the rate.
    void relayCeilingLowersTheRateAtOnce()
    {
        ServerFixture f;
        QVERIFY(f.started);
        adaptationOf(f.server);
        ServerFixture::Relayed relayed = f.relayed(QStringLiteral("987654321"));
        QVERIFY(relayed.viewer && relayed.viewer->prove(f.passcode(), ServerFixture::machineID));
        QVERIFY(QTest::qWaitFor([&] { return relayed.viewer->frames->first(StreamMessage::hello).has_value(); }, waitMs));
        const PhienKhach& phien = f.server.guestSession();
        f.server.setTranRelay(1000000);
        QVERIFY(QTest::qWaitFor([&] { return phien.linkBitsPerSecond() == 1000000; }, waitMs));
        QVERIFY(log().contains(QRegularExpression(QString::fromUtf8("hạ tốc độ theo hạn mức máy chủ: \\d+ → 1000 kbps"))));
        f.server.setTranRelay(5000000);
        QTest::qWait(100);
        QCOMPARE(onServer(f.server, [&] { return phien.linkBitsPerSecond(); }), qint64(1000000));
    }

    // A viewer that falls silent loses its session at the next 2-second check once its silence is
    // long enough; the host waits for the next viewer.
    void silentViewerLosesTheSession()
    {
        ServerFixture f;
        QVERIFY(f.started);
        LinkAdaptation::Times times;
        times.tick.silenceSeconds = 0.5;
        adaptationOf(f.server, times);
        const auto viewer = TestViewer::overTcp(f.port());
        QVERIFY(viewer->prove(f.passcode(), ServerFixture::machineID));
        QVERIFY(QTest::qWaitFor([&] { return viewer->frames->first(StreamMessage::hello).has_value(); }, waitMs));
        QVERIFY(viewer->waitClosed(waitMs));
        QVERIFY(log().contains(QString::fromUtf8("khách im quá 0.5 giây → ngưng chụp, về trạng thái chờ")));
        QVERIFY(QTest::qWaitFor([&] { return !test::ServerProbe(f.server).guest() && !test::ServerProbe(f.server).authorized(); }, waitMs));
        QVERIFY(f.server.clientDescription().isEmpty());
    }

    // Over a link held to 2 Mbit/s the rate settles under the limit and the capture narrows, each
    // change with a new description and a key frame the viewer decodes; the picture keeps coming.
    // Once the limit is lifted the rate and the width come back.
    void followsALimitedLink()
    {
        NamespacePair link(QStringLiteral("adapt"));
        if (!link.create())
            QSKIP("network namespaces cannot be made here (needs root and iproute2)");
        constexpr qint64 limit = 2000000;
        QVERIFY(link.limitRate(NamespacePair::Side::a, limit));

        Reader reader(xvfb_->display());
        QVERIFY(reader.isShown());
        ServerFixture f({}, capture_.get());
        QVERIFY(f.started);
        // The listener opens again inside the host's namespace.
        f.server.stop();
        QVERIFY(f.server.queue().sync([&] { return link.join(NamespacePair::Side::a); }));
        f.server.start();
        QVERIFY(QTest::qWaitFor([&] { return f.server.listeningPort() != 0; }, waitMs));
        LinkAdaptation::Times times;
        // Shortened as the other steps are: a widening the limit undid while the machine was slow
        // must not hold back the widening after the lift past the wait.
        times.tick.resolution = ResolutionStepTimes {0.5, 3.0, 1.0, 6.0};
        // So is the hold below what the limited link carried, and the growth of the allowance
        // after it, which finds the lifted link.
        times.tick.queueMark = QueueMarkTimes {2.0, 8.0, 1.0};
        adaptationOf(f.server, times);

        const qsizetype logged = log().size();
        StatsViewer viewer(link.addressA, f.server.listeningPort(), [&] { return link.join(NamespacePair::Side::b); });
        QVERIFY(viewer.isConnected());
        QVERIFY(viewer.prove(f.passcode(), ServerFixture::machineID));
        viewer.sendLinkProfile(QJsonObject {});
        viewer.startReporting();

        const PhienKhach& phien = f.server.guestSession();
        const auto narrowed = [&] {
            const StatsViewer::Seen seen = viewer.seen();
            return !seen.keyPictures.isEmpty() && !seen.hellos.isEmpty()
                   && seen.keyPictures.last().width() < screenSize.width()
                   && helloWidth(seen.hellos.last()) == seen.keyPictures.last().width();
        };
        QVERIFY(QTest::qWaitFor(narrowed, waitMs));
        QVERIFY(QTest::qWaitFor([&] { return phien.linkBitsPerSecond() <= limit; }, waitMs));
        // The narrower capture's encoder opened at the adapted rate, not the start rate the first
        // one opened at: its key frame is sized for this link. The width steps as the rate falls
        // past the ladder's row, which may be before it is under the limit.
        static const QRegularExpression opening(QString::fromUtf8("bộ mã hoá: [^\\n]* (\\d+)x\\d+ · (\\d+) kbit/s"));
        std::optional<qint64> startKbps;
        int narrowOpens = 0;
        for (auto opened = opening.globalMatch(log().mid(logged)); opened.hasNext();) {
            const QRegularExpressionMatch match = opened.next();
            const qint64 kbps = match.captured(2).toLongLong();
            if (!startKbps)
                startKbps = kbps;
            if (match.captured(1).toInt() >= screenSize.width())
                continue;
            ++narrowOpens;
            QVERIFY2(kbps < *startKbps, qPrintable(match.captured(0)));
        }
        QVERIFY(narrowOpens > 0);
        // The picture keeps coming.
        const int shown = viewer.seen().pictures;
        QVERIFY(QTest::qWaitFor([&] { return viewer.seen().pictures > shown + 10; }, waitMs));

        QVERIFY(link.liftLimit(NamespacePair::Side::a));
        const auto widened = [&] {
            const StatsViewer::Seen seen = viewer.seen();
            return !seen.keyPictures.isEmpty() && !seen.hellos.isEmpty()
                   && seen.keyPictures.last().width() == screenSize.width()
                   && helloWidth(seen.hellos.last()) == screenSize.width();
        };
        QVERIFY(QTest::qWaitFor(widened, waitMs));
        QVERIFY(log().contains(QString::fromUtf8("phân giải: 1920 → ")));
    }

    // A new choice of quality is applied at once, on a still screen too, and the link is tried
    // again for it: on a relayed session held to 2 Mbit/s, Data saver's 1280 px become Best
    // quality's 1920 px, the rate starts afresh within the relay's ceiling, and nothing is held.
    // Once the screen moves the link narrows the capture below the choice, and the host says so:
    // in the picture's description and on its own card.
    void aQualityChoiceIsAppliedAtOnceAndTheLinkSaysWhatItHolds()
    {
        ServerFixture f({}, capture_.get());
        QVERIFY(f.started);
        LinkAdaptation::Times times;
        times.tick.resolution = ResolutionStepTimes {0.5, 3.0, 1.0};
        adaptationOf(f.server, times, {.everySessionRelayed = true});
        f.server.setTranRelay(2000000);
        StatsViewer viewer(QStringLiteral("127.0.0.1"), f.port());
        QVERIFY(viewer.prove(f.passcode(), ServerFixture::machineID));
        viewer.startReporting();
        const QSize saver(1280, 720);
        viewer.sendLinkProfile(QJsonObject {{"mode", "saver"}});
        QVERIFY(QTest::qWaitFor([&] { return viewer.seen().keyPictures.contains(saver); }, waitMs));
        const auto lastHello = [&] {
            const QList<QByteArray> hellos = viewer.seen().hellos;
            return hellos.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(hellos.last()).object();
        };
        QVERIFY(!lastHello().value("heldByLink").toBool());

        const StatsViewer::Seen before = viewer.seen();
        QElapsedTimer chosen;
        chosen.start();
        viewer.sendLinkProfile(QJsonObject {{"mode", "high"}});
        QVERIFY(QTest::qWaitFor([&] { return viewer.seen().keyPictures.mid(before.keyPictures.size()).contains(screenSize); },
                                waitMs));
        qInfo("Best quality's picture %lld ms after the choice", qint64(chosen.elapsed()));
        QCOMPARE(lastHello().value("w").toInt(), screenSize.width());
        QVERIFY(!lastHello().value("heldByLink").toBool());
        QVERIFY(log().contains(QString::fromUtf8("hạ tốc độ theo hạn mức máy chủ: 4000 → 2000 kbps")));
        QCOMPARE(onServer(f.server, [&] { return f.server.guestSession().linkBitsPerSecond(); }), qint64(2000000));

        Reader reader(xvfb_->display());
        QVERIFY(reader.isShown());
        QVERIFY(QTest::qWaitFor([&] { return lastHello().value("heldByLink").toBool(); }, waitMs));
        QCOMPARE(lastHello().value("w").toInt(), saver.width());
        L10n::shared().setLang(L10n::Lang::en);
        const bool carded = QTest::qWaitFor(
            [&] {
                return f.server.guestSession().sentPicture() == QString::fromUtf8("1280×720 · held by the link");
            },
            waitMs);
        QVERIFY2(carded, qPrintable(f.server.guestSession().sentPicture()));
    }

    // A profile that changes the running capture rebuilds it, and the viewer gets a new description
    // and a key frame it decodes. Of two profiles in quick succession the later wins, also when it
    // comes while the capture is being rebuilt for the first.
    void profileRebuildsTheRunningCapture()
    {
        Reader reader(xvfb_->display());
        QVERIFY(reader.isShown());
        ServerFixture f({}, capture_.get());
        QVERIFY(f.started);
        adaptationOf(f.server);
        StatsViewer viewer(QStringLiteral("127.0.0.1"), f.port());
        QVERIFY(viewer.prove(f.passcode(), ServerFixture::machineID));
        viewer.sendLinkProfile(QJsonObject {});
        QVERIFY(QTest::qWaitFor([&] { return viewer.seen().keyPictures.contains(screenSize); }, waitMs));

        const StatsViewer::Seen before = viewer.seen();
        viewer.sendLinkProfile(QJsonObject {{"mode", "saver"}});
        viewer.sendLinkProfile(QJsonObject {{"mode", "saver"}, {"localCursor", true}});
        const QSize mobile(1280, 720);
        QVERIFY(QTest::qWaitFor([&] {
            const StatsViewer::Seen seen = viewer.seen();
            return seen.keyPictures.mid(before.keyPictures.size()).contains(mobile)
                   && std::any_of(seen.hellos.begin() + before.hellos.size(), seen.hellos.end(),
                                  [&](const QByteArray& hello) { return helloWidth(hello) == mobile.width(); });
        }, waitMs));
        QVERIFY(QTest::qWaitFor([&] { return !test::ServerProbe(f.server).encoderConfig().embedCursor; }, waitMs));
        const ScreenEncoderConfig running = test::ServerProbe(f.server).encoderConfig();
        QCOMPARE(running.width, qint64(1280));
        QCOMPARE(running.fps, qint64(15));
        QVERIFY(running.grayscale);
        QVERIFY(log().contains(QString::fromUtf8("mã hoá: H.264 · di động · trắng đen")));
        QVERIFY(log().contains(QString::fromUtf8("con trỏ=máy khách tự vẽ")));
    }

    // Viewers one after another over a steady direct link, which earns 60 fps: each later one is
    // judged afresh, starting at the capture's usual rate until its own reports show the link
    // steady, as the first did; and on a still screen the host sends no more than the idle rate.
    void laterViewersStartAfreshAndAStillScreenKeepsTheIdleRate()
    {
        ServerFixture f({}, capture_.get());
        QVERIFY(f.started);
        LinkAdaptation::Times times;
        times.steadiness = SteadinessWatchTimes {1.0, 2.0};
        adaptationOf(f.server, times);
        const auto fps = [&] { return test::ServerProbe(f.server).encoderConfig().fps; };
        for (int visit = 1; visit <= 2; ++visit) {
            StatsViewer viewer(QStringLiteral("127.0.0.1"), f.port());
            QVERIFY(viewer.prove(f.passcode(), ServerFixture::machineID));
            viewer.reportJitter(2);
            viewer.sendLinkProfile(QJsonObject {{"mode", "auto"}});
            QVERIFY2(QTest::qWaitFor([&] { return viewer.seen().keyPictures.contains(screenSize); }, waitMs),
                     qPrintable(QStringLiteral("viewer %1: no whole picture").arg(visit)));
            QCOMPARE(fps(), qint64(30));
            viewer.startReporting();
            {
                // The raised rate waits for the screen's next change.
                Reader reader(xvfb_->display());
                QVERIFY(reader.isShown());
                QVERIFY2(QTest::qWaitFor([&] { return fps() == 60; }, waitMs),
                         qPrintable(QStringLiteral("viewer %1: capture still at %2 fps").arg(visit).arg(fps())));
            }
            // A caret's worth of change 200 times a second: the screen a person calls still.
            Typist caret(xvfb_->display(), std::chrono::milliseconds(5));
            QVERIFY(caret.isShown());
            QTest::qWait(1500);
            const qint64 sentBefore = f.server.guestSession().framesSent();
            QElapsedTimer window;
            window.start();
            QTest::qWait(2000);
            const double seconds = double(window.elapsed()) / 1000.0;
            const double sent = double(f.server.guestSession().framesSent() - sentBefore) / seconds;
            const qint64 idle = test::ServerProbe(f.server).encoderConfig().idleFps;
            qInfo("viewer %d: %.1f pictures/s sent on a still screen at %lld fps", visit, sent, qlonglong(fps()));
            // The count of sent ones reaches the main thread a little late on a busy machine.
            QVERIFY2(sent <= double(idle) + 2.0 / seconds,
                     qPrintable(QStringLiteral("viewer %1: %2 pictures/s on a still screen, idle rate %3")
                                    .arg(visit)
                                    .arg(sent)
                                    .arg(idle)));
        }
    }

    // A session over the direct pipe through a lossy relay: while many video frames are lost on
    // the way (all their packets, repairs too) parity goes on; once frames stop being lost it goes
    // off again. The pipe's pacing follows the rate.
    void parityFollowsTheViewersLoss()
    {
        // The relay's thread and the server's callbacks use these for as long as they live.
        std::atomic<bool> losing = true;
        QList<bool> parity;
        QMutex parityLock;
        std::atomic<qint64> paced = 0;
        test::PipePair pair(7);
        QVERIFY(pair.isValid());
        const std::shared_ptr<DirectPipe> host = pair.b();
        const std::shared_ptr<DirectPipe> viewerEnd = pair.a();
        // Unacknowledged messages (video frames) lose every packet but their first, repairs too,
        // when their number is a multiple of 4, so that the viewer's pipe gives them up; a few
        // milliseconds of delay each way.
        test::LossyRelay::Impairment impairment;
        impairment.delay = std::chrono::milliseconds(5);
        test::LossyRelay::Impairment lossy = impairment;
        lossy.dropIf = [&losing](QByteArrayView datagram) {
            const auto decoded = DatagramPipe::Header::decode(datagram);
            if (!losing || !decoded)
                return false;
            const DatagramPipe::Header& header = decoded->first;
            return header.total > 0 && !header.needsAck && header.messageID % 4 == 0
                   && (header.isFec || header.index > 0);
        };
        pair.relay().setImpairment(test::LossyRelay::Direction::bToA, lossy);
        pair.relay().setImpairment(test::LossyRelay::Direction::aToB, impairment);

        // A quarter of the screen moves: enough frames large enough to lose.
        Reader reader(xvfb_->display(), QRect(0, 0, 960, 540));
        QVERIFY(reader.isShown());
        ServerFixture f({}, capture_.get());
        QVERIFY(f.started);
        StreamServerPairing pairing;
        pairing.capNhatChanLe = [&, host](bool on) {
            host->setDungChanLe(on);
            QMutexLocker lock(&parityLock);
            parity.append(on);
        };
        pairing.capNhatPacing = [&, host](qint64 bitsPerSecond) {
            host->setTocDoMucTieu(int(std::min<qint64>(bitsPerSecond, std::numeric_limits<int>::max())));
            paced = bitsPerSecond;
        };
        pairing.sucKhoeOngThang = [host] { return std::optional(host->readHealth()); };
        f.server.setPairing(std::move(pairing));
        f.server.setDirectPeer(QStringLiteral("987654321"));
        adaptationOf(f.server);

        auto box = std::make_shared<RelayBox>();
        const quint16 port = f.port();
        host->setOnMessage([weak = std::weak_ptr<DirectPipe>(host), box, port](const QByteArray& message) {
            if (const auto pipe = weak.lock())
                DirectPipe::relayToLocalPort(message, box, port, *pipe, [] {});
        });
        const auto listener = DirectPipe::openLocalListener(*viewerEnd, pair.queueA(), [] {});
        QVERIFY(listener);
        StatsViewer viewer(QStringLiteral("127.0.0.1"), listener->port());
        viewerEnd->setOnFrameLoss([&viewer](int frames) { viewer.addLost(frames); });
        const auto unhook = qScopeGuard([&] { viewerEnd->setOnFrameLoss({}); });
        QVERIFY(viewer.prove(f.passcode(), ServerFixture::machineID));
        viewer.sendLinkProfile(QJsonObject {{"fec", true}});
        viewer.startReporting();

        const auto parityIs = [&](bool on) {
            QMutexLocker lock(&parityLock);
            return !parity.isEmpty() && parity.last() == on;
        };
        QVERIFY(QTest::qWaitFor([&] { return parityIs(true); }, waitMs));
        QVERIFY(log().contains(QString::fromUtf8("gói chẵn-lẻ: BẬT (mất ")));
        losing = false;
        QVERIFY(QTest::qWaitFor([&] { return parityIs(false); }, waitMs));
        QVERIFY(log().contains(QString::fromUtf8("gói chẵn-lẻ: tắt (mất 0.00%)")));
        QVERIFY(paced > 0);
    }
};

QTEST_GUILESS_MAIN(LinkAdaptationTest)
#include "link_adaptation_test.moc"
