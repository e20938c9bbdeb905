/*
 * Tests the order of the wake summary's rules with data rows, then checks the QML entry point
 * against a map. Each row starts from a state that is switched on and active every 10 minutes. The
 * row then changes a few fields, so every rule can be seen beating the rules below it.
 */
#include "panel/wake_summary.h"

#include <QTest>

using namespace ryn;
using State = WakeSummary::State;
using Parts = QList<WakeSummary::Part>;

// These declarations let State and Part be used as QTest data columns and fetched with QFETCH.
Q_DECLARE_METATYPE(WakeSummary::State)
Q_DECLARE_METATYPE(WakeSummary::Part)

// The rules in their order: off, no way to wake, waiting for the grant, held by a session, every
// so often, paused on battery.
class WakeSummaryTest : public QObject {
    Q_OBJECT

private slots:
    void rules_data()
    {
        QTest::addColumn<State>("state");
        QTest::addColumn<Parts>("parts");
        // Switched on and in force every 10 min, then changed.
        const auto on = [](auto change) {
            State state;
            state.enabled = true;
            state.scheduleActive = true;
            state.intervalMinutes = 10;
            change(state);
            return state;
        };
        // Every other flag is set as well, so a pass shows that "enabled = false" wins over all of
        // them.
        QTest::newRow("off beats everything") << on([](State& s) {
            s.enabled = false;
            s.available = false;
            s.needsAuthorization = true;
            s.holdingAwake = true;
        }) << Parts{{"wake.off.summary", {}}};
        // `needsAuthorization` and `holdingAwake` are also set, so the "unavailable" rule must
        // beat both.
        QTest::newRow("no wake backend") << on([](State& s) {
            s.available = false;
            s.needsAuthorization = true;
            s.holdingAwake = true;
        }) << Parts{{"wake.unavailable", {}}};
        QTest::newRow("waiting for the grant") << on([](State& s) {
            s.needsAuthorization = true;
            s.holdingAwake = true;
        }) << Parts{{"wake.needsAuth", {}}};
        QTest::newRow("held awake") << on([](State& s) { s.holdingAwake = true; }) << Parts{{"wake.holding", {}}};
        QTest::newRow("every, next at 14:30") << on([](State& s) { s.nextWakeText = QStringLiteral("14:30"); })
                                              << Parts{{"wake.every", {10}}, {"wake.next", {QStringLiteral("14:30")}}};
        QTest::newRow("every, none planned") << on([](State&) {}) << Parts{{"wake.every", {10}}};
        // `holdingAwake` without an active schedule must not give "holding"; the last rule
        // applies.
        QTest::newRow("held but paused on battery") << on([](State& s) {
            s.scheduleActive = false;
            s.holdingAwake = true;
        }) << Parts{{"wake.pausedBattery", {}}};
    }

    void rules()
    {
        QFETCH(State, state);
        QFETCH(Parts, parts);
        QCOMPARE(WakeSummary::of(state), parts);
    }

    void qmlReadsTheSameFields()
    {
        // `available` is left out of the map, so the test also relies on its default of true in
        // `parts`.
        const QVariantList parts = WakeSummary().parts({{"enabled", true}, {"scheduleActive", true}, {"intervalMinutes", 7},
                                                         {"nextWakeText", "09:05"}});
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts[0].toMap().value("key").toString(), QStringLiteral("wake.every"));
        QCOMPARE(parts[0].toMap().value("arguments").toList(), QVariantList{7});
        QCOMPARE(parts[1].toMap().value("arguments").toList(), QVariantList{"09:05"});
    }
};

QTEST_GUILESS_MAIN(WakeSummaryTest)
#include "wake_summary_test.moc"
