#include "viewer/window/stream_video_view.h"

#include "base/testing/temporary_stream_log.h"
#include "platform/x11/input_injector.h"
#include "protocol/session/cursor_kind.h"
#include "viewer/window/remote_screen_model.h"
#include "viewer/window/screen_window.h"
#include "viewer/window/testing/received_input.h"
#include "viewer/window/testing/window_rig.h"
#include "viewer/window/testing/window_test_main.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>

using namespace ryn;
using test::ColourCounts;
using test::Quadrants;
using test::ReceivedInput;

namespace {

constexpr int waitMs = 20000;

bool isSoftware()
{
    return qEnvironmentVariable("QT_QUICK_BACKEND") == QStringLiteral("software");
}

} // namespace

// The picture item in a real window on a private X server: the host's pictures where the fit puts
// them, in their colours, and the mouse and wheel as X delivers them, turned into input for a test
// host. Under QT_QUICK_BACKEND=software the same checks hold for the software renderer.
class StreamVideoViewTest : public QObject {
    Q_OBJECT

public:
    explicit StreamVideoViewTest(XvfbSession& xvfb) : xvfb_(xvfb) {}

private:
    XvfbSession& xvfb_;
    std::unique_ptr<test::WindowRig> rig_;
    std::unique_ptr<InputInjector> input_;
    ScreenWindow* window_ = nullptr;

    StreamVideoView& video() { return *window_->video(); }

    void open()
    {
        rig_->startHost();
        window_ = rig_->openHost(QStringLiteral("Máy thử"));
        QVERIFY(window_);
        QVERIFY(window_->video());
    }

    // Where a point of the item lies on the X screen.
    QPoint onScreen(QPointF itemPoint)
    {
        return window_->window()->mapToGlobal(video().mapToScene(itemPoint).toPoint());
    }

    // Waits until the window shows the quadrants and returns the window's picture; a null image
    // when they did not come.
    QImage waitForQuadrants(const Quadrants& quadrants)
    {
        QImage image;
        const bool shown = QTest::qWaitFor(
            [&] {
                image = window_->window()->grabWindow();
                const QRectF picture = video().videoRect();
                const QPoint middle = picture.center().toPoint();
                const QPoint topLeft((int(picture.left()) + middle.x()) / 2, std::max(60, (int(picture.top()) + middle.y()) / 2));
                return quadrants.quadrantOf(image.pixelColor(topLeft)) == 0;
            },
            waitMs);
        return shown ? image : QImage();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(test::WindowRig::start());
        input_ = InputInjector::open(xvfb_.displayName());
        QVERIFY(input_);
    }

    void init() { rig_ = std::make_unique<test::WindowRig>(); }

    void cleanup()
    {
        window_ = nullptr;
        rig_.reset();
    }

    void showsThePicture_data()
    {
        QTest::addColumn<QSize>("host");
        QTest::addColumn<QString>("fit");
        // Areas of the 1280x800 window that must be black, and the picture's rectangle.
        QTest::addColumn<QList<QRect>>("bars");
        QTest::addColumn<QRect>("picture");
        QTest::newRow("wide, frame") << QSize(1920, 1080) << "vuaKhung" << QList<QRect>{QRect(0, 762, 1280, 38)}
                                     << QRect(0, 40, 1280, 720);
        QTest::newRow("tall, frame") << QSize(1080, 1920) << "vuaKhung"
                                     << QList<QRect>{QRect(0, 60, 412, 740), QRect(868, 60, 412, 740)}
                                     << QRect(415, 0, 450, 800);
        QTest::newRow("tall, width") << QSize(1080, 1920) << "vuaBeNgang" << QList<QRect>{}
                                     << QRect(0, -738, 1280, 2276);
    }

    // The picture lies where the fit puts it, its quadrants in their colours, bars black.
    void showsThePicture()
    {
        QFETCH(QSize, host);
        QFETCH(QString, fit);
        QFETCH(QList<QRect>, bars);
        QFETCH(QRect, picture);
        open();
        window_->model().setKieuVuaKhung(fit);
        const Quadrants quadrants;
        QVERIFY(rig_->sendPictures(host, quadrants));
        QTRY_COMPARE_WITH_TIMEOUT(qRound(video().videoRect().width()), picture.width(), waitMs);
        const QImage image = waitForQuadrants(quadrants);
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), QSize(1280, 800) * window_->window()->devicePixelRatio());
        for (const QRect& bar : bars) {
            const ColourCounts counts = ColourCounts::of(image, bar, quadrants);
            QVERIFY2(counts.black == counts.total(), qPrintable(QStringLiteral("%1 of %2 black").arg(counts.black).arg(counts.total())));
        }
        // Each quadrant's visible part, away from the edges and the bar: its own colour only.
        const QRect visible = picture.intersected(QRect(0, 0, 1280, 800));
        const QPoint middle(picture.center().x(), picture.top() + picture.height() / 2);
        const QList<QRect> areas{
            QRect(QPoint(visible.left() + 8, std::max(visible.top(), 50) + 8), QPoint(middle.x() - 8, middle.y() - 8)),
            QRect(QPoint(middle.x() + 8, std::max(visible.top(), 50) + 8), QPoint(visible.right() - 8, middle.y() - 8)),
            QRect(QPoint(visible.left() + 8, middle.y() + 8), QPoint(middle.x() - 8, visible.bottom() - 8)),
            QRect(QPoint(middle.x() + 8, middle.y() + 8), QPoint(visible.right() - 8, visible.bottom() - 8)),
        };
        for (int i = 0; i < 4; ++i) {
            const ColourCounts counts = ColourCounts::of(image, areas[i], quadrants);
            QVERIFY2(counts.total() > 0 && counts.quadrant[size_t(i)] >= counts.total() * 99 / 100,
                     qPrintable(QStringLiteral("quadrant %1: %2 of %3").arg(i).arg(counts.quadrant[size_t(i)]).arg(counts.total())));
        }
    }

    // Pictures of one size reuse their textures; a new size makes new ones, and the picture shows
    // the new stream, nothing of the old.
    void texturesAcrossPictures()
    {
        open();
        const Quadrants first;
        QVERIFY(rig_->sendPictures(QSize(640, 360), first, 4));
        QVERIFY(!waitForQuadrants(first).isNull());
        const int perPicture = isSoftware() ? 1 : 3;
        QTRY_VERIFY_WITH_TIMEOUT(video().texturesMade() > 0, waitMs);
        if (!isSoftware())
            QCOMPARE(video().texturesMade(), perPicture);
        const Quadrants second{{0x8e24aa, 0x00acc1, 0xffffff, 0x6d4c41}};
        QVERIFY(rig_->sendPictures(QSize(1280, 720), second, 2));
        const QImage image = waitForQuadrants(second);
        QVERIFY(!image.isNull());
        if (!isSoftware())
            QCOMPARE(video().texturesMade(), 2 * perPicture);
        const ColourCounts counts = ColourCounts::of(image, QRect(20, 60, 1240, 680), first);
        QCOMPARE(counts.quadrant, (std::array<qint64, 4>{}));
        if (isSoftware())
            QVERIFY(test::TemporaryStreamLog::contents().contains(QStringLiteral("libswscale")));
    }

    // Clicks inside the picture go with their place, each button ending its batch; buttons over
    // the bars go without one.
    void buttons()
    {
        open();
        rig_->host().sendSealed(StreamMessage::hello, R"({"w":1920,"h":1080})");
        QTRY_COMPARE_WITH_TIMEOUT(video().videoRect(), QRectF(0, 40, 1280, 720), waitMs);
        QVERIFY(QTest::qWaitForWindowActive(window_->window(), waitMs));

        input_->moveTo(onScreen(QPointF(640, 400)));
        QTRY_VERIFY_WITH_TIMEOUT(ReceivedInput::events(rig_->host()).contains(QStringLiteral("move 0.500 0.500")), waitMs);
        qsizetype before = ReceivedInput::events(rig_->host()).size();
        input_->press(InputInjector::Button::left);
        input_->release(InputInjector::Button::left);
        QTRY_COMPARE_WITH_TIMEOUT(ReceivedInput::since(rig_->host(), before).filter(QStringLiteral("button")).size(), 2, waitMs);
        const QStringList click = ReceivedInput::since(rig_->host(), before);
        const qsizetype down = click.indexOf(QStringLiteral("button 0 1"));
        const qsizetype up = click.indexOf(QStringLiteral("button 0 0"));
        QVERIFY2(down > 0 && up > down, qPrintable(click.join(QStringLiteral(", "))));
        QCOMPARE(click[down - 1], QStringLiteral("move 0.500 0.500"));
        QCOMPARE(click[up - 1], QStringLiteral("move 0.500 0.500"));
        for (const QStringList& batch : ReceivedInput::batches(rig_->host())) {
            for (qsizetype i = 0; i < batch.size(); ++i) {
                if (batch[i].startsWith(QStringLiteral("button")))
                    QCOMPARE(i, batch.size() - 1);
            }
        }

        // The bottom bar: no place goes with the buttons, left or right.
        input_->moveTo(onScreen(QPointF(640, 780)));
        QTest::qWait(100);
        before = ReceivedInput::events(rig_->host()).size();
        input_->press(InputInjector::Button::left);
        input_->release(InputInjector::Button::left);
        input_->press(InputInjector::Button::right);
        input_->release(InputInjector::Button::right);
        QTRY_COMPARE_WITH_TIMEOUT(ReceivedInput::since(rig_->host(), before),
                                  (QStringList{"button 0 1", "button 0 0", "button 1 1", "button 1 0"}), waitMs);
    }

    // New pictures under a pointer at rest move nothing at the host: the person there keeps
    // their own pointer while the viewer's hand is still.
    void aRestingPointerMovesNothing()
    {
        open();
        QVERIFY(QTest::qWaitForWindowActive(window_->window(), waitMs));
        input_->moveTo(onScreen(QPointF(600, 380)));
        input_->moveTo(onScreen(QPointF(640, 400)));
        QTRY_VERIFY_WITH_TIMEOUT(ReceivedInput::events(rig_->host()).contains(QStringLiteral("move 0.500 0.500")), waitMs);
        const qsizetype before = ReceivedInput::events(rig_->host()).size();
        const Quadrants first;
        const Quadrants second{{0x8e24aa, 0x00acc1, 0xffffff, 0x6d4c41}};
        for (const Quadrants& quadrants : {first, second, first}) {
            QVERIFY(rig_->sendPictures(QSize(640, 360), quadrants, 2));
            QVERIFY(!waitForQuadrants(quadrants).isNull());
        }
        QCOMPARE(ReceivedInput::since(rig_->host(), before), QStringList());
        input_->moveTo(onScreen(QPointF(320, 400)));
        QTRY_VERIFY_WITH_TIMEOUT(ReceivedInput::since(rig_->host(), before).contains(QStringLiteral("move 0.250 0.500")), waitMs);
    }

    // A wheel notch is one unit upwards; a precise device's half notches are halves.
    void wheel()
    {
        open();
        QVERIFY(QTest::qWaitForWindowActive(window_->window(), waitMs));
        input_->moveTo(onScreen(QPointF(640, 400)));
        QTest::qWait(100);
        qsizetype before = ReceivedInput::events(rig_->host()).size();
        QVERIFY(input_->scroll(0, 1));
        QTRY_COMPARE_WITH_TIMEOUT(ReceivedInput::since(rig_->host(), before).filter(QStringLiteral("scroll")),
                                  QStringList{"scroll 0.0 1.0"}, waitMs);

        before = ReceivedInput::events(rig_->host()).size();
        const QPointF at = video().mapToScene(QPointF(640, 400));
        for (int i = 0; i < 2; ++i) {
            QWheelEvent precise(at, window_->window()->mapToGlobal(at), QPoint(0, 7), QPoint(0, 60), Qt::NoButton,
                                Qt::NoModifier, Qt::ScrollUpdate, false);
            QCoreApplication::sendEvent(window_->window(), &precise);
        }
        QTRY_COMPARE_WITH_TIMEOUT(ReceivedInput::since(rig_->host(), before).filter(QStringLiteral("scroll")),
                                  (QStringList{"scroll 0.0 0.5", "scroll 0.0 0.5"}), waitMs);
    }

    // The pointer takes the shape the host reports; a kind the viewer does not know is the arrow.
    void cursorFollowsTheHost()
    {
        open();
        rig_->host().sendSealed(StreamMessage::cursorShape, CursorKind::payload(CursorKind::iBeam));
        QTRY_COMPARE_WITH_TIMEOUT(video().cursor().shape(), Qt::IBeamCursor, waitMs);
        rig_->host().sendSealed(StreamMessage::cursorShape, CursorKind::payload(CursorKind::resizeDiagonalNESW));
        QTRY_COMPARE_WITH_TIMEOUT(video().cursor().shape(), Qt::SizeHorCursor, waitMs);
        rig_->host().sendSealed(StreamMessage::cursorShape, CursorKind::payload(CursorKind::unknown));
        QTRY_COMPARE_WITH_TIMEOUT(video().cursor().shape(), Qt::ArrowCursor, waitMs);
    }

    // The host hears the picture's width in device pixels.
    void reportsThePictureWidth()
    {
        open();
        rig_->host().sendSealed(StreamMessage::hello, R"({"w":1080,"h":1920})");
        const int expected = qRound(450 * window_->window()->effectiveDevicePixelRatio());
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QList<QByteArray> profiles = rig_->host().payloadsOf(StreamMessage::linkProfile);
                return !profiles.isEmpty()
                    && QJsonDocument::fromJson(profiles.last()).object().value(QStringLiteral("viewWidth")).toInt() == expected;
            }(),
            waitMs);
    }

    // Only the newest picture waits to be drawn; those it replaced are counted.
    void mailboxKeepsTheNewest()
    {
        PictureMailbox mailbox;
        QVERIFY(!mailbox.take());
        DecodedPicture picture;
        picture.width = 1;
        QVERIFY(mailbox.put(picture, 10));
        picture.width = 2;
        QVERIFY(!mailbox.put(picture, 20));
        picture.width = 3;
        QVERIFY(!mailbox.put(picture, 30));
        const std::optional<PictureMailbox::Delivery> taken = mailbox.take();
        QVERIFY(taken);
        QCOMPARE(taken->picture.width, 3);
        QCOMPARE(taken->serial, quint64(3));
        QCOMPARE(taken->handedAtNs, 30);
        QCOMPARE(mailbox.dropped(), quint64(2));
        QVERIFY(!mailbox.take());
        QVERIFY(mailbox.put(picture, 40));
    }
};

RYN_WINDOW_TEST_MAIN(StreamVideoViewTest)
#include "stream_video_view_test.moc"
