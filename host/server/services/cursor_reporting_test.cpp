/*
 * Tests CursorReporting against a real X server under Xvfb: two side-by-side windows show the
 * arrow and text cursors of one theme, XTest moves the pointer between them, and a test viewer's
 * received frames are read back as cursorShape kinds. The X session, the windows, the host and the
 * service live for the whole case, while init admits a fresh viewer for each test. Each test
 * starts and ends with the pointer at (100, 100) over the arrow window, so the next one starts
 * from the arrow shape.
 */
#include "host/server/services/cursor_reporting.h"

#include "host/server/testing/admitted_viewer.h"
#include "platform/x11/test_window.h"
#include "platform/x11/xvfb_session.h"

#include <QTest>

#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using namespace ryn;
using test::ServerFixture;
using test::TestViewer;

namespace {

// Timeout in milliseconds for every QTRY wait below.
constexpr int waitMs = 20000;

// A window showing one cursor of the theme while the pointer is over it.
class CursorArea {
public:
    // A cursor that fails to load leaves cursor_ at 0, which show() then reports as a failure.
    CursorArea(XDisplay& display, QRect geometry, const char* cursor)
        : display_(display), window_(display, TestWindow::spec(geometry)), cursor_(XcursorLibraryLoadCursor(display.raw(), cursor))
    {
        XDefineCursor(display.raw(), window_.id(), cursor_);
    }
    ~CursorArea() { XFreeCursor(display_.raw(), cursor_); }

    bool show() { return cursor_ != 0 && window_.show(); }

private:
    XDisplay& display_;
    TestWindow window_;
    Cursor cursor_;
};

} // namespace

class CursorReportingTest : public QObject {
    Q_OBJECT

    test::ServerTestEnvironment environment_;
    // Destruction runs in reverse of this order, so the viewer and service go before the host, and
    // the windows before the X session they live on.
    std::unique_ptr<XvfbSession> xvfb_;
    std::unique_ptr<CursorArea> arrows_;
    std::unique_ptr<CursorArea> text_;
    std::unique_ptr<ServerFixture> host_;
    std::shared_ptr<CursorReporting> reporting_;
    std::unique_ptr<TestViewer> viewer_;

    void movePointer(QPoint to)
    {
        // XTest takes screen -1 as the current screen; XSync waits until the server has handled
        // the motion before the test goes on.
        XTestFakeMotionEvent(xvfb_->display().raw(), -1, to.x(), to.y(), CurrentTime);
        XSync(xvfb_->display().raw(), False);
    }
    QList<int> shapes() const
    {
        QList<int> kinds;
        // Only cursorShape frames count; a payload that does not decode shows as 255, which
        // matches no expected kind and fails the comparison.
        for (const auto& frame : viewer_->frames->frames()) {
            if (frame.type == StreamMessage::cursorShape)
                kinds.append(CursorKind::fromPayload(frame.payload).value_or(CursorKind::Kind(255)));
        }
        return kinds;
    }
    void applyProfile(bool localCursor)
    {
        LinkProfile profile;
        profile.localCursor = localCursor;
        // The service hears of the viewer's profile as the adaptation's applying it tells every
        // service.
        const net::SessionConnection::Ptr guest = test::ServerProbe(host_->server).guest();
        // Runs the call on the server's queue, where linkProfileApplied asserts it must be, and
        // waits for it; the work it posts to the main thread runs later, hence the QTRY waits in
        // the tests.
        host_->server.queue().sync([&] { reporting_->linkProfileApplied(profile, guest); });
    }
    static qsizetype logSize() { return test::TemporaryStreamLog::contents().size(); }

private slots:
    void initTestCase()
    {
        QVERIFY(environment_.start());
        // Set before any cursor is loaded, so XcursorLibraryLoadCursor takes left_ptr and xterm
        // from this theme.
        qputenv("XCURSOR_THEME", "whiteglass");
        xvfb_ = std::make_unique<XvfbSession>();
        QVERIFY(xvfb_->start(QSize(640, 480)));
        arrows_ = std::make_unique<CursorArea>(xvfb_->display(), QRect(0, 0, 320, 480), "left_ptr");
        text_ = std::make_unique<CursorArea>(xvfb_->display(), QRect(320, 0, 320, 480), "xterm");
        QVERIFY(arrows_->show() && text_->show());
        // The starting position every test relies on: over the arrow window.
        movePointer(QPoint(100, 100));
        host_ = std::make_unique<ServerFixture>();
        QVERIFY(host_->started);
        reporting_ = std::make_shared<CursorReporting>(host_->server);
        // addService runs on the server's queue and sync waits for it, so the service is
        // registered before the first test runs.
        host_->server.queue().sync([this] { host_->server.addService(reporting_); });
    }
    void init()
    {
        viewer_ = test::admittedViewer(*host_);
        QVERIFY(viewer_);
    }
    void cleanup() { viewer_.reset(); }
    void cleanupTestCase() { host_.reset(); }

    // Asked twice, one watcher reports the shape shown now, then each change once.
    void shapesAreReportedOnChangeOnly()
    {
        // Log offset, so only lines written during this test are counted.
        const qsizetype logStart = logSize();
        applyProfile(true);
        // The second request must not start a second watcher: one arrow report and one log line.
        applyProfile(true);
        QTRY_COMPARE_WITH_TIMEOUT(shapes(), QList<int>{CursorKind::arrow}, waitMs);
        QCOMPARE(test::TemporaryStreamLog::contents().mid(logStart).count(QStringLiteral("bật báo hình con trỏ cho máy khách tự vẽ")), 1);
        // Into the right-hand window, which shows the text cursor.
        movePointer(QPoint(400, 100));
        QTRY_COMPARE_WITH_TIMEOUT(shapes(), (QList<int>{CursorKind::arrow, CursorKind::iBeam}), waitMs);
        // Still inside the text window: the shape does not change, so no new message may arrive
        // within the wait.
        movePointer(QPoint(500, 300));
        QTest::qWait(400);
        QCOMPARE(shapes(), (QList<int>{CursorKind::arrow, CursorKind::iBeam}));
        movePointer(QPoint(100, 100));
    }

    // A profile that no longer asks stops the reports; asking again reports the shape at once.
    void aProfileSwitchesReportingOffAndOn()
    {
        // Turning off happens on the main thread after the queue call returns, hence polling
        // isReporting.
        applyProfile(false);
        QTRY_VERIFY_WITH_TIMEOUT(!reporting_->isReporting(), waitMs);
        applyProfile(true);
        // The viewer is fresh from init, so its only shape frame is the arrow from the newly
        // started watcher.
        QTRY_COMPARE_WITH_TIMEOUT(shapes(), QList<int>{CursorKind::arrow}, waitMs);
        applyProfile(false);
        QTRY_VERIFY_WITH_TIMEOUT(!reporting_->isReporting(), waitMs);
        // With reporting off, crossing into the text window must send nothing.
        movePointer(QPoint(400, 100));
        QTest::qWait(400);
        QCOMPARE(shapes(), QList<int>{CursorKind::arrow});
        movePointer(QPoint(100, 100));
    }

    // The session's end stops the watcher.
    void theEndOfTheSessionStopsReporting()
    {
        applyProfile(true);
        QTRY_VERIFY_WITH_TIMEOUT(reporting_->isReporting(), waitMs);
        // Closing the viewer ends its session; sessionEnded then stops the watcher on the main
        // thread.
        viewer_.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!reporting_->isReporting(), waitMs);
    }
};

QTEST_GUILESS_MAIN(CursorReportingTest)
#include "cursor_reporting_test.moc"
