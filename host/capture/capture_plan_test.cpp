/*
 * Qt Test cases for CapturePlan, covering output sizes from outputSizeFor, and display and window
 * choice from choose on a fixed desktop of two displays and seven windows. Each data function adds
 * rows, and its matching slot fetches them with QFETCH and compares them, so every row runs as its
 * own case.
 */
#include "host/capture/capture_plan.h"

#include <QTest>

using namespace ryn;

// Registers the optional types with Qt's metatype system so they can serve as test data columns.
Q_DECLARE_METATYPE(std::optional<quint32>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Windows are on screen unless the caller passes false.
ShareableWindow windowOf(quint32 id, const char* app, QRect frame, bool onScreen = true)
{
    return ShareableWindow{id, QString::fromLatin1(app), frame, onScreen};
}

// Two displays, the main one listed second, and windows of two applications.
ShareableContent desktop()
{
    ShareableContent content;
    // Main display 10 is listed second, so putting it first in the ordered list and falling back
    // to the first listed display (20) can be told apart.
    content.displays = {{20, QRect(1920, 0, 1280, 1024)}, {10, QRect(0, 0, 1920, 1080)}};
    content.mainDisplayID = 10;
    // Editor's window 1 is exactly 80 wide and is rejected. Windows 2 and 4 both cover 120000
    // pixels, so 2 wins by order. Window 5 is larger but off screen. Small's window 6 at 81 by 81
    // qualifies, while window 7 at 80 high does not.
    content.windows = {
        windowOf(1, "org.example.Editor", QRect(0, 0, 80, 600)),
        windowOf(2, "org.example.Editor", QRect(0, 0, 400, 300)),
        windowOf(3, "org.example.Viewer", QRect(0, 0, 1000, 800)),
        windowOf(4, "org.example.Editor", QRect(10, 10, 300, 400)),
        windowOf(5, "org.example.Editor", QRect(0, 0, 900, 900), false),
        windowOf(6, "org.example.Small", QRect(5, 5, 81, 81)),
        windowOf(7, "org.example.Small", QRect(5, 5, 600, 80)),
    };
    return content;
}

} // namespace

class CapturePlanTest : public QObject {
    Q_OBJECT

private slots:
    void outputSize_data()
    {
        QTest::addColumn<QSizeF>("source");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<QSize>("output");
        QTest::newRow("scaled to the cap") << QSizeF(2560, 1440) << qint64(1920) << QSize(1920, 1080);
        // 1280 / 1728 ≈ 0.7407. 1117 times that is 827.4, which truncates to 827 and evens to 826.
        QTest::newRow("truncated, then even") << QSizeF(1728, 1117) << qint64(1280) << QSize(1280, 826);
        // A cap above the width keeps the scale at 1, and the odd 1511 becomes 1510.
        QTest::newRow("never scaled up") << QSizeF(1511, 982) << qint64(1920) << QSize(1510, 982);
        // Both odd sides lose their low bit without any scaling.
        QTest::newRow("odd source, large cap") << QSizeF(1921, 1081) << qint64(4000) << QSize(1920, 1080);
    }

    void outputSize()
    {
        QFETCH(QSizeF, source);
        QFETCH(qint64, cap);
        QFETCH(QSize, output);
        QCOMPARE(CapturePlan::outputSizeFor(source, cap), output);
    }

    void displays_data()
    {
        QTest::addColumn<std::optional<quint32>>("asked");
        QTest::addColumn<qint64>("index");
        QTest::addColumn<quint32>("captured");
        QTest::newRow("none asked: the main one") << std::optional<quint32>() << qint64(0) << 10u;
        // Display 20 sits at index 1 because the main display takes index 0 in the ordered list.
        QTest::newRow("the second in the list") << std::optional<quint32>(20) << qint64(1) << 20u;
        // The absent ID clamps the index to 0, while the captured display is the first listed in
        // content, 20.
        QTest::newRow("one that is gone: the first of the desktop") << std::optional<quint32>(99) << qint64(0) << 20u;
    }

    // The main display comes first in the list even where the desktop lists it second.
    void displays()
    {
        QFETCH(std::optional<quint32>, asked);
        QFETCH(qint64, index);
        QFETCH(quint32, captured);
        // No focused application is passed, so no window may be chosen and the source must be the
        // display's frame.
        const auto plan = CapturePlan::choose(desktop(), asked, std::nullopt, 1920);
        QVERIFY(plan);
        QCOMPARE(plan->displayIDs, (QList<quint32>{10, 20}));
        QCOMPARE(plan->currentDisplayIndex, index);
        QCOMPARE(plan->display.displayID, captured);
        QVERIFY(!plan->window);
        QCOMPARE(plan->sourceSize, QSizeF(plan->display.frame.size()));
    }

    void noDisplay()
    {
        ShareableContent content = desktop();
        // Windows stay in place: an empty display list alone makes choose return nothing.
        content.displays.clear();
        QVERIFY(!CapturePlan::choose(content, std::nullopt, std::nullopt, 1920));
    }

    void windows_data()
    {
        QTest::addColumn<std::optional<QString>>("app");
        QTest::addColumn<std::optional<quint32>>("window");
        // 80 pixels wide never qualifies; the one off screen neither; of equal areas the first wins.
        QTest::newRow("largest of equal areas") << std::optional<QString>("org.example.Editor")
                                                << std::optional<quint32>(2);
        QTest::newRow("81 by 81 qualifies") << std::optional<QString>("org.example.Small") << std::optional<quint32>(6);
        // An application without windows leaves the plan on the display, with no window.
        QTest::newRow("no window: the display") << std::optional<QString>("org.example.Absent")
                                                << std::optional<quint32>();
    }

    void windows()
    {
        QFETCH(std::optional<QString>, app);
        QFETCH(std::optional<quint32>, window);
        const auto plan = CapturePlan::choose(desktop(), std::nullopt, app, 1920);
        QVERIFY(plan);
        // Windows are compared by ID only. When one is chosen, the source size must also equal its
        // frame size.
        QCOMPARE(plan->window ? std::optional(plan->window->windowID) : std::nullopt, window);
        if (plan->window)
            QCOMPARE(plan->sourceSize, QSizeF(plan->window->frame.size()));
    }
};

// Runs the cases without a GUI application. The .moc include supplies the Q_OBJECT code for a
// class declared only in this source.
QTEST_GUILESS_MAIN(CapturePlanTest)
#include "capture_plan_test.moc"
