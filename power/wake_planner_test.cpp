/*
 * Checks WakePlanner and SlotText against fixed instants: a table of windows and start times in
 * Saigon, which keeps one offset all year, the default counts, an explicit limit, both Berlin
 * clock changes, and the slot-text round trip. Each planned list is checked for its size, its
 * first and last local times, window membership, strictly rising instants, and texts equal to
 * SlotText::of for the same instant.
 */
#include "power/slot_text.h"
#include "power/wake_planner.h"

#include <QTest>

using namespace ryn;

namespace {

const QTimeZone saigon("Asia/Ho_Chi_Minh");
const QTimeZone berlin("Europe/Berlin");

// "yyyy-MM-dd HH:mm:ss" in that zone.
QDateTime local(const QTimeZone& zone, const QString& text)
{
    // Splits the text at fixed positions: the first ten characters are the date and everything
    // after the space at index 10 is the time, both read as ISO.
    return QDateTime(QDate::fromString(text.left(10), Qt::ISODate), QTime::fromString(text.mid(11), Qt::ISODate), zone);
}

QString hhmm(const QDateTime& instant, const QTimeZone& zone)
{
    return instant.toTimeZone(zone).toString(QStringLiteral("HH:mm"));
}

} // namespace

class WakePlannerTest : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the interval, window hours, local now, expected count, and first and last
    // slot; slots start one minute after now. In the first row, 10:03:30 plus a minute is
    // 10:04:30, so 10:00 is skipped and 24 slots run from 10:05 to 10:05 + 23 × 5 min = 12:00.
    void plans_data()
    {
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("now");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        const QString day = QStringLiteral("2026-05-04 ");
        QTest::newRow("5 min, whole day, 10:03:30") << 5 << 0 << 24 << day + "10:03:30" << 24 << "10:05" << "12:00";
        QTest::newRow("15 min, 22 to 6, at 20:10") << 15 << 22 << 6 << day + "20:10:00" << 8 << "22:00" << "23:45";
        QTest::newRow("60 min, whole day, 10:00:30") << 60 << 0 << 24 << day + "10:00:30" << 8 << "11:00" << "18:00";
        QTest::newRow("exactly a minute ahead is taken") << 5 << 0 << 24 << day + "10:04:00" << 24 << "10:05"
                                                         << "12:00";
        QTest::newRow("59 s ahead is not") << 5 << 0 << 24 << day + "10:04:01" << 24 << "10:10" << "12:05";
        QTest::newRow("7 to 7 is the whole day") << 15 << 7 << 7 << day + "10:00:00" << 8 << "10:15" << "12:00";
        // This window is not the whole day, so 23:00 is skipped: from 21:00 the eight hourly slots
        // are 21, 22, then 00 to 05.
        QTest::newRow("0 to 23 leaves 23:00 out") << 60 << 0 << 23 << day + "20:30:00" << 8 << "21:00" << "05:00";
        // An interval over 60 leaves one slot per hour at minute 0, and ceil(120 / 90) = 2 is
        // raised to the minimum of 8.
        QTest::newRow("90 min, hourly at minute 0") << 90 << 0 << 24 << day + "10:20:00" << 8 << "11:00" << "18:00";
        QTest::newRow("10 min gives 12") << 10 << 0 << 24 << day + "10:00:00" << 12 << "10:10" << "12:00";
        QTest::newRow("30 min gives 8") << 30 << 0 << 24 << day + "10:00:00" << 8 << "10:30" << "14:00";
        QTest::newRow("interval under 5 counts as 5") << 1 << 0 << 24 << day + "10:00:00" << 24 << "10:05" << "12:00";
        // A minute after 23:50 is 23:51, so the plan starts at midnight, still inside the 22-to-2
        // window.
        QTest::newRow("over midnight from 23:50") << 10 << 22 << 2 << day + "23:50:00" << 12 << "00:00" << "01:50";
        // Hours 30 to 40 admit no hour of the day, so all 26 scanned hours yield nothing.
        QTest::newRow("a window no hour fits") << 5 << 30 << 40 << day + "10:00:00" << 0 << "" << "";
    }
    void plans()
    {
        QFETCH(int, interval);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QString, now);
        QFETCH(int, count);
        QFETCH(QString, first);
        QFETCH(QString, last);
        const WakeWindow window{interval, start, end};
        const QList<PlannedSlot> plan = WakePlanner::plan(window, local(saigon, now), saigon);
        QCOMPARE(plan.size(), count);
        if (plan.isEmpty())
            return;
        QCOMPARE(hhmm(plan.front().at, saigon), first);
        QCOMPARE(hhmm(plan.back().at, saigon), last);
        for (qsizetype i = 0; i < plan.size(); ++i) {
            QVERIFY(window.admits(plan[i].at.toTimeZone(saigon).time().hour()));
            QCOMPARE(plan[i].text, SlotText::of(plan[i].at, saigon));
            if (i > 0)
                QVERIFY(plan[i - 1].at < plan[i].at);
        }
    }

    void defaultCounts_data()
    {
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("count");
        QTest::newRow("5") << 5 << 24;
        QTest::newRow("10") << 10 << 12;
        QTest::newRow("15") << 15 << 8;
        QTest::newRow("30") << 30 << 8;
        QTest::newRow("60") << 60 << 8;
        // ceil(120 / 7) = ceil(17.14) = 18, inside the 8-to-24 clamp; interval 0 is raised to 5
        // first, giving 24.
        QTest::newRow("7") << 7 << 18;
        QTest::newRow("0") << 0 << 24;
    }
    void defaultCounts()
    {
        QFETCH(int, interval);
        QFETCH(int, count);
        QCOMPARE(WakePlanner::defaultSlotCount(interval), count);
    }

    void limitIsKept()
    {
        const QList<PlannedSlot> plan =
            WakePlanner::plan({5, 0, 24}, local(saigon, QStringLiteral("2026-05-04 10:00:00")), saigon, 3);
        QCOMPARE(plan.size(), 3);
    }

    void springForwardHasNoSlotInTheMissingHour()
    {
        // 29 March 2026 in Berlin: 02:00 becomes 03:00.
        const QList<PlannedSlot> plan =
            WakePlanner::plan({15, 0, 24}, local(berlin, QStringLiteral("2026-03-29 01:30:00")), berlin);
        // From 01:31 the 01:00 hour gives only 01:45; the next hour, one real hour later, reads
        // 03:00, so no text reads 02. A whole day at 15 min scans 8 / 4 + 2 = 4 hours, enough for
        // eight slots.
        QCOMPARE(plan.size(), 8);
        QStringList texts;
        for (const PlannedSlot& slot : plan)
            texts << slot.text;
        QCOMPARE(texts, (QStringList{"03/29/26 01:45:00", "03/29/26 03:00:00", "03/29/26 03:15:00", "03/29/26 03:30:00",
                                     "03/29/26 03:45:00", "03/29/26 04:00:00", "03/29/26 04:15:00", "03/29/26 04:30:00"}));
        QCOMPARE(plan[0].at.secsTo(plan[1].at), 15 * 60);
    }

    void fallBackPlansTheDoubledHourTwice()
    {
        // 25 October 2026 in Berlin: 03:00 becomes 02:00, so 02:00 to 03:00 comes twice.
        const QDateTime now = QDateTime(QDate(2026, 10, 24), QTime(23, 50), QTimeZone::utc());
        const QList<PlannedSlot> plan = WakePlanner::plan({30, 2, 3}, now, berlin);
        // 23:50 UTC is 01:50 summer time, so the scan starts at 01:00 local, and each of the two
        // hours labelled 02 gives 02:00 and 02:30. The 26-hour scan ends at 01:00 local the next
        // night, before the window opens again, so only four of the eight default slots exist.
        QCOMPARE(plan.size(), 4);
        QStringList texts;
        for (const PlannedSlot& slot : plan)
            texts << slot.text;
        QCOMPARE(texts, (QStringList{"10/25/26 02:00:00", "10/25/26 02:30:00", "10/25/26 02:00:00", "10/25/26 02:30:00"}));
        QCOMPARE(plan[0].at, QDateTime(QDate(2026, 10, 25), QTime(0, 0), QTimeZone::utc()));
        QCOMPARE(plan[2].at, QDateTime(QDate(2026, 10, 25), QTime(1, 0), QTimeZone::utc()));
        QCOMPARE(plan[3].at, QDateTime(QDate(2026, 10, 25), QTime(1, 30), QTimeZone::utc()));

        const QList<PlannedSlot> wholeDay = WakePlanner::plan({30, 0, 24}, now, berlin);
        // The whole-day scan of 8 / 2 + 2 = 6 hours yields 02:00 and 02:30 twice, then 03:00 at
        // index 4, 30 real minutes after the second 02:30.
        QCOMPARE(wholeDay.size(), 8);
        QCOMPARE(wholeDay[4].text, QStringLiteral("10/25/26 03:00:00"));
        QCOMPARE(wholeDay[3].at.secsTo(wholeDay[4].at), 30 * 60);
    }

    void slotTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("a slot") << "05/04/26 10:05:00" << true;
        QTest::newRow("ISO") << "2026-05-04 10:05" << false;
        QTest::newRow("month 13") << "13/04/26 10:05:00" << false;
        QTest::newRow("empty") << "" << false;
    }
    void slotTexts()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const std::optional<QDateTime> instant = SlotText::parse(text, saigon);
        QCOMPARE(instant.has_value(), valid);
        if (valid) {
            QCOMPARE(SlotText::of(*instant, saigon), text);
            // Saigon is seven hours ahead of UTC, so 10:05 local is 03:05 UTC.
            QCOMPARE(instant->toUTC(), QDateTime(QDate(2026, 5, 4), QTime(3, 5), QTimeZone::utc()));
        }
    }
};

QTEST_GUILESS_MAIN(WakePlannerTest)
#include "wake_planner_test.moc"
