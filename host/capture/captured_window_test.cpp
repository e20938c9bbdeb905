/*
 * Tests CapturedWindow's refresh interval and fallbacks with a query that counts its calls and
 * answers only for window 7.
 */
#include "host/capture/captured_window.h"

#include <QTest>

using namespace ryn;

class CapturedWindowTest : public QObject {
    Q_OBJECT

    int queries = 0;
    std::optional<QRect> answer;

    CapturedWindow::FrameQuery query()
    {
        return [this](quint32 id) {
            ++queries;
            return id == 7 ? answer : std::nullopt;
        };
    }

private slots:
    void init()
    {
        queries = 0;
        answer.reset();
    }

    void nothingWhileADisplayIsCaptured()
    {
        CapturedWindow window;
        // At 5 s the interval has passed, but with no ID set the query is skipped.
        QCOMPARE(window.currentFrame(5, query()), std::optional<QRect>());
        QCOMPARE(queries, 0);
    }

    // The window system is asked at most every 0.1 s; a window that has closed keeps its last
    // known frame.
    void refreshedAtMostEveryTenthOfASecond()
    {
        CapturedWindow window;
        window.set(7, QRect(10, 20, 300, 200));
        answer = QRect(15, 25, 300, 200);
        QCOMPARE(window.currentFrame(5.0, query()), answer);
        // 0.05 s after the read at 5.0 is within 0.1 s, so the cache answers and the count stays
        // 1.
        QCOMPARE(window.currentFrame(5.05, query()), answer);
        QCOMPARE(queries, 1);
        answer.reset();
        // At 5.2 the query runs but finds nothing, so the frame read at 5.0 is kept.
        QCOMPARE(window.currentFrame(5.2, query()), std::optional(QRect(15, 25, 300, 200)));
        QCOMPARE(queries, 2);
        answer = QRect(0, 0, 1, 50);
        // A frame only 1 pixel wide counts as unreadable, so the last good frame is returned.
        QCOMPARE(window.currentFrame(5.4, query()), std::optional(QRect(15, 25, 300, 200)));
        window.clear();
        // After clear, no ID remains and nothing is returned.
        QCOMPARE(window.currentFrame(6, query()), std::optional<QRect>());
    }
};

QTEST_GUILESS_MAIN(CapturedWindowTest)
#include "captured_window_test.moc"
