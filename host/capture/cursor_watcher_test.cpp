/*
 * Tests CursorWatcher against FakeCursors, a CursorSource whose current pointer, theme and named
 * pictures the test sets directly, and which counts themeCursor calls so that a table rebuild can
 * be seen. Each test gets a fresh watcher with a 5 ms tick, and every reported kind is recorded in
 * `reports`. The cases cover the fingerprint format, classification by own name and by image,
 * reporting on start and on change, and when a pointer that stays unknown leads to loading the
 * theme again.
 */
#include "host/capture/cursor_watcher.h"

#include <QSignalSpy>
#include <QTest>

using namespace ryn;

namespace {

// A cursor image whose pixels are all `shade`.
CursorImage imageOf(quint32 shade, QSize size = QSize(24, 24), QPoint hotSpot = QPoint(3, 3))
{
    CursorImage image;
    image.size = size;
    image.hotSpot = hotSpot;
    // Every pixel gets the same value, so two images differ only by shade, size or hot spot; 24x24
    // gives 576 pixels.
    image.pixels.assign(size_t(size.width() * size.height()), shade);
    return image;
}

class FakeCursors : public CursorSource {
public:
    std::optional<CursorImage> currentCursor() override { return current; }
    std::optional<CursorTheme> theme() override { return themeInUse; }
    std::optional<CursorImage> themeCursor(const QByteArray& name) override
    {
        // Counted on every call, found or not; buildTable calls this once per listed name, so any
        // change in the count means a rebuild.
        ++themeLookups;
        const auto found = pictures.constFind(name);
        return found == pictures.constEnd() ? std::nullopt : std::optional(*found);
    }

    std::optional<CursorImage> current;
    // This equals the theme the first buildTable records, so followTheme sees no change until a
    // test sets another.
    std::optional<CursorTheme> themeInUse = CursorTheme{"Adwaita", 24};
    // The theme's pictures by name.
    QHash<QByteArray, CursorImage> pictures;
    int themeLookups = 0;
};

} // namespace

class CursorWatcherTest : public QObject {
    Q_OBJECT

    FakeCursors* cursors = nullptr;
    std::unique_ptr<CursorWatcher> watcher;
    QList<CursorKind::Kind> reports;

    void show(const char* themeName)
    {
        // A name without a picture gives a default CursorImage from value().
        cursors->current = cursors->pictures.value(themeName);
    }
    // Ticks until one more table has been built, or at most `ticks` times; the ticks it took.
    int ticksUntilRebuild(int ticks)
    {
        const int before = cursors->themeLookups;
        for (int i = 1; i <= ticks; ++i) {
            watcher->tick();
            // Any rebuild moves the count; 0 means none happened within `ticks`.
            if (cursors->themeLookups != before)
                return i;
        }
        return 0;
    }

private slots:
    void init()
    {
        auto source = std::make_unique<FakeCursors>();
        cursors = source.get();
        // Only these names have pictures; every other themeCursor lookup returns none, and none is
        // skipped by buildTable.
        cursors->pictures = {
            {"left_ptr", imageOf(1)},   {"xterm", imageOf(2, QSize(24, 24), QPoint(12, 12))},
            {"hand2", imageOf(3)},      {"copy", imageOf(4)},
            {"text", imageOf(1)}, // the arrow's image again: the arrow, listed first, keeps it
            {"nwse-resize", imageOf(5)},
        };
        // The short tick lets QTRY_COMPARE see a report driven by the timer quickly.
        watcher = std::make_unique<CursorWatcher>(std::move(source), CursorWatcher::Timing{std::chrono::milliseconds(5)});
        reports.clear();
        watcher->onChange = [this](CursorKind::Kind kind) { reports.append(kind); };
    }

    void cleanup() { watcher.reset(); }

    void fingerprint()
    {
        CursorImage bare;
        bare.size = QSize(17, 23);
        bare.hotSpot = QPoint(4, 5);
        // No pixels, so the key is the text alone.
        QCOMPARE(CursorWatcher::fingerprint(bare), QByteArray("17x23@4,5"));
        const QByteArray full = CursorWatcher::fingerprint(imageOf(7, QSize(17, 23), QPoint(4, 5)));
        // 9 bytes of text plus 8 digest bytes.
        QCOMPARE(full.size(), qsizetype(9 + 8));
        QVERIFY(full.startsWith("17x23@4,5"));
        // Same size and hot spot with other pixels: only the digest part differs.
        QVERIFY(full != CursorWatcher::fingerprint(imageOf(8, QSize(17, 23), QPoint(4, 5))));
    }

    void classify_data()
    {
        QTest::addColumn<QByteArray>("shown");
        QTest::addColumn<QByteArray>("ownName");
        QTest::addColumn<int>("kind");
        QTest::newRow("arrow") << QByteArray("left_ptr") << QByteArray() << int(CursorKind::arrow);
        QTest::newRow("text") << QByteArray("xterm") << QByteArray() << int(CursorKind::iBeam);
        QTest::newRow("hand") << QByteArray("hand2") << QByteArray() << int(CursorKind::pointingHand);
        QTest::newRow("copy") << QByteArray("copy") << QByteArray() << int(CursorKind::dragCopy);
        QTest::newRow("diagonal") << QByteArray("nwse-resize") << QByteArray() << int(CursorKind::resizeDiagonalNWSE);
        QTest::newRow("shared image keeps the first kind") << QByteArray("text") << QByteArray() << int(CursorKind::arrow);
        // The own name grabbing maps to closedHand, although the image is the arrow's.
        QTest::newRow("own name comes first") << QByteArray("left_ptr") << QByteArray("grabbing")
                                              << int(CursorKind::closedHand);
        // watch is not in the name table, so classify falls back to the image, which is hand2's.
        QTest::newRow("unknown own name falls back to the image") << QByteArray("hand2") << QByteArray("watch")
                                                                  << int(CursorKind::pointingHand);
        // An empty `shown` selects shade 99, which no theme picture has.
        QTest::newRow("image not in the theme") << QByteArray() << QByteArray() << int(CursorKind::unknown);
    }

    void classify()
    {
        QFETCH(QByteArray, shown);
        QFETCH(QByteArray, ownName);
        QFETCH(int, kind);
        // Built for each row, because init gives a fresh watcher whose table is empty.
        watcher->buildTable();
        cursors->current = shown.isEmpty() ? imageOf(99) : cursors->pictures.value(shown);
        cursors->current->name = ownName;
        QCOMPARE(int(watcher->classify()), kind);
    }

    void noCursorIsUnknown()
    {
        watcher->buildTable();
        cursors->current.reset();
        QCOMPARE(watcher->classify(), CursorKind::unknown);
    }

    // The first tick of every start reports, also when the kind is the one reported before.
    void everyStartReportsAtOnce()
    {
        show("xterm");
        watcher->start();
        QVERIFY(watcher->isRunning());
        // start reports at once, before any timer tick.
        QCOMPARE(reports, QList<CursorKind::Kind>{CursorKind::iBeam});
        watcher->tick();
        // The same kind again brings no report.
        QCOMPARE(reports.size(), qsizetype(1));
        show("hand2");
        // The change is picked up by a tick of the running timer, not by a direct call.
        QTRY_COMPARE(reports, (QList<CursorKind::Kind>{CursorKind::iBeam, CursorKind::pointingHand}));
        watcher->stop();
        QVERIFY(!watcher->isRunning());
        watcher->start();
        // start forgot the last kind, so the unchanged pointingHand is reported a second time.
        QCOMPARE(reports.last(), CursorKind::pointingHand);
        QCOMPARE(reports.size(), qsizetype(3));
    }

    // An unrecognised pointer is reported once; staying on it looks at the theme every 20th tick,
    // and loads it again only when the desktop changed its theme or its size, or cannot tell.
    void unknownPointerReloadsAChangedTheme_data()
    {
        QTest::addColumn<std::optional<CursorTheme>>("next");
        QTest::addColumn<bool>("reloads");
        QTest::newRow("same theme") << std::optional(CursorTheme{"Adwaita", 24}) << false;
        QTest::newRow("other theme") << std::optional(CursorTheme{"DMZ-White", 24}) << true;
        QTest::newRow("other size") << std::optional(CursorTheme{"Adwaita", 48}) << true;
        QTest::newRow("unknown theme") << std::optional<CursorTheme>() << true;
    }

    void unknownPointerReloadsAChangedTheme()
    {
        QFETCH(std::optional<CursorTheme>, next);
        QFETCH(bool, reloads);
        watcher->buildTable();
        cursors->current = imageOf(99);
        cursors->themeInUse = next;
        // Each tick classifies shade 99 as unknown, and the 20th calls followTheme. Adwaita at 24
        // equals the held theme, so no rebuild happens in 25 ticks; any other theme or none
        // rebuilds at 20.
        QCOMPARE(ticksUntilRebuild(25), reloads ? 20 : 0);
        // However many ticks pass, unknown is reported only once.
        QCOMPARE(reports, QList<CursorKind::Kind>{CursorKind::unknown});
        // A theme just loaded is not loaded again while it stays.
        if (next) {
            // In 45 more ticks followTheme runs twice, each time finding the theme just loaded. An
            // unreadable theme is skipped here, because it would rebuild each time.
            QCOMPARE(ticksUntilRebuild(45), 0);
        }
    }

    // The table of a reloaded theme knows that theme's pictures.
    void reloadedThemeIsUsed()
    {
        watcher->buildTable();
        cursors->current = imageOf(42);
        cursors->themeInUse = CursorTheme{"DMZ-White", 24};
        // Shade 42 matched no picture before; after the rebuild left_ptr has it, so it classifies
        // as the arrow.
        cursors->pictures.insert("left_ptr", imageOf(42));
        QCOMPARE(ticksUntilRebuild(25), 20);
        QCOMPARE(watcher->classify(), CursorKind::arrow);
    }

    // A recognised pointer in between starts the count again.
    void knownPointerResetsTheCount()
    {
        watcher->buildTable();
        cursors->themeInUse = CursorTheme{"DMZ-White", 24};
        cursors->current = imageOf(99);
        // 19 unknown ticks are one short of the look.
        QCOMPARE(ticksUntilRebuild(19), 0);
        show("left_ptr");
        // One known tick resets the count to 0.
        QCOMPARE(ticksUntilRebuild(1), 0);
        cursors->current = imageOf(99);
        // A full 20 unknown ticks are needed again, not one.
        QCOMPARE(ticksUntilRebuild(20), 20);
        QCOMPARE(reports, (QList<CursorKind::Kind>{CursorKind::unknown, CursorKind::arrow, CursorKind::unknown}));
    }
};

QTEST_GUILESS_MAIN(CursorWatcherTest)
#include "cursor_watcher_test.moc"
