/*
 * Runs ScreenCapture through a ScreenEncoder against a virtual X server: windows are painted in
 * known colours, key frames are requested and decoded, and pixels and pointer contrast are
 * compared with what was painted. SleepyDesktop stands in for the platform where the display wait
 * and an unreadable desktop are tested. Output gathers what the encoder hands back under one
 * mutex, as its callbacks and the test read it from different threads. One Xvfb session and one
 * X11 ScreenCapture serve all tests, init builds a fresh encoder for each, and
 * lostServerEndsTheCapture must come last because it ends the session.
 */
#include "host/capture/screen_capture.h"

#include "host/capture/screen_encoder.h"
#include "host/capture/x11_capture_platform.h"
#include "host/capture/x11_cursor_source.h"
#include "platform/audio/testing/pulse_audio_session.h"
#include "platform/codec/testing/colour_samples.h"
#include "platform/codec/testing/gated_encoder.h"
#include "platform/codec/video_decoder.h"
#include "platform/desktop/xdg_test_folders.h"
#include "platform/x11/quyen_he_thong.h"
#include "platform/x11/test_window.h"
#include "platform/x11/xvfb_session.h"
#include "protocol/store/l10n.h"

#include <QMutex>
#include <QScopeGuard>
#include <QTest>

#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <opus.h>

#include <cmath>

using namespace ryn;
using testing::ColourSamples;

namespace {

// One generous bound for every wait on the encoder or the X server; each wait ends as soon as its
// condition holds.
constexpr int waitMs = 20000;
// An odd screen, so that the output is made even.
const QSize screenSize(321, 241);

constexpr quint32 red = 0xd02020;
constexpr quint32 blue = 0x2040d0;
constexpr quint32 green = 0x30c040;
constexpr quint32 yellow = 0xe0d020;
constexpr quint32 grey = 0x808080;

// A window of a test application, one colour all over.
struct PaintedWindow {
    // The app name becomes the window's class and its lower-case form the instance, e.g. "Editor"
    // gives instance "editor"; the window is painted before it is shown.
    PaintedWindow(XDisplay& display, QRect geometry, quint32 colour, const QByteArray& app = "Painted")
        : display_(display)
        , window(display, spec(geometry, app))
    {
        paint(colour);
    }
    static TestWindow::Spec spec(QRect geometry, const QByteArray& app)
    {
        TestWindow::Spec s = TestWindow::spec(geometry);
        s.instance = app.toLower();
        s.className = app;
        return s;
    }
    bool show() { return window.show(); }
    void paint(quint32 colour)
    {
        // Setting the background and clearing repaints the whole window in that colour; XSync
        // makes the server carry it out before the test goes on.
        XSetWindowBackground(display_.raw(), window.id(), colour);
        XClearWindow(display_.raw(), window.id());
        XSync(display_.raw(), False);
    }
    void fill(QRect area, quint32 colour)
    {
        // A graphics context made for this fill and freed after it; only the given rectangle
        // changes, which gives the capture a small changed area.
        GC gc = XCreateGC(display_.raw(), window.id(), 0, nullptr);
        XSetForeground(display_.raw(), gc, colour);
        XFillRectangle(display_.raw(), window.id(), gc, area.x(), area.y(), unsigned(area.width()),
                       unsigned(area.height()));
        XFreeGC(display_.raw(), gc);
        XSync(display_.raw(), False);
    }

    XDisplay& display_;
    TestWindow window;
};

// A desktop whose displays show up only after a number of empty answers.
class SleepyDesktop : public CapturePlatform {
public:
    // Counts every query. A set failure always wins, returning nothing with its text; otherwise
    // the single 64x48 display appears only once queries exceeds emptyAnswers, e.g. emptyAnswers 3
    // gives empty answers on queries 1 to 3 and the display on query 4.
    std::optional<ShareableContent> shareableContent(QString* error) override
    {
        ++queries;
        if (failure) {
            *error = *failure;
            return std::nullopt;
        }
        ShareableContent content;
        if (queries > emptyAnswers)
            content.displays = {{5, QRect(0, 0, 64, 48)}};
        return content;
    }
    void declareUserActivity() override { ++wakeUps; }
    // Never gives a stream, so a start that gets this far ends with this text, which lets the wait
    // tests tell a found display from none.
    std::shared_ptr<CaptureStream> startStream(CaptureSink&, const CapturePlan&, const CaptureStreamConfiguration&,
                                               QString* error) override
    {
        *error = QStringLiteral("no stream here");
        return nullptr;
    }
    std::optional<QRect> windowFrame(quint32) override { return std::nullopt; }

    int emptyAnswers = 0;
    std::optional<QString> failure;
    int queries = 0;
    int wakeUps = 0;
};

// What the encoder handed its owner.
struct Output {
    struct Frame {
        QByteArray data;
        bool keyFrame;
    };

    // Installs all three callbacks; each takes the mutex because the encoder calls them while the
    // test thread reads the same lists.
    void install(ScreenEncoder& encoder)
    {
        encoder.setOnParameters([this](const QByteArray& sets) {
            QMutexLocker lock(&mutex);
            parameterSets = sets;
        });
        encoder.setOnFrame([this](const QByteArray& unit, qint64, bool key) {
            QMutexLocker lock(&mutex);
            frames.append({unit, key});
        });
        encoder.setOnError([this](const UserText& text) {
            QMutexLocker lock(&mutex);
            errors.append(text.in(L10n::Lang::vi));
        });
    }
    qsizetype keyFrames()
    {
        QMutexLocker lock(&mutex);
        return std::count_if(frames.begin(), frames.end(), [](const Frame& f) { return f.keyFrame; });
    }
    qsizetype frameCount()
    {
        QMutexLocker lock(&mutex);
        return frames.size();
    }
    QStringList errorTexts()
    {
        QMutexLocker lock(&mutex);
        return errors;
    }
    // The newest key frame, decoded on its own.
    std::optional<DecodedPicture> lastKeyFrame()
    {
        QMutexLocker lock(&mutex);
        // Walks from the newest frame back; the parameter sets are put in front because a decoder
        // made for this one call needs them before the key frame's data.
        for (auto frame = frames.crbegin(); frame != frames.crend(); ++frame)
            if (frame->keyFrame)
                return VideoDecoder(VideoCodec::h264).decode(parameterSets + frame->data);
        return std::nullopt;
    }
    void clear()
    {
        QMutexLocker lock(&mutex);
        frames.clear();
        errors.clear();
    }

    QMutex mutex;
    QByteArray parameterSets;
    QList<Frame> frames;
    QStringList errors;
};

} // namespace

class ScreenCaptureTest : public QObject {
    Q_OBJECT

    XdgTestFolders folders;
    std::unique_ptr<XvfbSession> session;
    // Shared by every test that uses the real server; the tests with a fake desktop build their
    // own ScreenCapture and encoder over it.
    ScreenCapture capture{std::make_unique<X11CapturePlatform>()};
    std::unique_ptr<ScreenEncoder> encoder;
    Output output;

    XDisplay& x() { return session->display(); }

    ScreenEncoderConfig configWith(qint64 width = 1920)
    {
        ScreenEncoderConfig config;
        config.width = width;
        // The pointer is left out by default so it cannot cover a sampled pixel.
        config.embedCursor = false;
        return config;
    }
    void start(const ScreenEncoderConfig& config)
    {
        // Waits for the rebuild to finish, so the checks right after it see its outcome.
        encoder->rebuildCapture(std::nullopt, config, QStringLiteral("test")).waitForFinished();
    }
    // A key frame of what the screen shows now, decoded.
    std::optional<DecodedPicture> picture()
    {
        // The key frames are counted before asking, so only a key frame newer than the request
        // ends the wait.
        const qsizetype before = output.keyFrames();
        encoder->requestKeyFrame();
        if (!QTest::qWaitFor([&] { return output.keyFrames() > before; }, waitMs))
            return std::nullopt;
        return output.lastKeyFrame();
    }
    void movePointer(QPoint to)
    {
        // XTest screen -1 means the current screen; XSync makes the move happen before the capture
        // is checked.
        XTestFakeMotionEvent(x().raw(), -1, to.x(), to.y(), CurrentTime);
        XSync(x().raw(), False);
    }
    void focusAndWait(const std::optional<QString>& app)
    {
        encoder->focusApp(app).waitForFinished();
    }
    // A grey screen with the pointer at (100, 100), captured with the pointer drawn in or not;
    // nothing when the screen cannot be shown.
    std::unique_ptr<PaintedWindow> startOnGreyScreen(bool embedPointer)
    {
        auto canvas = std::make_unique<PaintedWindow>(x(), QRect(0, 0, 321, 241), grey);
        if (!canvas->show())
            return nullptr;
        movePointer(QPoint(100, 100));
        ScreenEncoderConfig config = configWith();
        config.embedCursor = embedPointer;
        start(config);
        return canvas;
    }
    // How far the luma strays from the background's around a pointer's hot spot: the default X
    // pointer is black and white there.
    static int pointerContrast(const DecodedPicture& decoded, QPoint hotSpot, quint32 background)
    {
        // Scans the 16x16 square from 8 before to 7 after the hot spot on each axis and keeps the
        // largest luma difference; the tests take above 60 as a drawn pointer and below 12 as
        // plain background.
        int largest = 0;
        const int y0 = ColourSamples::ofRgb(background).y;
        for (int y = hotSpot.y() - 8; y < hotSpot.y() + 8; ++y)
            for (int x = hotSpot.x() - 8; x < hotSpot.x() + 8; ++x)
                largest = std::max(largest, std::abs(ColourSamples::at(decoded, QPoint(x, y)).y - y0));
        return largest;
    }
    static bool looksLike(const DecodedPicture& decoded, QPoint at, quint32 rgb)
    {
        const ColourSamples got = ColourSamples::at(decoded, at);
        // A tolerance of 8 per sample; on a miss the sample and the wanted value are logged before
        // the check fails.
        const bool near = got.near(ColourSamples::ofRgb(rgb), 8);
        if (!near)
            qWarning() << "at" << at << got.toString() << "wanted" << ColourSamples::ofRgb(rgb).toString();
        return near;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(folders.isValid());
        // The permission record lives in the user defaults.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(folders.home() + "/config"));
        // One cursor theme for the windows and the watcher alike, from the one setup installs.
        qputenv("XCURSOR_THEME", "whiteglass");
        // One server for the whole run, at the odd screenSize.
        session = std::make_unique<XvfbSession>();
        QVERIFY(session->start(screenSize));
    }

    void init()
    {
        output.clear();
        // Output is cleared before the fresh encoder installs its callbacks, so no frame or error
        // of an earlier test counts.
        encoder = std::make_unique<ScreenEncoder>(&capture);
        output.install(*encoder);
    }

    void cleanup() { encoder.reset(); }

    void displayIsCaptured_data()
    {
        QTest::addColumn<qint64>("widthCap");
        QTest::addColumn<QSize>("size");
        // 321x241 is cut to the even 320x240; with a cap of 160 the width becomes 160 and the
        // height keeps the ratio, 240 * 160 / 320 = 120.
        QTest::newRow("whole size, made even") << qint64(1920) << QSize(320, 240);
        QTest::newRow("scaled to the width cap") << qint64(160) << QSize(160, 120);
    }

    void displayIsCaptured()
    {
        QFETCH(qint64, widthCap);
        QFETCH(QSize, size);
        // Red covers the left half and blue the right; samples at a quarter and three quarters of
        // the width fall inside each.
        PaintedWindow left(x(), QRect(0, 0, 160, 241), red);
        PaintedWindow right(x(), QRect(160, 0, 161, 241), blue);
        QVERIFY(left.show() && right.show());
        start(configWith(widthCap));
        QVERIFY2(encoder->hasStream(), qPrintable(output.errorTexts().join("; ")));
        QCOMPARE(encoder->outputSize(), size);
        const auto decoded = picture();
        QVERIFY(decoded);
        QCOMPARE(QSize(decoded->width, decoded->height), size);
        QVERIFY(looksLike(*decoded, QPoint(size.width() / 4, size.height() / 2), red));
        QVERIFY(looksLike(*decoded, QPoint(size.width() * 3 / 4, size.height() / 2), blue));
        QCOMPARE(encoder->displayIDs().size(), qsizetype(1));
    }

    void waitForDisplays_data()
    {
        QTest::addColumn<int>("emptyAnswers");
        QTest::addColumn<int>("queries");
        QTest::addColumn<int>("wakeUps");
        QTest::addColumn<QString>("error");
        const QString started = QStringLiteral("Không chụp được màn hình: no stream here");
        // While the display comes within 13 queries, queries is emptyAnswers + 1 and the stream's
        // own failure is reported; with 13 empty answers the look stops at 13 queries and the
        // owner gets the not-ready text instead. wakeUps is 1 whenever at least one answer was
        // empty.
        QTest::newRow("displays at once") << 0 << 1 << 0 << started;
        QTest::newRow("after three empty answers") << 3 << 4 << 1 << started;
        QTest::newRow("after the twelfth retry") << 12 << 13 << 1 << started;
        QTest::newRow("never") << 13 << 13 << 1
                               << QStringLiteral("Máy chưa dựng được màn hình để chụp — thử lại sau vài giây");
    }

    // A desktop without displays is asked again, at most thirteen times, the displays woken after
    // the first empty answer.
    void waitForDisplays()
    {
        QFETCH(int, emptyAnswers);
        QFETCH(int, queries);
        QFETCH(int, wakeUps);
        QFETCH(QString, error);
        auto desktop = std::make_unique<SleepyDesktop>();
        SleepyDesktop& sleepy = *desktop;
        sleepy.emptyAnswers = emptyAnswers;
        // A 1 ms pause keeps up to thirteen queries quick.
        ScreenCapture waiting(std::move(desktop), ScreenCapture::Timing{std::chrono::milliseconds(1)});
        encoder = std::make_unique<ScreenEncoder>(&waiting);
        output.install(*encoder);
        start(configWith());
        QCOMPARE(sleepy.queries, queries);
        QCOMPARE(sleepy.wakeUps, wakeUps);
        QCOMPARE(output.errorTexts(), QStringList{error});
        // The displays are recorded whenever a plan was found, even though the stream then fails.
        QCOMPARE(encoder->displayIDs().isEmpty(), emptyAnswers > 12);
        encoder.reset();
    }

    void unreadableDesktop()
    {
        auto desktop = std::make_unique<SleepyDesktop>();
        desktop->failure = QStringLiteral("no desktop");
        ScreenCapture failing(std::move(desktop));
        encoder = std::make_unique<ScreenEncoder>(&failing);
        output.install(*encoder);
        start(configWith());
        // The desktop's own reason reaches the owner, and the start ends before any compression
        // session is opened.
        QCOMPARE(output.errorTexts(), QStringList{"Không chụp được màn hình: no desktop"});
        QVERIFY(!encoder->hasSession());
        encoder.reset();
    }

    // The largest window of the application, never one of 80 pixels or less on a side; an
    // application without a window falls back to the display and is forgotten.
    void windowChoice_data()
    {
        QTest::addColumn<QString>("app");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<quint32>("colour");
        // Of the Editor windows, 80x200 is ruled out by its 80-pixel side, and 150x100 (15000
        // pixels) beats 120x120 (14400), so the window is green and the output 150x100.
        QTest::newRow("largest window") << "Editor" << QSize(150, 100) << green;
        // An app with no window falls back to the grey display at the even size, and focusedApp is
        // then empty.
        QTest::newRow("no window of it") << "Missing" << QSize(320, 240) << grey;
    }

    void windowChoice()
    {
        QFETCH(QString, app);
        QFETCH(QSize, size);
        QFETCH(quint32, colour);
        PaintedWindow backdrop(x(), QRect(0, 0, 321, 241), grey, "Backdrop");
        PaintedWindow thin(x(), QRect(200, 20, 80, 200), red, "Editor");
        PaintedWindow wide(x(), QRect(10, 10, 150, 100), green, "Editor");
        PaintedWindow square(x(), QRect(170, 120, 120, 120), yellow, "Editor");
        QVERIFY(backdrop.show() && thin.show() && wide.show() && square.show());
        start(configWith());
        focusAndWait(app);
        QVERIFY2(encoder->hasStream(), qPrintable(output.errorTexts().join("; ")));
        QCOMPARE(encoder->outputSize(), size);
        const bool windowCaptured = app == "Editor";
        QCOMPARE(encoder->focusedApp().has_value(), windowCaptured);
        QCOMPARE(encoder->currentWindowFrame(), windowCaptured ? std::optional(QRect(10, 10, 150, 100)) : std::nullopt);
        const auto decoded = picture();
        QVERIFY(decoded);
        QVERIFY(looksLike(*decoded, QPoint(size.width() / 2, size.height() / 2), colour));
    }

    void coveredWindowStillCaptures()
    {
        PaintedWindow hidden(x(), QRect(20, 20, 120, 90), yellow, "Hidden");
        QVERIFY(hidden.show());
        // A grey window covers the whole screen; the capture of the yellow window must still show
        // yellow at its centre and in its corner.
        PaintedWindow cover(x(), QRect(0, 0, 321, 241), grey, "Cover");
        QVERIFY(cover.show());
        focusAndWait(QStringLiteral("Hidden"));
        QCOMPARE(encoder->outputSize(), QSize(120, 90));
        const auto decoded = picture();
        QVERIFY(decoded);
        QVERIFY(looksLike(*decoded, QPoint(60, 45), yellow));
        QVERIFY(looksLike(*decoded, QPoint(5, 5), yellow));
    }

    // Painting 40x30 pixels of the screen records about that part of the picture as changed.
    void dirtyFractionOfAPaintedRectangle()
    {
        PaintedWindow canvas(x(), QRect(0, 0, 321, 241), grey);
        QVERIFY(canvas.show());
        start(configWith());
        QVERIFY(picture());
        // Waits first for the single 0 of a still screen, so the painted entry is recorded after a
        // quiet stretch.
        QTRY_VERIFY_WITH_TIMEOUT(encoder->vungDoiGanNhat().contains(0.0), waitMs);
        canvas.fill(QRect(50, 50, 40, 30), red);
        // 40 * 30 / (320 * 240) = 1200 / 76800 = 0.015625; a recorded fraction is accepted from
        // that value up to 10% above it.
        const double painted = 40.0 * 30 / (320 * 240);
        const auto recordedPainted = [&] {
            const QList<double> recent = encoder->vungDoiGanNhat();
            return std::any_of(recent.cbegin(), recent.cend(), [&](double f) { return f >= painted && f < painted * 1.1; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(recordedPainted(), waitMs);
    }

    void embeddedPointer_data()
    {
        QTest::addColumn<bool>("embed");
        QTest::newRow("drawn in") << true;
        QTest::newRow("left out") << false;
    }

    void embeddedPointer()
    {
        QFETCH(bool, embed);
        const auto canvas = startOnGreyScreen(embed);
        QVERIFY(canvas);
        const auto decoded = picture();
        QVERIFY(decoded);
        const int contrast = pointerContrast(*decoded, QPoint(100, 100), grey);
        // The drawn pointer must stand out by more than 60 in luma, while a left-out one must
        // leave the grey within 12.
        QVERIFY2(embed ? contrast > 60 : contrast < 12, qPrintable(QString::number(contrast)));
    }

    // Small changes, one partly under the pointer, and the pointer moved, each in a picture of its
    // own: the encoded picture shows every change where it is, the pointer at its new place only,
    // and the untouched screen as it was.
    void smallChangesReachThePicture()
    {
        const auto canvas = startOnGreyScreen(true);
        QVERIFY(canvas);
        QVERIFY(picture());
        // Waits for at least two frames more than at the call, so each change is seen in a picture
        // of its own.
        const auto nextPicture = [&] {
            const qsizetype before = output.frameCount();
            return QTest::qWaitFor([&] { return output.frameCount() > before + 1; }, waitMs);
        };
        canvas->fill(QRect(20, 20, 16, 16), red);
        QVERIFY(nextPicture());
        movePointer(QPoint(200, 150));
        QVERIFY(nextPicture());
        canvas->fill(QRect(250, 30, 30, 20), blue);
        // Partly under the pointer, which stays where it is.
        canvas->fill(QRect(185, 152, 10, 6), yellow);
        QVERIFY(nextPicture());
        const auto decoded = picture();
        QVERIFY(decoded);
        QVERIFY(looksLike(*decoded, QPoint(28, 28), red));
        QVERIFY(looksLike(*decoded, QPoint(265, 40), blue));
        QVERIFY(looksLike(*decoded, QPoint(187, 155), yellow));
        QVERIFY(looksLike(*decoded, QPoint(300, 200), grey));
        QVERIFY(looksLike(*decoded, QPoint(60, 200), grey));
        // The old spot must show no pointer, while the 16x16 square around (205, 145) covers the
        // new hot spot at (200, 150).
        const int atOld = pointerContrast(*decoded, QPoint(100, 100), grey);
        const int atNew = pointerContrast(*decoded, QPoint(205, 145), grey);
        QVERIFY2(atOld < 12 && atNew > 60, qPrintable(QStringLiteral("%1 %2").arg(atOld).arg(atNew)));
    }

    void greyPictures()
    {
        PaintedWindow canvas(x(), QRect(0, 0, 321, 241), red);
        QVERIFY(canvas.show());
        ScreenEncoderConfig config = configWith();
        config.grayscale = true;
        start(config);
        const auto decoded = picture();
        QVERIFY(decoded);
        const ColourSamples got = ColourSamples::at(*decoded, QPoint(160, 120));
        QVERIFY2(got.near({ColourSamples::ofRgb(red).y, 128, 128}, 6), qPrintable(got.toString()));
    }

    void cursorShapes_data()
    {
        QTest::addColumn<QByteArray>("cursor");
        QTest::addColumn<bool>("named");
        QTest::addColumn<int>("kind");
        QTest::newRow("arrow") << QByteArray("left_ptr") << true << int(CursorKind::arrow);
        QTest::newRow("text") << QByteArray("xterm") << true << int(CursorKind::iBeam);
        QTest::newRow("hand") << QByteArray("hand2") << true << int(CursorKind::pointingHand);
        QTest::newRow("crosshair by its other name") << QByteArray("cross") << true << int(CursorKind::crosshair);
        QTest::newRow("left-right") << QByteArray("sb_h_double_arrow") << true << int(CursorKind::resizeLeftRight);
        QTest::newRow("up-down") << QByteArray("sb_v_double_arrow") << true << int(CursorKind::resizeUpDown);
        QTest::newRow("diagonal") << QByteArray("top_left_corner") << true << int(CursorKind::resizeDiagonalNWSE);
        QTest::newRow("not allowed") << QByteArray("circle") << true << int(CursorKind::notAllowed);
        QTest::newRow("hand without a name, by its image") << QByteArray("hand2") << false
                                                           << int(CursorKind::pointingHand);
        QTest::newRow("text without a name, by its image") << QByteArray("xterm") << false << int(CursorKind::iBeam);
        QTest::newRow("a cursor of no kind") << QByteArray("fleur") << true << int(CursorKind::unknown);
    }

    // Windows that define cursors of the theme, the pointer moved over them with XTest.
    void cursorShapes()
    {
        QFETCH(QByteArray, cursor);
        QFETCH(bool, named);
        QFETCH(int, kind);
        Display* raw = x().raw();
        Cursor shape = 0;
        if (named) {
            // Loaded by name, the cursor keeps its theme name on the server; the other branch
            // builds it from the theme's first image, so only its picture can tell its kind.
            shape = XcursorLibraryLoadCursor(raw, cursor.constData());
        } else {
            XcursorImages* images =
                XcursorLibraryLoadImages(cursor.constData(), XcursorGetTheme(raw), XcursorGetDefaultSize(raw));
            QVERIFY(images);
            // One picture alone carries no name to the server.
            shape = XcursorImageLoadCursor(raw, images->images[0]);
            XcursorImagesDestroy(images);
        }
        QVERIFY(shape);
        PaintedWindow target(x(), QRect(0, 0, 321, 241), grey);
        XDefineCursor(raw, target.window.id(), shape);
        QVERIFY(target.show());
        movePointer(QPoint(40, 40));
        movePointer(QPoint(160, 120));
        // A name is reported exactly when the cursor was loaded by name.
        QCOMPARE(X11CursorSource().currentCursor()->name.isEmpty(), !named);
        CursorWatcher watcher(std::make_unique<X11CursorSource>());
        QList<CursorKind::Kind> reports;
        watcher.onChange = [&](CursorKind::Kind k) { reports.append(k); };
        // Starting and stopping at once must give exactly one report, the kind of the cursor
        // already under the pointer.
        watcher.start();
        watcher.stop();
        QCOMPARE(reports, QList<CursorKind::Kind>{CursorKind::Kind(kind)});
        XFreeCursor(raw, shape);
    }

    // With time standing still and no input, a static screen is encoded once; a change goes out.
    void staticScreenIsSkipped()
    {
        // The clock stands at 100.0 s, so after the first encode no idle frame ever falls due, and
        // every later still picture is left out and counted in soKhungBoViTinh.
        encoder = std::make_unique<ScreenEncoder>(&capture, CompressionSession::open, [] { return 100.0; });
        output.install(*encoder);
        PaintedWindow canvas(x(), QRect(0, 0, 321, 241), grey);
        QVERIFY(canvas.show());
        start(configWith());
        QTRY_COMPARE_WITH_TIMEOUT(output.frameCount(), qsizetype(1), waitMs);
        // Three pictures left out while the count of sent frames stays at 1 shows the skip was
        // taken rather than no pictures arriving.
        QTRY_VERIFY_WITH_TIMEOUT(encoder->soKhungBoViTinh() >= 3, waitMs);
        QCOMPARE(output.frameCount(), qsizetype(1));
        canvas.fill(QRect(0, 0, 100, 100), blue);
        // A 100x100 change is far above staticThreshold, so it is encoded even with the clock
        // stopped.
        QTRY_COMPARE_WITH_TIMEOUT(output.frameCount(), qsizetype(2), waitMs);
    }

    // The capture does not wait for the compressor: while the first picture is held inside it, a
    // change on the screen is captured, converted and handed over behind it.
    void captureGoesOnWhileAPictureEncodes()
    {
        testing::EncoderGate gate;
        encoder = std::make_unique<ScreenEncoder>(
            &capture, [&gate](const CompressionSetup& setup, const CompressionProperties& properties, CodecStatus* status) {
                *status = CodecStatus::ok;
                return std::make_shared<CompressionSession>(
                    setup, properties, std::make_unique<testing::GatedEncoder>(openX264Encoder(setup, properties), gate));
            });
        output.install(*encoder);
        PaintedWindow canvas(x(), QRect(0, 0, 321, 241), grey);
        QVERIFY(canvas.show());
        // The gate closes before the start, so the first picture is held inside the compressor.
        gate.close();
        // The encoder goes before the gate it waits at, open, whether the test passed or not.
        const auto release = qScopeGuard([&] {
            gate.open();
            encoder.reset();
        });
        start(configWith());
        QTRY_COMPARE_WITH_TIMEOUT(gate.arrivals(), 1, waitMs);
        canvas.fill(QRect(0, 0, 200, 200), blue);
        // khungDangNen reaching 2 while arrivals stays 1 shows the second picture was handed over
        // behind the held one without reaching the gate.
        QTRY_COMPARE_WITH_TIMEOUT(encoder->khungDangNen(), qint64(2), waitMs);
        QCOMPARE(gate.arrivals(), 1);
        QCOMPARE(output.frameCount(), qsizetype(0));
        gate.open();
        QTRY_COMPARE_WITH_TIMEOUT(output.frameCount(), qsizetype(2), waitMs);
    }

    // A 1 kHz tone played into the default output comes out of the audio encoder.
    void soundReachesTheAudioEncoder()
    {
        testing::PulseAudioSession sound;
        if (!sound.start())
            QSKIP(qPrintable("no PulseAudio sound server could be started for this test: " + sound.failure()));
        QMutex mutex;
        QList<QByteArray> packets;
        encoder->audio().setOnPacket([&](const QByteArray& packet, quint64) {
            QMutexLocker lock(&mutex);
            packets.append(packet);
        });
        ScreenEncoderConfig config = configWith();
        config.captureAudio = true;
        start(config);
        QVERIFY(encoder->hasStream());
        sound.startTone(1000);
        const auto count = [&] {
            QMutexLocker lock(&mutex);
            return packets.size();
        };
        // A second and a half of 40 ms packets, the tone in the newest of them.
        QTRY_VERIFY_WITH_TIMEOUT(count() >= 40, waitMs);
        sound.stopTone();
        encoder->stop();
        int error = 0;
        OpusDecoder* decoder = opus_decoder_create(48000, 2, &error);
        // Room for one frame of 1920 samples a channel, which is 40 ms at 48 kHz, stereo.
        std::vector<float> pcm(2 * 1920);
        double energy = 0;
        int samples = 0;
        // The last 15 packets are decoded so the decoder's state settles, but energy is summed
        // over the last 5 only.
        for (qsizetype i = count() - 15; i < count(); ++i) {
            const int frames = opus_decode_float(decoder, reinterpret_cast<const unsigned char*>(packets[i].constData()),
                                                 opus_int32(packets[i].size()), pcm.data(), 1920, 0);
            for (int j = 0; i >= count() - 5 && j < frames * 2; ++j, ++samples)
                energy += double(pcm[size_t(j)]) * pcm[size_t(j)];
        }
        opus_decoder_destroy(decoder);
        // The root mean square of those samples; the floor of 1 keeps an empty sum from dividing
        // by zero.
        const double rms = std::sqrt(energy / std::max(samples, 1));
        QVERIFY2(rms > 0.15, qPrintable(QString::number(rms)));
    }

    // Without a display to open there is no capture, only the permission text.
    void missingPermissionStopsTheStart()
    {
        // Without DISPLAY the permission check fails; the start must then leave no stream or
        // session, record the build identity under "ghiManHinh", and a second start with DISPLAY
        // back must succeed.
        const QByteArray display = qgetenv("DISPLAY");
        qunsetenv("DISPLAY");
        start(configWith());
        qputenv("DISPLAY", display);
        QVERIFY(!encoder->hasStream() && !encoder->hasSession());
        QCOMPARE(output.errorTexts(), QStringList{L10n::text(L10n::Lang::vi, QStringLiteral("perm.screen.missing"))});
        QCOMPARE(QuyenHeThong::daHoi().value(QStringLiteral("ghiManHinh")), QuyenHeThong::buildIdentity());
        start(configWith());
        QVERIFY(encoder->hasStream());
    }

    void closedWindowEndsTheCapture_data()
    {
        QTest::addColumn<bool>("stopAtOnce");
        QTest::newRow("owner rebuilds later") << false;
        QTest::newRow("owner stops inside its callback") << true;
    }

    // A window that closes ends its capture with the reason; the encoder starts again, also after
    // an owner that stopped it from inside the error callback, on the capture's own thread.
    void closedWindowEndsTheCapture()
    {
        QFETCH(bool, stopAtOnce);
        if (stopAtOnce) {
            // This handler stops the encoder from inside the error callback itself, on the
            // capture's thread.
            encoder->setOnError([this](const UserText& text) {
                {
                    QMutexLocker lock(&output.mutex);
                    output.errors.append(text.in(L10n::Lang::vi));
                }
                encoder->stop();
            });
        }
        PaintedWindow backdrop(x(), QRect(0, 0, 321, 241), grey, "Backdrop");
        auto closing = std::make_unique<PaintedWindow>(x(), QRect(20, 20, 120, 90), yellow, "Closing");
        QVERIFY(backdrop.show() && closing->show());
        focusAndWait(QStringLiteral("Closing"));
        QCOMPARE(encoder->outputSize(), QSize(120, 90));
        // Destroying the window is what ends its capture.
        closing.reset();
        QTRY_COMPARE_WITH_TIMEOUT(output.errorTexts(), QStringList{"Luồng chụp dừng: cửa sổ đã đóng"}, waitMs);
        // The stream is still there only when the owner did not stop it inside the callback.
        QCOMPARE(encoder->hasStream(), !stopAtOnce);
        focusAndWait(QStringLiteral("Closing"));
        QVERIFY(encoder->hasStream());
        // With the app's window gone, focusing falls back to the 320x240 display and forgets the
        // app.
        QCOMPARE(encoder->outputSize(), QSize(320, 240));
        QVERIFY(!encoder->focusedApp());
        QVERIFY(picture());
    }

    // A display switched off ends its capture; once it is back, capture starts again.
    void vanishedDisplayEndsTheCapture()
    {
        start(configWith());
        QVERIFY(encoder->hasStream());
        Display* raw = x().raw();
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(raw, x().root());
        QVERIFY(resources && resources->ncrtc > 0);
        const RRCrtc crtc = resources->crtcs[0];
        XRRCrtcInfo* lit = XRRGetCrtcInfo(raw, resources, crtc);
        QVERIFY(lit);
        // The first CRTC is disabled with no mode and no outputs, which takes the display away
        // under the running stream.
        QCOMPARE(XRRSetCrtcConfig(raw, resources, crtc, CurrentTime, 0, 0, None, RR_Rotate_0, nullptr, 0), Success);
        XSync(raw, False);
        QTRY_COMPARE_WITH_TIMEOUT(output.errorTexts(), QStringList{"Luồng chụp dừng: màn hình không còn"}, waitMs);
        // The saved position, mode, rotation and outputs are put back before the info is freed, so
        // the next start finds the display again.
        XRRSetCrtcConfig(raw, resources, crtc, CurrentTime, lit->x, lit->y, lit->mode, lit->rotation, lit->outputs,
                         lit->noutput);
        XSync(raw, False);
        XRRFreeCrtcInfo(lit);
        XRRFreeScreenResources(resources);
        start(configWith());
        QVERIFY(encoder->hasStream());
        QVERIFY(picture());
    }

    // Last: the X server goes away under a running capture; the program carries on.
    void lostServerEndsTheCapture()
    {
        start(configWith());
        QVERIFY(encoder->hasStream());
        // Ending the session takes the X server away while the stream runs.
        session.reset();
        QTRY_COMPARE_WITH_TIMEOUT(output.errorTexts(), QStringList{"Luồng chụp dừng: mất kết nối với máy chủ X"},
                                  waitMs);
        encoder->stop();
        start(configWith());
        // With no server left, no new stream can start.
        QVERIFY(!encoder->hasStream());
    }
};

QTEST_GUILESS_MAIN(ScreenCaptureTest)
#include "screen_capture_test.moc"
