#include "platform/x11/capture_area.h"
#include "platform/x11/input_injector.h"
#include "platform/x11/randr_layout.h"
#include "platform/x11/recording_window.h"
#include "platform/x11/xvfb_session.h"

#include <QTest>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cmath>
#include <limits>

using namespace ryn;

namespace {

using Kind = RecordingWindow::Event::Kind;
using Events = RecordingWindow::Events;

constexpr QRect windowGeometry(100, 100, 400, 300);
constexpr int waitMs = 10000;
constexpr unsigned leftButton = 1;

bool hasAtLeast(const Events& events, Kind kind, unsigned detail, qsizetype count = 1)
{
    return RecordingWindow::count(events, kind, detail) >= count;
}

std::vector<XKeySym> keySymsOf(const Events& events, Kind kind)
{
    return RecordingWindow::keySymsOf(events, kind);
}

} // namespace

class InputInjectorTest : public QObject {
    Q_OBJECT

    XvfbSession session_;
    std::unique_ptr<InputInjector> injector_;
    std::unique_ptr<RecordingWindow> window_;

    // Where a point of the screen lies in the test's window.
    static QPoint inWindow(QPoint screen) { return screen - windowGeometry.topLeft(); }

    void click(QPoint at)
    {
        injector_->moveTo(at);
        injector_->press(InputInjector::Button::left);
        injector_->release(InputInjector::Button::left);
    }

    std::vector<unsigned> keysDown() { return RecordingWindow::keysDown(session_.display()); }

    std::vector<KeySym> symbolsOfKeyCode(unsigned keyCode)
    {
        int perCode = 0;
        KeySym* map = XGetKeyboardMapping(session_.display().raw(), static_cast<KeyCode>(keyCode), 1, &perCode);
        std::vector<KeySym> symbols(map, map + perCode);
        XFree(map);
        symbols.erase(std::remove(symbols.begin(), symbols.end(), NoSymbol), symbols.end());
        return symbols;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(session_.start(QSize(1280, 800)));
        injector_ = InputInjector::open(session_.displayName());
        QVERIFY(injector_);
    }

    void init()
    {
        window_ = std::make_unique<RecordingWindow>(session_.display(), windowGeometry);
        QVERIFY(window_->show());
    }

    void cleanup()
    {
        injector_->releaseAll();
        if (injector_->capsLock().value_or(false))
            injector_->toggleCapsLock();
        window_.reset();
    }

    void aClickLandsOnTheMappedPixel_data()
    {
        QTest::addColumn<bool>("wholeDisplay");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<QPoint>("expected");
        // The display is 1280 x 800: a quarter across and down is (320, 200).
        QTest::newRow("display") << true << 0.25 << 0.25 << QPoint(320, 200);
        QTest::newRow("window") << false << 0.5 << 0.25 << QPoint(300, 175);
        QTest::newRow("window, below its bottom") << false << 0.1 << 1.7 << QPoint(140, 399);
    }
    void aClickLandsOnTheMappedPixel()
    {
        QFETCH(bool, wholeDisplay);
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(QPoint, expected);
        QRect area = windowGeometry;
        if (wholeDisplay) {
            const std::optional<RandrLayout> layout = RandrLayout::read(session_.display());
            QVERIFY(layout);
            const std::optional<RandrLayout::Screen> screen = layout->screenFor(std::nullopt);
            QVERIFY(screen);
            area = screen->bounds;
        }
        const std::optional<QPoint> point = CaptureArea::pointAt(area, x, y);
        QCOMPARE(point, std::optional<QPoint>(expected));
        click(*point);
        QVERIFY(window_->waitFor([](const Events& events) { return hasAtLeast(events, Kind::buttonRelease, leftButton); }));
        const Events& events = window_->events();
        const auto press = std::find_if(events.begin(), events.end(), [](const auto& event) { return event.kind == Kind::buttonPress; });
        QVERIFY(press != events.end());
        QCOMPARE(press->detail, leftButton);
        QCOMPARE(press->position, inWindow(expected));
        QCOMPARE(injector_->position(), expected);
        QVERIFY(!injector_->isHeld(InputInjector::Button::left));
    }

    void movingWithAButtonHeldDrags_data()
    {
        QTest::addColumn<InputInjector::Button>("button");
        QTest::addColumn<unsigned>("number");
        QTest::addColumn<unsigned>("mask");
        QTest::newRow("left") << InputInjector::Button::left << 1u << unsigned(Button1Mask);
        QTest::newRow("right") << InputInjector::Button::right << 3u << unsigned(Button3Mask);
        QTest::newRow("middle") << InputInjector::Button::middle << 2u << unsigned(Button2Mask);
    }
    void movingWithAButtonHeldDrags()
    {
        QFETCH(InputInjector::Button, button);
        QFETCH(unsigned, number);
        QFETCH(unsigned, mask);
        injector_->moveTo(QPoint(150, 150));
        injector_->press(button);
        QVERIFY(injector_->isHeld(button));
        injector_->moveTo(QPoint(200, 180));
        injector_->moveTo(QPoint(250, 210));
        injector_->release(button);
        QVERIFY(window_->waitFor([&](const Events& events) { return hasAtLeast(events, Kind::buttonRelease, number); }));
        std::vector<QPoint> dragged;
        for (const auto& event : window_->events()) {
            if (event.kind == Kind::motion && (event.state & mask))
                dragged.push_back(event.position);
        }
        QCOMPARE(dragged, (std::vector<QPoint> {QPoint(100, 80), QPoint(150, 110)}));
        const auto& release = window_->events().back();
        QCOMPARE(release.kind, Kind::buttonRelease);
        QCOMPARE(release.position, QPoint(150, 110));
        QVERIFY(!injector_->isHeld(button));
    }

    void aDoubleClickIsTwoClicksOnOneSpot()
    {
        click(QPoint(220, 230));
        click(QPoint(220, 230));
        QVERIFY(window_->waitFor([](const Events& events) { return hasAtLeast(events, Kind::buttonRelease, leftButton, 2); }));
        std::vector<std::pair<Kind, QPoint>> clicks;
        for (const auto& event : window_->events()) {
            if (event.kind != Kind::motion)
                clicks.emplace_back(event.kind, event.position);
        }
        const QPoint spot(120, 130);
        QCOMPARE(clicks, (std::vector<std::pair<Kind, QPoint>> {{Kind::buttonPress, spot}, {Kind::buttonRelease, spot},
                                                                {Kind::buttonPress, spot}, {Kind::buttonRelease, spot}}));
    }

    void keysArriveThroughTheTable_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<unsigned long>("keySym");
        QTest::newRow("a") << 0x00 << XKeySym(XK_a);
        QTest::newRow("z") << 0x06 << XKeySym(XK_z);
        QTest::newRow("1") << 0x12 << XKeySym(XK_1);
        QTest::newRow("slash") << 0x2C << XKeySym(XK_slash);
        QTest::newRow("return") << 0x24 << XKeySym(XK_Return);
        QTest::newRow("backspace") << 0x33 << XKeySym(XK_BackSpace);
        QTest::newRow("escape") << 0x35 << XKeySym(XK_Escape);
        QTest::newRow("f1") << 0x7A << XKeySym(XK_F1);
        QTest::newRow("f12") << 0x6F << XKeySym(XK_F12);
        QTest::newRow("up") << 0x7E << XKeySym(XK_Up);
        QTest::newRow("page down") << 0x79 << XKeySym(XK_Next);
        QTest::newRow("keypad enter") << 0x4C << XKeySym(XK_KP_Enter);
        QTest::newRow("print screen") << 0x69 << XKeySym(XK_Print);
        QTest::newRow("menu") << 0x6E << XKeySym(XK_Menu);
        // No key of this layout gives these: a spare key does.
        QTest::newRow("f17") << 0x40 << XKeySym(XK_F17);
        QTest::newRow("section") << 0x0A << XKeySym(XK_section);
    }
    void keysArriveThroughTheTable()
    {
        QFETCH(int, code);
        QFETCH(unsigned long, keySym);
        QVERIFY(injector_->key(quint16(code), true));
        QVERIFY(injector_->key(quint16(code), false));
        QVERIFY(window_->waitFor([](const Events& events) { return !keySymsOf(events, Kind::keyRelease).empty(); }));
        QCOMPARE(keySymsOf(window_->events(), Kind::keyPress), std::vector<XKeySym> {keySym});
        QCOMPARE(keySymsOf(window_->events(), Kind::keyRelease), std::vector<XKeySym> {keySym});
    }

    void onlyTheRemoteKeyboardRepeatsAHeldKey()
    {
        QVERIFY(injector_->key(0x00, true));
        // Longer than the server's own delay before it repeats a held key (660 ms).
        QTest::qWait(1000);
        QVERIFY(injector_->key(0x00, true));
        QVERIFY(injector_->key(0x00, false));
        QVERIFY(window_->waitFor([](const Events& events) { return keySymsOf(events, Kind::keyRelease).size() >= 2; }));
        QCOMPARE(keySymsOf(window_->events(), Kind::keyPress), (std::vector<XKeySym> {XK_a, XK_a}));
        QCOMPARE(keySymsOf(window_->events(), Kind::keyRelease), (std::vector<XKeySym> {XK_a, XK_a}));
        QVERIFY(keysDown().empty());
    }

    void aKeyOfNoCodeIsRefused()
    {
        QVERIFY(!injector_->key(0x34, true));
        QVERIFY(!injector_->key(0xFFFF, true));
        QVERIFY(!injector_->key(0x00, false)); // never pressed
        QCOMPARE(injector_->releaseAll().keys, 0);
    }

    void modifiersHoldTheirKeys()
    {
        injector_->setModifiers(InputInjector::control | InputInjector::shift | InputInjector::function);
        QCOMPARE(injector_->modifiers(), quint8(0x1C));
        injector_->key(0x00, true);
        injector_->key(0x00, false);
        injector_->setModifiers(InputInjector::command | InputInjector::option);
        injector_->key(0x01, true);
        injector_->key(0x01, false);
        injector_->setModifiers(0);
        QVERIFY(window_->waitFor([](const Events& events) { return keySymsOf(events, Kind::keyRelease).size() >= 6; }));
        const Events& events = window_->events();
        const auto pressOf = [&](XKeySym keySym) {
            return *std::find_if(events.begin(), events.end(), [&](const auto& event) {
                return event.kind == Kind::keyPress && event.keySym == keySym;
            });
        };
        // Compared by key: with the Windows key down, the Alt key reads as Meta.
        std::vector<unsigned> pressed;
        for (const auto& event : events) {
            if (event.kind == Kind::keyPress)
                pressed.push_back(event.detail);
        }
        std::vector<unsigned> expected;
        for (KeySym keySym : {XK_Control_L, XK_Shift_L, XK_a, XK_Super_L, XK_Alt_L, XK_s})
            expected.push_back(XKeysymToKeycode(session_.display().raw(), keySym));
        QCOMPARE(pressed, expected);
        QCOMPARE(pressOf(XK_A).state, unsigned(ControlMask | ShiftMask));
        QCOMPARE(pressOf(XK_s).state, unsigned(Mod4Mask | Mod1Mask));
        QCOMPARE(keySymsOf(events, Kind::keyRelease).size(), size_t(6));
        QVERIFY(keysDown().empty());
    }

    void typedTextArrivesExactly_data()
    {
        QTest::addColumn<bool>("capsLock");
        QTest::addColumn<bool>("shiftHeld");
        QTest::newRow("plain") << false << false;
        QTest::newRow("caps lock on") << true << false;
        QTest::newRow("shift held") << false << true;
    }
    void typedTextArrivesExactly()
    {
        QFETCH(bool, capsLock);
        QFETCH(bool, shiftHeld);
        if (capsLock)
            QVERIFY(injector_->toggleCapsLock());
        if (shiftHeld)
            injector_->setModifiers(InputInjector::shift);
        window_->clear();
        const QString text = QStringLiteral("Tiếng Việt — ok ✓");
        QVERIFY(injector_->typeText(text));
        QVERIFY(window_->waitFor([&](const Events&) { return window_->typedText().size() >= text.size(); }));
        QCOMPARE(window_->typedText(), text);
        QCOMPARE(injector_->capsLock(), std::optional<bool>(capsLock));
        // Shift goes down again after the text.
        QVERIFY(QTest::qWaitFor([&] { return keysDown().size() == size_t(shiftHeld ? 1 : 0); }, waitMs));
    }

    void textOfNoCharactersTypesNothing()
    {
        QVERIFY(!injector_->typeText(QString()));
        QVERIFY(!injector_->typeText(QStringLiteral("\x01\x7f")));
        QVERIFY(injector_->typeText(QStringLiteral("a\r\nb")));
        QVERIFY(window_->waitFor([&](const Events&) { return window_->typedText().size() >= 3; }));
        QCOMPARE(window_->typedText(), QStringLiteral("a\rb"));
    }

    void theCapsLockKeyToggles()
    {
        QCOMPARE(injector_->capsLock(), std::optional<bool>(false));
        QVERIFY(injector_->key(KeyCodeTable::capsLock, true));
        QCOMPARE(injector_->capsLock(), std::optional<bool>(true));
        QVERIFY(injector_->key(KeyCodeTable::capsLock, false));
        QCOMPARE(injector_->capsLock(), std::optional<bool>(true));
        injector_->key(0x00, true);
        injector_->key(0x00, false);
        QVERIFY(injector_->key(KeyCodeTable::capsLock, true));
        QCOMPARE(injector_->capsLock(), std::optional<bool>(false));
        QVERIFY(window_->waitFor([](const Events& events) { return !keySymsOf(events, Kind::keyRelease).empty(); }));
        // No key goes down for Caps Lock itself; the letter between came out in capitals.
        QCOMPARE(keySymsOf(window_->events(), Kind::keyPress), std::vector<XKeySym> {XK_A});
        QCOMPARE(window_->typedText(), QStringLiteral("A"));
    }

    void scrollNotchesArriveAsThatManyWheelClicks()
    {
        injector_->moveTo(QPoint(300, 300));
        QVERIFY(injector_->scroll(0, 3));   // up
        QVERIFY(injector_->scroll(0, -2));  // down
        QVERIFY(injector_->scroll(1, 0));   // left
        QVERIFY(injector_->scroll(-2, 0));  // right
        QVERIFY(injector_->scroll(0, 0.5));
        QVERIFY(injector_->scroll(0, 0.5)); // two halves make one more up
        QVERIFY(window_->waitFor([](const Events& events) { return hasAtLeast(events, Kind::buttonRelease, 4, 4); }));
        const Events& events = window_->events();
        QCOMPARE(RecordingWindow::count(events, Kind::buttonPress, 4), 4);
        QCOMPARE(RecordingWindow::count(events, Kind::buttonPress, 5), 2);
        QCOMPARE(RecordingWindow::count(events, Kind::buttonPress, 6), 1);
        QCOMPARE(RecordingWindow::count(events, Kind::buttonPress, 7), 2);
        QCOMPARE(events.back().position, QPoint(200, 200));
    }

    void notFiniteScrollAmountsAreRefused_data()
    {
        QTest::addColumn<double>("dx");
        QTest::addColumn<double>("dy");
        QTest::newRow("nan") << 0.0 << std::nan("");
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << 1.0;
    }
    void notFiniteScrollAmountsAreRefused()
    {
        QFETCH(double, dx);
        QFETCH(double, dy);
        injector_->moveTo(QPoint(300, 300));
        QVERIFY(!injector_->scroll(dx, dy));
        QVERIFY(injector_->scroll(0, -1));
        QVERIFY(window_->waitFor([](const Events& events) { return hasAtLeast(events, Kind::buttonRelease, 5); }));
        for (unsigned button : {4u, 6u, 7u})
            QCOMPARE(RecordingWindow::count(window_->events(), Kind::buttonPress, button), 0);
    }

    void releaseAllLetsGoOfEverythingHeld()
    {
        injector_->moveTo(QPoint(300, 300));
        injector_->press(InputInjector::Button::left);
        injector_->press(InputInjector::Button::right);
        injector_->setModifiers(InputInjector::control | InputInjector::command);
        QVERIFY(injector_->key(0x00, true));
        QVERIFY(injector_->key(0x40, true)); // F17, on a spare key
        QVERIFY(window_->waitFor([](const Events& events) { return keySymsOf(events, Kind::keyPress).size() >= 4; }));
        const unsigned spareKey = window_->events().back().detail;
        QCOMPARE(keysDown().size(), size_t(4));

        const InputInjector::Released released = injector_->releaseAll();
        QCOMPARE(released.buttons, 2);
        QCOMPARE(released.keys, 4);
        QCOMPARE(injector_->modifiers(), quint8(0));
        QVERIFY(!injector_->isHeld(InputInjector::Button::left));
        QVERIFY(window_->waitFor([](const Events& events) { return keySymsOf(events, Kind::keyRelease).size() >= 4; }));
        QVERIFY(hasAtLeast(window_->events(), Kind::buttonRelease, 1));
        QVERIFY(hasAtLeast(window_->events(), Kind::buttonRelease, 3));
        QVERIFY(keysDown().empty());
        // The spare key gets its empty map back.
        QVERIFY(QTest::qWaitFor([&] { return symbolsOfKeyCode(spareKey).empty(); }, waitMs));
        QCOMPARE(injector_->releaseAll().keys, 0);
    }

    void aSpareKeyIsGivenBackAfterItsRest()
    {
        std::unique_ptr<InputInjector> injector = InputInjector::open(session_.displayName(), {std::chrono::milliseconds(0), std::chrono::milliseconds(50)});
        QVERIFY(injector);
        QVERIFY(injector->typeText(QStringLiteral("✓")));
        QVERIFY(window_->waitFor([&](const Events& events) { return !events.empty(); }));
        const unsigned spareKey = window_->events().front().detail;
        const std::vector<KeySym> bound = symbolsOfKeyCode(spareKey);
        QVERIFY(!bound.empty());
        QVERIFY(std::all_of(bound.begin(), bound.end(), [](KeySym keySym) { return keySym == 0x1002713; }));
        QTest::qWait(100);
        injector->moveTo(QPoint(300, 300));
        QVERIFY(QTest::qWaitFor([&] { return symbolsOfKeyCode(spareKey).empty(); }, waitMs));
        QCOMPARE(window_->typedText(), QStringLiteral("✓"));
    }

    void noInjectorWithoutXTest()
    {
        XvfbSession bare;
        QVERIFY(bare.start(QSize(640, 480), {"-extension", "XTEST"}));
        QVERIFY(!InputInjector::open(bare.displayName()));
        qputenv("DISPLAY", session_.displayName());
    }
};

QTEST_GUILESS_MAIN(InputInjectorTest)
#include "input_injector_test.moc"
