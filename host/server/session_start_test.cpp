#include "host/server/session_start.h"

#include "host/capture/screen_capture.h"
#include "host/server/testing/picture_reader.h"
#include "host/server/testing/captured_desktop.h"
#include "host/server/testing/server_fixture.h"
#include "platform/codec/testing/colour_samples.h"
#include "platform/x11/test_window.h"
#include "platform/x11/xvfb_session.h"
#include "protocol/session/control_payloads.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <thread>

using namespace ryn;
using test::PictureReader;
using test::ServerFixture;
using test::TestViewer;
using testing::ColourSamples;

namespace {

constexpr int waitMs = 20000;
const QSize screenSize(640, 480);
constexpr quint32 teal = 0x20a0a0;

// One window over the whole screen, one colour all over: the picture the viewers must see.
class Backdrop {
public:
    explicit Backdrop(XDisplay& display) : display_(display), window_(display, TestWindow::spec(QRect(QPoint(0, 0), screenSize))) {}
    bool show(quint32 colour)
    {
        if (!window_.show())
            return false;
        XSetWindowBackground(display_.raw(), window_.id(), colour);
        XClearWindow(display_.raw(), window_.id());
        // The pointer goes to a corner, away from the points the test looks at.
        XTestFakeMotionEvent(display_.raw(), -1, screenSize.width() - 1, screenSize.height() - 1, CurrentTime);
        XSync(display_.raw(), False);
        return true;
    }

private:
    XDisplay& display_;
    TestWindow window_;
};

bool shows(const DecodedPicture& picture, quint32 rgb)
{
    for (const QPoint at : {QPoint(20, 20), QPoint(picture.width / 2, picture.height / 2), QPoint(picture.width / 3, picture.height - 30)}) {
        const ColourSamples got = ColourSamples::at(picture, at);
        if (!got.near(ColourSamples::ofRgb(rgb), 10)) {
            qWarning() << "at" << at << got.toString() << "wanted" << ColourSamples::ofRgb(rgb).toString();
            return false;
        }
    }
    return true;
}

// A viewer that proved the passcode over TCP, and what it decodes.
struct Watcher {
    std::unique_ptr<TestViewer> viewer;
    std::unique_ptr<PictureReader> pictures;

    Watcher(ServerFixture& f) : viewer(TestViewer::overTcp(f.port()))
    {
        pictures = std::make_unique<PictureReader>(viewer->frames);
        viewer->prove(f.passcode(), ServerFixture::machineID);
    }
    // Waits for a picture of that width showing that colour.
    bool sees(int width, quint32 colour)
    {
        return QTest::qWaitFor([&] {
            pictures->read();
            const auto& last = pictures->last();
            return last && last->width == width && shows(*last, colour);
        }, waitMs);
    }
    QJsonObject hello() const
    {
        const auto frame = viewer->frames->first(StreamMessage::hello);
        return frame ? QJsonDocument::fromJson(frame->payload).object() : QJsonObject();
    }
};

// A capture start that sets the pipeline up at once, on two displays, and leaves it without a
// stream: every arrival and every display chosen starts it again.
class InstantStart final : public CaptureSource {
public:
    void startCapture(CapturePipeline& pipeline, std::optional<quint32> displayID, const ScreenEncoderConfig& config) override
    {
        pipeline.setConfig(config);
        pipeline.setDisplays({1, 2}, displayID == 2u ? 1 : 0);
        pipeline.setSource(QSizeF(screenSize), screenSize, false);
        ++starts;
    }
    std::optional<QRect> windowFrame(quint32) override { return std::nullopt; }

    std::atomic<int> starts = 0;
};

// A service as the adaptation is one: it reaches the server's encoder, and at the controlling
// viewer's word, a width in pixels in place of a link profile, it makes a resolution step as the
// adaptation makes one: capture at the new width, then describe it and send a key frame.
class WidthSteps final : public SessionService {
public:
    explicit WidthSteps(SessionHost& host) : host_(host) {}

    ScreenEncoder& encoder() { return host_.encoder(); }

    QList<StreamMessage::Type> messageTypes() const override { return {StreamMessage::linkProfile}; }
    void handleMessage(StreamMessage::Type, const QByteArray& payload, const net::SessionConnection::Ptr&) override
    {
        ScreenEncoderConfig narrower = host_.desiredConfig();
        narrower.width = payload.toLongLong();
        host_.setDesiredConfig(narrower);
        host_.encoder().rebuildCapture(std::nullopt, narrower, QStringLiteral("test"), [this](bool) {
            host_.queue().async([this] {
                host_.sendHello();
                host_.encoder().requestKeyFrame();
            });
        });
    }

private:
    SessionHost& host_;
};

std::shared_ptr<WidthSteps> widthStepsOf(StreamServer& server)
{
    auto steps = std::make_shared<WidthSteps>(server);
    server.queue().sync([&] { server.addService(steps); });
    return steps;
}

} // namespace

class SessionStartTest : public QObject {
    Q_OBJECT

    test::CapturedDesktop desktop_;

private slots:
    void initTestCase()
    {
        QVERIFY(desktop_.start(screenSize));
    }
    void cleanupTestCase()
    {
        desktop_.stop();
    }

    // The right passcode: the sealed `hello` describing the screen, the parameter sets before the
    // first frame, and frames that decode to what the screen shows.
    void viewerSeesTheScreen()
    {
        Backdrop backdrop(desktop_.xvfb().display());
        QVERIFY(backdrop.show(teal));
        ServerFixture f({}, &desktop_.capture());
        Watcher watcher(f);
        QTRY_VERIFY_WITH_TIMEOUT(watcher.viewer->frames->first(StreamMessage::hello).has_value(), waitMs);
        QVERIFY(watcher.viewer->frames->first(StreamMessage::hello)->sealed);
        const QJsonObject hello = watcher.hello();
        QCOMPARE(hello.value("w").toInt(), screenSize.width());
        QCOMPARE(hello.value("h").toInt(), screenSize.height());
        QCOMPARE(hello.value("fps").toInt(), 30);
        QCOMPARE(hello.value("displays").toInt(), 1);
        QCOMPARE(hello.value("current").toInt(), 0);
        QCOMPARE(hello.value("app").toString(), QString());
        QVERIFY(hello.contains("mac") && hello.contains("lan") && hello.contains("wakeEvery"));

        QVERIFY(watcher.sees(screenSize.width(), teal));
        qsizetype parameters = -1, frame = -1;
        const auto frames = watcher.viewer->frames->frames();
        for (qsizetype i = 0; i < frames.size(); ++i) {
            if (frames[i].type == StreamMessage::parameters && parameters < 0)
                parameters = i;
            if (frames[i].type == StreamMessage::frame && frame < 0)
                frame = i;
        }
        QVERIFY(parameters >= 0 && parameters < frame);
        QCOMPARE(watcher.viewer->frames->faults(), 0);
    }

    // A server stopped while a viewer's arrival waits for its link profile builds no capture.
    void stopDuringTheArrival()
    {
        Backdrop backdrop(desktop_.xvfb().display());
        QVERIFY(backdrop.show(teal));
        ServerFixture f({}, &desktop_.capture());
        Watcher watcher(f);
        QTRY_VERIFY(!f.server.clientDescription().isEmpty());
        f.server.stop();
        QTest::qWait(800);
        QVERIFY(!test::ServerProbe(f.server).capturing());
        QVERIFY(!watcher.viewer->frames->first(StreamMessage::hello));
    }

    // With two viewers allowed, both decode the picture, also after the capture changed width:
    // the new parameter sets and `hello` reach every viewer, not only the newest.
    void twoViewersAcrossAWidthChange()
    {
        Backdrop backdrop(desktop_.xvfb().display());
        QVERIFY(backdrop.show(teal));
        ServerFixture f({}, &desktop_.capture());
        f.server.setPairing({.tranNguoiXem = [] { return 2; }});
        widthStepsOf(f.server);
        Watcher first(f);
        QVERIFY(first.sees(screenSize.width(), teal));
        Watcher second(f);
        QVERIFY(second.sees(screenSize.width(), teal));
        QCOMPARE(test::ServerProbe(f.server).viewerCount(), 2);

        // A resolution step at the word of the viewer that controls, the newest: capture at a new
        // width, then describe it.
        second.viewer->sendSealed(StreamMessage::linkProfile, "320");
        QVERIFY(second.sees(320, teal));
        QVERIFY(first.sees(320, teal));
        int hellos = 0;
        for (const auto& frame : first.viewer->frames->frames())
            hellos += frame.type == StreamMessage::hello ? 1 : 0;
        QVERIFY(hellos >= 2);
        QCOMPARE(first.viewer->frames->faults(), 0);
        QCOMPARE(second.viewer->frames->faults(), 0);
    }

    // Thousands of capture rebuilds, each followed by a step on the server queue as the services'
    // are, from another thread while viewer after viewer arrives (each arrival rebuilding too) and
    // asks for the other display: every rebuild and its follow-up runs, every viewer is greeted,
    // and the sanitizers report nothing.
    void rebuildsBesideArrivingViewers()
    {
        constexpr int rebuilds = 4000;
        constexpr int arrivals = 24;
        InstantStart capture;
        // Viewers that send no link profile are greeted soon.
        StreamServer::Timing timing;
        timing.sessionStart.profileWait = std::chrono::milliseconds(5);
        ServerFixture f(timing, &capture);
        ScreenEncoder& encoder = widthStepsOf(f.server)->encoder();
        std::atomic<int> queued = 0;
        std::atomic<int> followed = 0;
        std::atomic<bool> arrived = false;
        // Until every viewer has arrived, and at least `rebuilds` times.
        std::thread rebuilder([&] {
            ScreenEncoderConfig config;
            for (int i = 0; !arrived || i < rebuilds; ++i) {
                const auto followUp = [&f, &followed](bool) { f.server.queue().async([&followed] { ++followed; }); };
                config.fps = 20 + i % 10;
                ++queued;
                if (i % 3 == 0)
                    encoder.retune([config] { return config; }, QStringLiteral("stress"), ScreenEncoder::RetuneTiming::now,
                                   followUp);
                else
                    encoder.rebuildCapture(std::nullopt, config, QStringLiteral("stress"), followUp);
                if (i % 64 == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        std::vector<ServerFixture::Relayed> viewers;
        for (int i = 0; i < arrivals; ++i) {
            viewers.push_back(f.relayed(QStringLiteral("viewer")));
            TestViewer& viewer = *viewers.back().viewer;
            QVERIFY(viewer.prove(f.passcode(), ServerFixture::machineID));
            QVERIFY(QTest::qWaitFor([&viewer] { return viewer.frames->first(StreamMessage::hello).has_value(); }, waitMs));
            viewer.sendSealed(StreamMessage::selectDisplay, control::SelectDisplay{quint8(1 - i % 2)}.encode());
        }
        arrived = true;
        rebuilder.join();
        QTRY_COMPARE_WITH_TIMEOUT(followed.load(), queued.load(), waitMs);
        QVERIFY(queued.load() >= rebuilds);
        QVERIFY(capture.starts.load() >= arrivals);
    }
};

QTEST_GUILESS_MAIN(SessionStartTest)
#include "session_start_test.moc"
