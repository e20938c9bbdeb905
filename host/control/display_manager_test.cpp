/*
 * Exercises DisplayManager against a FakeDisplays table and, in the last case, against a live Xvfb
 * server. Each fake case builds the manager through managerWith. That helper gives the fake to the
 * manager but keeps a raw pointer to it, so a case can edit the table or read what configurations
 * recorded, then call refresh so the manager picks up the change. The cases cover names and the
 * main flag, the fallback to pixel size, how offered modes are filtered and ordered, the captured
 * frame size, mirroring, and how each failure reaches the message and its signals.
 */
#include "host/control/display_manager.h"
#include "host/control/testing/fake_displays.h"
#include "platform/x11/randr_display_services.h"
#include "platform/x11/xvfb_session.h"

#include <QSignalSpy>
#include <QTest>

using namespace ryn;
using Mode = DisplayServices::Mode;

namespace {

using test::FakeDisplays;

// Takes a signed id so the expected DisplayManager modes read the same way, and converts it for
// FakeDisplays, which converts it back.
Mode mode(qint32 id, int width, int height, double refresh = 60, bool usable = true)
{
    return FakeDisplays::mode(quint32(id), width, height, refresh, usable);
}

FakeDisplays::Fake fake(quint32 id, int width, int height, quint32 mirrors = 0, bool builtIn = false)
{
    return FakeDisplays::fake(id, width, height, mirrors, builtIn);
}

} // namespace

class DisplayManagerTest : public QObject {
    Q_OBJECT

    // Keeps a pointer to the fake the manager owns.
    std::pair<std::unique_ptr<DisplayManager>, FakeDisplays*> managerWith(std::vector<FakeDisplays::Fake> displays,
                                                                          quint32 main)
    {
        // The raw pointer stays valid only while the returned manager owns the fake, which is why
        // both travel together in the pair.
        auto services = std::make_unique<FakeDisplays>();
        services->displays = std::move(displays);
        services->main = main;
        FakeDisplays* raw = services.get();
        auto manager = std::make_unique<DisplayManager>(std::move(services));
        // The first refresh fills displays(); without it every case would start from an empty
        // list.
        manager->refresh();
        return {std::move(manager), raw};
    }

private slots:
    void displaysAreNamedAndListed()
    {
        // Display 1 is built in and main, 2 and 3 are plain; the fake gives display 2 the current
        // mode id 200.
        auto [manager, services] = managerWith({fake(1, 2560, 1440, 0, true), fake(2, 1920, 1080), fake(3, 1280, 1024)}, 1);
        const auto& displays = manager->displays();
        QCOMPARE(displays.size(), size_t(3));
        QCOMPARE(L10n::text(L10n::Lang::vi, displays[0].nameKey), QStringLiteral("Màn hình tích hợp"));
        QVERIFY(displays[0].isMain);
        QCOMPARE(L10n::text(L10n::Lang::vi, displays[1].nameKey), QStringLiteral("Màn hình phụ"));
        QCOMPARE(displays[1].current, (DisplayManager::Mode {200, 1920, 1080, 60}));

        // After the main display moves to 2, display 1 keeps its built-in name even though it is
        // no longer main.
        services->main = 2;
        manager->refresh();
        QCOMPARE(L10n::text(L10n::Lang::vi, manager->displays()[1].nameKey), QStringLiteral("Màn hình chính"));
        QCOMPARE(L10n::text(L10n::Lang::vi, manager->displays()[0].nameKey), QStringLiteral("Màn hình tích hợp"));
    }

    void aDisplayWithoutCurrentModeUsesItsPixels()
    {
        FakeDisplays::Fake display = fake(1, 1600, 900);
        // With neither a current mode nor a mode list, the manager falls back to the 1600 × 900
        // pixel size, with id 0 and refresh 0.
        display.current.reset();
        display.modes.reset();
        auto [manager, services] = managerWith({display}, 1);
        QCOMPARE(manager->displays()[0].current, (DisplayManager::Mode {0, 1600, 900, 0}));
        QVERIFY(manager->displays()[0].modes.empty());
    }

    void modesAreDeduplicatedAndSorted()
    {
        // Mode 4 is unusable and is dropped. Only one entry per size survives: 2 (1920 × 1080 at
        // 30) and 6 (1920 × 1200 at 50) go, and the 60 Hz ones stay. The rest come out in falling
        // pixel count, 3,686,400 then two of 2,304,000 then 2,073,600.
        const auto modes = DisplayManager::offeredModes({mode(1, 1920, 1080, 60), mode(2, 1920, 1080, 30),
                                                         mode(3, 1920, 1200), mode(4, 800, 600, 60, false),
                                                         mode(5, 2560, 1440), mode(6, 1920, 1200, 50),
                                                         mode(7, 1200, 1920)});
        QCOMPARE(modes, (std::vector<DisplayManager::Mode> {{5, 2560, 1440, 60}, {3, 1920, 1200, 60},
                                                            {7, 1200, 1920, 60}, {1, 1920, 1080, 60}}));
    }

    void theCapturedFrameLeavesOutMirrors_data()
    {
        QTest::addColumn<std::vector<FakeDisplays::Fake>>("displays");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        // The width is the sum of the widths that are not mirrors and the height is the tallest,
        // e.g. 2560 + 1920 = 4480 by max(1440, 1080). In the mirrored row display 2 copies display
        // 1, so only 2560 × 1440 counts.
        QTest::newRow("none") << std::vector<FakeDisplays::Fake> {} << 0 << 0;
        QTest::newRow("two equal") << std::vector {fake(1, 1920, 1080), fake(2, 1920, 1080)} << 3840 << 1080;
        QTest::newRow("side by side") << std::vector {fake(1, 2560, 1440), fake(2, 1920, 1080)} << 4480 << 1440;
        QTest::newRow("mirrored") << std::vector {fake(1, 2560, 1440), fake(2, 1920, 1080, 1)} << 2560 << 1440;
    }

    void theCapturedFrameLeavesOutMirrors()
    {
        QFETCH(std::vector<FakeDisplays::Fake>, displays);
        QFETCH(int, width);
        QFETCH(int, height);
        auto [manager, services] = managerWith(displays, 1);
        QCOMPARE(manager->capturedFrameSize(), std::make_pair(width, height));
        // Only the two-display rows have a second display whose mirror flag can be compared.
        if (displays.size() == 2)
            QCOMPARE(manager->displays()[1].isMirrored, displays[1].mirrors != 0);
    }

    void mirroringPointsTheOthersAtTheMain()
    {
        // Display 2 is main, so only displays 1 and 3 are written; the main display never appears
        // in the record.
        auto [manager, services] = managerWith({fake(1, 1920, 1080), fake(2, 1920, 1080), fake(3, 1280, 1024)}, 2);
        manager->setMirror(true);
        QCOMPARE(services->record->mirrors, (QMap<quint32, quint32> {{1, 2}, {3, 2}}));
        QVERIFY(!manager->message());
        manager->setMirror(false);
        // The record is shared by every configuration, so switching off overwrites the same two
        // keys with 0. Each setMirror call completes one configuration, giving 2 completions.
        QCOMPARE(services->record->mirrors, (QMap<quint32, quint32> {{1, 0}, {3, 0}}));
        QCOMPARE(services->record->completions, 2);
    }

    void failuresEndInTheMessage()
    {
        auto [manager, services] = managerWith({fake(1, 1920, 1080), fake(2, 1920, 1080)}, 1);
        QSignalSpy displaysChanged(manager.get(), &DisplayManager::displaysChanged);
        QSignalSpy messageChanged(manager.get(), &DisplayManager::messageChanged);

        // No offered mode has id 999, so nothing is configured and the list is not refreshed.
        manager->setMode(DisplayManager::Mode {999, 1, 1, 0}, 1);
        QCOMPARE(manager->message()->in(L10n::Lang::vi), QStringLiteral("Không tìm thấy chế độ hiển thị đã chọn"));
        QCOMPARE(displaysChanged.count(), 0);

        services->completionCode = 1001;
        // The fake reads the code when a configuration begins, so setting it here makes the next
        // completion fail with 1001. Even a failed completion refreshes the list, giving one
        // displaysChanged.
        manager->setMode(DisplayManager::Mode {101, 0, 0, 0}, 1);
        QCOMPARE(services->record->modes.value(1), 101);
        QCOMPARE(manager->message()->in(L10n::Lang::vi), QStringLiteral("Đổi độ phân giải thất bại (mã 1001)"));
        QCOMPARE(displaysChanged.count(), 1);
        manager->setMirror(true);
        QCOMPARE(manager->message()->in(L10n::Lang::vi), QStringLiteral("Đổi chế độ gương thất bại (mã 1001)"));
        QCOMPARE(displaysChanged.count(), 2);

        // When no configuration can be opened, the list is not refreshed; displaysChanged stays at
        // 2.
        services->canBegin = false;
        manager->setMode(DisplayManager::Mode {101, 0, 0, 0}, 1);
        QCOMPARE(manager->message()->in(L10n::Lang::vi), QStringLiteral("Không mở được cấu hình màn hình"));
        manager->setMirror(false);
        QCOMPARE(manager->message()->in(L10n::Lang::vi), QStringLiteral("Không mở được cấu hình màn hình"));
        QCOMPARE(displaysChanged.count(), 2);
        // Five failures give only four messageChanged signals, because the repeated open-failure
        // text does not emit again.
        QCOMPARE(messageChanged.count(), 4);

        services->canBegin = true;
        services->completionCode = 0;
        // A successful change clears the message (5 signals). Clearing it again emits nothing, and
        // the success plus the explicit refresh bring displaysChanged to 4.
        manager->setMode(DisplayManager::Mode {101, 0, 0, 0}, 1);
        QVERIFY(!manager->message());
        QCOMPARE(messageChanged.count(), 5);
        manager->setMessage(std::nullopt);
        QCOMPARE(messageChanged.count(), 5);
        manager->refresh();
        QCOMPARE(displaysChanged.count(), 4);
    }

    void withoutDisplayServicesNothingIsListed()
    {
        // A manager without services lists nothing, reports a 0 × 0 frame and fails any
        // configuration with the open-failure message.
        DisplayManager manager(nullptr);
        manager.refresh();
        QVERIFY(manager.displays().empty());
        QCOMPARE(manager.capturedFrameSize(), std::make_pair(0, 0));
        manager.setMirror(true);
        QCOMPARE(manager.message()->in(L10n::Lang::vi), QStringLiteral("Không mở được cấu hình màn hình"));
    }

    void theXServerModeCanBeChanged()
    {
        XvfbSession session;
        QVERIFY(session.start());
        // Adds a 1024 × 768 mode to the server's output; 0 would mean the mode could not be added.
        const quint32 small = session.addMode(QSize(1024, 768));
        QVERIFY(small != 0);
        DisplayManager manager;
        manager.refresh();
        QCOMPARE(manager.displays().size(), size_t(1));
        // Taken as a copy, so screen.modes and screen.id stay usable after setMode changes the
        // list.
        const DisplayManager::Display screen = manager.displays().front();
        QCOMPARE(screen.nameKey, QStringLiteral("display.mainName"));
        QVERIFY(screen.isMain && !screen.isMirrored);
        QCOMPARE(screen.current.width, 1280);
        QCOMPARE(screen.modes.size(), size_t(2));
        QCOMPARE(screen.modes.back().width, 1024);

        manager.setMode(screen.modes.back(), screen.id);
        // On failure this prints the manager's message text.
        QVERIFY2(!manager.message(), qPrintable(manager.message().value_or(UserText()).in(L10n::Lang::vi)));
        QCOMPARE(manager.displays().front().current.width, 1024);
        QCOMPARE(manager.capturedFrameSize(), std::make_pair(1024, 768));

        // The first, larger mode returns the screen to its 1280 × 800 size.
        manager.setMode(screen.modes.front(), screen.id);
        QVERIFY(!manager.message());
        QCOMPARE(manager.capturedFrameSize(), std::make_pair(1280, 800));
    }
};

// Runs the slots with a non-GUI Qt application.
QTEST_GUILESS_MAIN(DisplayManagerTest)
#include "display_manager_test.moc"
