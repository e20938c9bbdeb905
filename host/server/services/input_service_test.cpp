#include "host/server/services/input_service.h"

#include "host/capture/screen_capture.h"
#include "host/server/services/application_service.h"
#include "host/server/testing/admitted_viewer.h"
#include "host/server/testing/captured_desktop.h"
#include "platform/x11/quyen_he_thong.h"
#include "platform/x11/recording_window.h"
#include "platform/x11/xvfb_session.h"
#include "protocol/session/control_payloads.h"
#include "protocol/session/input_batch.h"
#include "protocol/session/input_payloads.h"
#include "protocol/store/l10n.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cmath>
#include <limits>

using namespace ryn;
using test::ServerFixture;
using test::TestViewer;

namespace {

using Kind = RecordingWindow::Event::Kind;
using Events = RecordingWindow::Events;

constexpr int waitMs = 20000;
const QSize screenSize(1280, 800);
constexpr QRect windowGeometry(100, 100, 400, 300);
constexpr unsigned leftButton = 1;
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

QByteArray bytes(std::initializer_list<quint8> values)
{
    QByteArray out;
    for (const quint8 value : values)
        out.append(char(value));
    return out;
}

StreamMessage::Frame key(quint16 code, bool down)
{
    return frameOf(input::KeyEvent{code, down});
}

StreamMessage::Frame move(float x, float y)
{
    return frameOf(input::MouseMove{x, y});
}

StreamMessage::Frame leftButtonTo(bool down)
{
    return frameOf(input::MouseButton{input::MouseButton::Button::left, down});
}

StreamMessage::Frame modifierKeys(quint8 bits)
{
    return frameOf(input::Modifiers{bits});
}

StreamMessage::Frame scroll(float dx, float dy, std::optional<quint8> phase = std::nullopt)
{
    return frameOf(input::Scroll{dx, dy, phase});
}

std::vector<Kind> kindsOf(const Events& events)
{
    std::vector<Kind> kinds;
    for (const auto& event : events)
        kinds.push_back(event.kind);
    return kinds;
}

std::vector<XKeySym> keySymsOf(const Events& events, Kind kind)
{
    return RecordingWindow::keySymsOf(events, kind);
}

} // namespace

class InputServiceTest : public QObject {
    Q_OBJECT

    test::CapturedDesktop desktop_;
    std::unique_ptr<ServerFixture> host_;
    std::unique_ptr<TestViewer> viewer_;
    std::unique_ptr<RecordingWindow> window_;

    // The person captures the test's window alone, or the whole display again: true once the
    // hello that follows says so.
    bool captureWindowAlone(bool alone)
    {
        const QString app = alone ? QStringLiteral("TestApp") : QString();
        viewer_->sendSealed(StreamMessage::appCommand,
                            control::AppCommand{alone ? QStringLiteral("capture") : QStringLiteral("captureAll"), app}.encode());
        return QTest::qWaitFor([&] {
            const auto frames = viewer_->frames->frames();
            const auto hello = std::find_if(frames.rbegin(), frames.rend(), [](const auto& frame) { return frame.type == StreamMessage::hello; });
            return hello != frames.rend() && QJsonDocument::fromJson(hello->payload).object().value("app").toString() == app;
        }, 20000);
    }

    static QPoint inWindow(QPoint screen) { return screen - windowGeometry.topLeft(); }

    void send(const StreamMessage::Frame& message) { viewer_->sendSealed(message.type, message.payload); }
    void sendBatch(const QList<StreamMessage::Frame>& items)
    {
        viewer_->sendSealed(StreamMessage::inputBatch, *packInputBatch(items));
    }

    // Puts the pointer at a known place of the window and forgets what the window saw.
    bool settleAt(float x, float y, QPoint expected)
    {
        send(move(x, y));
        const bool arrived = window_->waitFor([&](const Events& events) {
            return !events.empty() && events.back().kind == Kind::motion && events.back().position == inWindow(expected);
        });
        window_->clear();
        return arrived;
    }

    std::vector<unsigned> keysDown() { return RecordingWindow::keysDown(desktop_.xvfb().display()); }

    bool capsLockOn()
    {
        XkbStateRec state{};
        XkbGetState(desktop_.xvfb().display().raw(), XkbUseCoreKbd, &state);
        return state.locked_mods & LockMask;
    }

    // The host's server with its input service and real capture, and a viewer it admitted.
    void startHost()
    {
        host_ = std::make_unique<ServerFixture>(StreamServer::Timing{}, &desktop_.capture());
        QVERIFY(host_->started);
        host_->server.queue().sync([this] {
            host_->server.addService(std::make_shared<InputService>(host_->server));
            host_->server.addService(std::make_shared<ApplicationService>(host_->server));
        });
        viewer_ = test::admittedViewer(*host_);
        QVERIFY(viewer_);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(desktop_.start(screenSize));
        startHost();
    }
    void cleanupTestCase()
    {
        viewer_.reset();
        host_.reset();
        desktop_.stop();
    }

    void init()
    {
        window_ = std::make_unique<RecordingWindow>(desktop_.xvfb().display(), windowGeometry);
        QVERIFY(window_->show());
    }
    void cleanup() { window_.reset(); }

    // A click lands on the pixel the viewer's fractions name in the capture area: the whole
    // display, or the one window captured alone, whose edges hold a pointer sent past them.
    void aClickLandsOnTheMappedPixel_data()
    {
        QTest::addColumn<bool>("windowAlone");
        QTest::addColumn<float>("x");
        QTest::addColumn<float>("y");
        QTest::addColumn<QPoint>("expected");
        QTest::newRow("display") << false << 0.25f << 0.25f << QPoint(320, 200);
        QTest::newRow("window") << true << 0.5f << 0.25f << QPoint(300, 175);
        QTest::newRow("window, below its bottom") << true << 0.1f << 1.7f << QPoint(140, 399);
    }
    void aClickLandsOnTheMappedPixel()
    {
        QFETCH(bool, windowAlone);
        QFETCH(float, x);
        QFETCH(float, y);
        QFETCH(QPoint, expected);
        if (windowAlone) {
            QVERIFY(captureWindowAlone(true));
            QCOMPARE(test::ServerProbe(host_->server).capturedWindowFrame(), std::optional<QRect>(windowGeometry));
        }
        sendBatch({move(x, y), leftButtonTo(true), leftButtonTo(false)});
        QVERIFY(window_->waitFor([](const Events& events) { return RecordingWindow::count(events, Kind::buttonRelease, leftButton) > 0; }));
        if (windowAlone)
            QVERIFY(captureWindowAlone(false));
        const Events& events = window_->events();
        const auto press = std::find_if(events.begin(), events.end(), [](const auto& event) { return event.kind == Kind::buttonPress; });
        QVERIFY(press != events.end());
        QCOMPARE(press->detail, leftButton);
        QCOMPARE(press->position, inWindow(expected));
    }

    // Moves with the button held drag; a relative move goes on from where the pointer is.
    void aDragAndARelativeMove()
    {
        QVERIFY(settleAt(0.125f, 0.25f, QPoint(160, 200)));
        send(leftButtonTo(true));
        send(move(0.25f, 0.25f));
        send(frameOf(input::MouseDelta{0.0625f, 0.125f}));
        send(leftButtonTo(false));
        QVERIFY(window_->waitFor([](const Events& events) { return RecordingWindow::count(events, Kind::buttonRelease, leftButton) > 0; }));
        std::vector<QPoint> dragged;
        for (const auto& event : window_->events()) {
            if (event.kind == Kind::motion && (event.state & Button1Mask))
                dragged.push_back(event.position);
        }
        QCOMPARE(dragged, (std::vector<QPoint>{inWindow(QPoint(320, 200)), inWindow(QPoint(400, 300))}));
        QCOMPARE(window_->events().back().position, inWindow(QPoint(400, 300)));
    }

    // The second click's count byte says two; the applications count it from the clicks.
    void aDoubleClick()
    {
        QVERIFY(settleAt(0.25f, 0.375f, QPoint(320, 300)));
        sendBatch({leftButtonTo(true), leftButtonTo(false)});
        send({StreamMessage::mouseButton, bytes({0, 1, 2})});
        send({StreamMessage::mouseButton, bytes({0, 0, 2})});
        QVERIFY(window_->waitFor([](const Events& events) { return RecordingWindow::count(events, Kind::buttonRelease, leftButton) >= 2; }));
        QCOMPARE(kindsOf(window_->events()), (std::vector<Kind>{Kind::buttonPress, Kind::buttonRelease, Kind::buttonPress, Kind::buttonRelease}));
        for (const auto& event : window_->events())
            QCOMPARE(event.position, inWindow(QPoint(320, 300)));
    }

    void keysArriveThroughTheTable_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<quint8>("modifiers");
        QTest::addColumn<unsigned long>("keySym");
        QTest::addColumn<unsigned>("state");
        QTest::newRow("a") << 0x00 << quint8(0) << XKeySym(XK_a) << 0u;
        QTest::newRow("shift a") << 0x00 << quint8(0x08) << XKeySym(XK_A) << unsigned(ShiftMask);
        QTest::newRow("control c") << 0x08 << quint8(0x04) << XKeySym(XK_c) << unsigned(ControlMask);
        QTest::newRow("return") << 0x24 << quint8(0) << XKeySym(XK_Return) << 0u;
        QTest::newRow("up") << 0x7E << quint8(0) << XKeySym(XK_Up) << 0u;
        QTest::newRow("f17, on a spare key") << 0x40 << quint8(0) << XKeySym(XK_F17) << 0u;
    }
    void keysArriveThroughTheTable()
    {
        QFETCH(int, code);
        QFETCH(quint8, modifiers);
        QFETCH(unsigned long, keySym);
        QFETCH(unsigned, state);
        sendBatch({modifierKeys(modifiers),
                   key(quint16(code), true),
                   key(quint16(code), false),
                   modifierKeys(0)});
        QVERIFY(window_->waitFor([&](const Events& events) { return keySymsOf(events, Kind::keyRelease).size() >= (modifiers ? 2u : 1u); }));
        const Events& events = window_->events();
        const auto press = std::find_if(events.begin(), events.end(), [&](const auto& event) {
            return event.kind == Kind::keyPress && event.keySym == keySym;
        });
        QVERIFY(press != events.end());
        QCOMPARE(press->state, state);
        QVERIFY(QTest::qWaitFor([this] { return keysDown().empty(); }, waitMs));
    }

    void typedTextArrivesExactly()
    {
        const QString text = QStringLiteral("Tiếng Việt — ok ✓");
        send(frameOf(input::TypedText{text}));
        QVERIFY(window_->waitFor([&](const Events&) { return window_->typedText().size() >= text.size(); }));
        QCOMPARE(window_->typedText(), text);
    }

    // Bytes that are not UTF-8, whole or cut short, type nothing.
    void textThatIsNotUtf8TypesNothing()
    {
        send({StreamMessage::text, QByteArray("ok\xff")});
        send({StreamMessage::text, QByteArray("ok\xe1\xba")});
        send({StreamMessage::text, QByteArray("!")});
        QVERIFY(window_->waitFor([&](const Events&) { return !window_->typedText().isEmpty(); }));
        QCOMPARE(window_->typedText(), QStringLiteral("!"));
    }

    // Each press of the Caps Lock key toggles the host's Caps Lock; its release does nothing.
    void theCapsLockKeyToggles()
    {
        QVERIFY(!capsLockOn());
        send(key(0x39, true));
        send(key(0x39, false));
        QVERIFY(QTest::qWaitFor([this] { return capsLockOn(); }, waitMs));
        sendBatch({key(0x00, true), key(0x00, false),
                   key(0x39, true)});
        QVERIFY(QTest::qWaitFor([this] { return !capsLockOn(); }, waitMs));
        QVERIFY(window_->waitFor([&](const Events&) { return !window_->typedText().isEmpty(); }));
        QCOMPARE(window_->typedText(), QStringLiteral("A"));
    }

    // A notch on the viewer is one click of the host's wheel; halves add up.
    void scrollNotchesArriveAsThatManyWheelClicks()
    {
        QVERIFY(settleAt(0.25f, 0.25f, QPoint(320, 200)));
        send(scroll(0, 3));
        send(scroll(0, -2));
        send(scroll(-1, 0));
        send(scroll(0, 0.5f, 1));
        send(scroll(0, 0.5f, 2));
        QVERIFY(window_->waitFor([](const Events& events) { return RecordingWindow::count(events, Kind::buttonRelease, 4) >= 4; }));
        const Events& events = window_->events();
        QCOMPARE(RecordingWindow::count(events, Kind::buttonPress, 4), 4);
        QCOMPARE(RecordingWindow::count(events, Kind::buttonPress, 5), 2);
        QCOMPARE(RecordingWindow::count(events, Kind::buttonPress, 6), 0);
        QCOMPARE(RecordingWindow::count(events, Kind::buttonPress, 7), 1);
    }

    // A number that is not finite drops its message; a huge one is held at the capture area's edge,
    // or at the most notches a wheel turns between two events.
    void numbersThatAreNotFiniteAreDropped()
    {
        QVERIFY(captureWindowAlone(true));
        QVERIFY(settleAt(0.5f, 0.5f, QPoint(300, 250)));
        send(move(notANumber, 0.5f));
        send(move(infinity, -infinity));
        send(frameOf(input::MouseDelta{notANumber, 0}));
        send(frameOf(input::MouseDelta{0, infinity}));
        send(scroll(notANumber, 1));
        send(scroll(0, -infinity));
        send(frameOf(input::MouseDelta{1e30f, 0}));
        send(scroll(0, -1e30f));
        const bool scrolled =
            window_->waitFor([](const Events& events) { return RecordingWindow::count(events, Kind::buttonRelease, 5) >= 100; });
        const bool whole = captureWindowAlone(false);
        QVERIFY(scrolled);
        QVERIFY(whole);
        const Events& events = window_->events();
        QCOMPARE(RecordingWindow::count(events, Kind::buttonPress, 5), 100);
        for (unsigned button : {4u, 6u, 7u})
            QCOMPARE(RecordingWindow::count(events, Kind::buttonPress, button), 0);
        // Only the huge move went anywhere: to the captured window's right edge.
        for (const auto& event : events)
            QCOMPARE(event.position, inWindow(QPoint(windowGeometry.right(), 250)));
    }

    // A viewer that goes while holding a button, a key and Control leaves nothing held; the next
    // viewer's keys come without Control.
    void whatAViewerHeldIsLetGoWhenItLeaves()
    {
        QVERIFY(settleAt(0.25f, 0.25f, QPoint(320, 200)));
        sendBatch({modifierKeys(0x04), leftButtonTo(true), key(0x00, true)});
        QVERIFY(window_->waitFor([](const Events& events) { return keySymsOf(events, Kind::keyPress).size() >= 2; }));
        QCOMPARE(keysDown().size(), size_t(2));
        const qsizetype logStart = test::TemporaryStreamLog::contents().size();

        viewer_.reset();
        QVERIFY(window_->waitFor([](const Events& events) {
            return keySymsOf(events, Kind::keyRelease).size() >= 2 && RecordingWindow::count(events, Kind::buttonRelease, leftButton) > 0;
        }));
        QVERIFY(keysDown().empty());
        const QString log = test::TemporaryStreamLog::contents().mid(logStart);
        QCOMPARE(log.count(QStringLiteral("khách rời đi khi còn giữ chuột — đã nhả hộ")), 1);
        QVERIFY(log.contains(QStringLiteral("khách rời đi khi còn giữ 2 phím — đã nhả hộ")));

        viewer_ = test::admittedViewer(*host_);
        QVERIFY(viewer_);
        window_->clear();
        sendBatch({key(0x0B, true), key(0x0B, false)});
        QVERIFY(window_->waitFor([](const Events& events) { return !keySymsOf(events, Kind::keyRelease).empty(); }));
        QCOMPARE(keySymsOf(window_->events(), Kind::keyPress), std::vector<XKeySym>{XK_b});
        for (const auto& event : window_->events())
            QCOMPARE(event.state, 0u);
    }

    // A long text holds nothing up: the server greets a newcomer while it is still being typed. At
    // most 4096 characters wait to be typed (the rest is dropped with a log line), and the typing
    // stops at its next slice once the sender has left: a key the next viewer presses comes right
    // after it, and nothing of the text follows.
    void aLongTextHoldsNothingUp()
    {
        const qsizetype logStart = test::TemporaryStreamLog::contents().size();
        QString text;
        for (int i = 0; i < 30000; ++i)
            text += QChar(0x4E00 + i % 3000);
        send(frameOf(input::TypedText{text}));
        const auto isMarker = [](const RecordingWindow::Event& event) {
            return event.kind == Kind::keyPress && event.keySym == XK_Up;
        };
        const auto typed = [&](const Events& events) {
            return size_t(std::count_if(events.begin(), events.end(), [&](const auto& event) {
                return event.kind == Kind::keyPress && !isMarker(event);
            }));
        };
        QVERIFY(window_->waitFor([&](const Events& events) { return typed(events) > 0; }, waitMs));

        auto newcomer = TestViewer::overTcp(host_->port());
        QVERIFY(newcomer->greeting(waitMs));
        QVERIFY(typed(window_->events()) < size_t(InputService::maxWaitingCharacters));

        viewer_.reset();
        viewer_ = test::admittedViewer(*host_);
        QVERIFY(viewer_);
        sendBatch({key(0x7E, true), key(0x7E, false)});
        QVERIFY(window_->waitFor([&](const Events& events) { return std::any_of(events.begin(), events.end(), isMarker); },
                                 waitMs));
        const Events events = window_->events();
        const size_t typedByThen = typed(Events(events.begin(), std::find_if(events.begin(), events.end(), isMarker)));
        QCOMPARE(typed(events), typedByThen);
        QVERIFY(typedByThen < size_t(InputService::maxWaitingCharacters));
        QTest::qWait(1000);
        QCOMPARE(typed(window_->events()), typedByThen);
        QVERIFY(test::TemporaryStreamLog::contents().mid(logStart).contains(
            QStringLiteral("đã có 0 ký tự chờ gõ — bỏ 25904 ký tự của chữ mới tới")));
    }

    // Where the X server offers no XTEST, input is dropped and the missing permission shown.
    void withoutInputControlThePermissionIsAskedFor()
    {
        XvfbSession bare;
        QVERIFY(bare.start(QSize(640, 480), {"-extension", "XTEST"}));
        ServerFixture host;
        QVERIFY(host.started);
        host.server.queue().sync([&host] { host.server.addService(std::make_shared<InputService>(host.server)); });
        auto viewer = test::admittedViewer(host);
        QVERIFY(viewer);
        viewer->sendSealed(StreamMessage::mouseMove, input::MouseMove{0.5f, 0.5f}.encode());
        const QString missing = L10n::shared().t(QStringLiteral("perm.input.missing"));
        QTRY_COMPARE_WITH_TIMEOUT(host.server.message(), missing, waitMs);
        QVERIFY(QuyenHeThong::daHoi().contains(QuyenHeThong::identifier(true)));
        qputenv("DISPLAY", desktop_.xvfb().displayName());
    }
};

QTEST_GUILESS_MAIN(InputServiceTest)
#include "input_service_test.moc"
