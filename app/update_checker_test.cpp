/*
 * Tests UpdateChecker against a FakeUpdater, with the bundle entries set through environment
 * variables and log lines counted in a temporary stream log. The cases cover which builds qualify,
 * a single start across repeated prepare calls, where the version comes from, and the relaunch
 * rule before prepare, without a session and during one. Most cases use a 50 ms recheck period.
 * The last case keeps the default minute and drives the question the updater received.
 */
#include "app/update_checker.h"

#include "app/testing/fake_updater.h"
#include "base/bundle_info.h"
#include "base/testing/temporary_stream_log.h"

#include <QTest>

using namespace ryn;
using test::FakeUpdater;

namespace {

// These must match the checker's log lines exactly. Tests compare counts against a count taken
// beforehand, because the log is shared across all cases.
const QString postponed = QString::fromUtf8("có bản mới nhưng đang có phiên điều khiển — hoãn cài lại");
const QString installing = QString::fromUtf8("phiên đã xong — cài bản mới");

void setBundle(const QString& name, const QByteArray& value)
{
    // For example, setBundle("X", "1") sets the process environment variable RYN_BUNDLE_X to "1";
    // the variable persists until it is changed or removed.
    qputenv(("RYN_BUNDLE_" + name).toUtf8().constData(), value);
}

int countOf(const QString& line)
{
    return int(test::TemporaryStreamLog::contents().count(line));
}

} // namespace

class UpdateCheckerTest : public QObject {
    Q_OBJECT

    test::TemporaryStreamLog log_;
    // Recheck every 50 ms, so several rechecks fit well inside the 5 s waits below.
    const UpdateChecker::Times quick{std::chrono::milliseconds(50)};

private slots:
    void initTestCase() { QVERIFY(log_.start()); }

    void init()
    {
        // Resets to a qualifying build before each case, since `supported` leaves whatever its row
        // set in the environment.
        setBundle(BundleInfo::updateFeedKey, "https://updates.example/feed.xml");
        setBundle(BundleInfo::updateKeyKey, "key");
        setBundle(BundleInfo::distroPackagedKey, "false");
    }

    void supported_data()
    {
        QTest::addColumn<QByteArray>("feed");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("packaged");
        QTest::addColumn<bool>("framework");
        QTest::addColumn<bool>("supported");
        // Each row after the first breaks exactly one condition of isSupported, so each one gives
        // false.
        QTest::newRow("all there") << QByteArray("https://u/f") << QByteArray("k") << QByteArray("false") << true << true;
        QTest::newRow("feed but an empty key") << QByteArray("https://u/f") << QByteArray() << QByteArray("false")
                                               << true << false;
        QTest::newRow("key but no feed") << QByteArray() << QByteArray("k") << QByteArray("false") << true << false;
        QTest::newRow("a distribution's package") << QByteArray("https://u/f") << QByteArray("k") << QByteArray("true")
                                                  << true << false;
        QTest::newRow("no framework") << QByteArray("https://u/f") << QByteArray("k") << QByteArray("false") << false
                                      << false;
    }

    void supported()
    {
        QFETCH(QByteArray, feed);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, packaged);
        QFETCH(bool, framework);
        setBundle(BundleInfo::updateFeedKey, feed);
        setBundle(BundleInfo::updateKeyKey, key);
        setBundle(BundleInfo::distroPackagedKey, packaged);
        auto updater = std::make_unique<FakeUpdater>(framework);
        FakeUpdater& fake = *updater;
        UpdateChecker checker(std::move(updater));
        QTEST(checker.isSupported(), "supported");
        checker.prepare([] { return false; });
        checker.checkForUpdates();
        // checkForUpdates reaches the fake only after a start, so both counters are 1 for a
        // supported build and 0 otherwise.
        QCOMPARE(fake.starts, checker.isSupported() ? 1 : 0);
        QCOMPARE(fake.checks, fake.starts);
    }

    // The updater starts once however often the start-up runs; each run replaces the question.
    void oneUpdaterAcrossRuns()
    {
        auto updater = std::make_unique<FakeUpdater>();
        FakeUpdater& fake = *updater;
        UpdateChecker checker(std::move(updater), quick);
        checker.prepare([] { return false; });
        // This second prepare does not start the updater again, but it replaces the callback. The
        // question the updater already holds therefore now reports a session and returns true.
        checker.prepare([] { return true; });
        QCOMPARE(fake.starts, 1);
        QVERIFY(checker.hasController());
        QVERIFY(fake.question([] {}));
    }

    void versionFromTheBuild()
    {
        setBundle(BundleInfo::versionKey, "1.2.3");
        QCOMPARE(UpdateChecker::currentVersion(), QStringLiteral("1.2.3"));
        // After the variable is removed, the case asks only that the version is not "?".
        qunsetenv("RYN_BUNDLE_CFBundleShortVersionString");
        QVERIFY(UpdateChecker::currentVersion() != QStringLiteral("?"));
    }

    // Before the start-up asks about sessions, nothing is put off.
    void beforeTheQuestionIsSet()
    {
        UpdateChecker checker(std::make_unique<FakeUpdater>(), quick);
        const int before = countOf(postponed);
        bool installed = false;
        // With no prepare yet, the default callback says no session: the call returns false, logs
        // nothing and sets no timer.
        QVERIFY(!checker.shouldPostponeRelaunch([&] { installed = true; }));
        QCOMPARE(countOf(postponed), before);
        QVERIFY(!installed);
    }

    void withoutASession()
    {
        UpdateChecker checker(std::make_unique<FakeUpdater>(), quick);
        checker.prepare([] { return false; });
        const int before = countOf(postponed);
        int installs = 0;
        QVERIFY(!checker.shouldPostponeRelaunch([&] { ++installs; }));
        // Three recheck periods pass, long enough to show that no timer was set to install later.
        QTest::qWait(150);
        QCOMPARE(installs, 0);
        QCOMPARE(countOf(postponed), before);
    }

    // Put off while the session runs, asked again each period without a line, installed once at
    // the first check after it ended.
    void withASession()
    {
        UpdateChecker checker(std::make_unique<FakeUpdater>(), quick);
        bool session = true;
        int asked = 0;
        checker.prepare([&] {
            ++asked;
            return session;
        });
        const int postponedBefore = countOf(postponed);
        const int installingBefore = countOf(installing);
        int installs = 0;
        QVERIFY(checker.shouldPostponeRelaunch([&] { ++installs; }));
        QCOMPARE(countOf(postponed), postponedBefore + 1);
        // `asked` counts the first call from shouldPostponeRelaunch plus one per timer pass, so
        // reaching 4 means at least three rechecks ran while the session went on. The postponed
        // line still appears only once.
        QVERIFY(QTest::qWaitFor([&] { return asked >= 4; }, 5000));
        QCOMPARE(installs, 0);
        QCOMPARE(countOf(postponed), postponedBefore + 1);
        session = false;
        // The first pass after the session ends installs; the extra 150 ms shows that no further
        // pass installs a second time.
        QVERIFY(QTest::qWaitFor([&] { return installs == 1; }, 5000));
        QTest::qWait(150);
        QCOMPARE(installs, 1);
        QCOMPARE(countOf(installing), installingBefore + 1);
    }

    // The real minute, and the checker's updater started by prepare: the framework's question
    // reaches the rule.
    void theFrameworksQuestion()
    {
        auto updater = std::make_unique<FakeUpdater>();
        FakeUpdater& fake = *updater;
        UpdateChecker checker(std::move(updater));
        checker.prepare([] { return true; });
        bool installed = false;
        // fake.question is the lambda that prepare handed to start, so calling it goes through
        // shouldPostponeRelaunch. With the default 60 s period no recheck falls within the 200 ms
        // wait, and the timer is dropped when the checker goes out of scope.
        QVERIFY(fake.question([&] { installed = true; }));
        QTest::qWait(200);
        QVERIFY(!installed);
    }
};

// A QCoreApplication without widgets gives the event loop that runs the recheck timers during
// qWait and qWaitFor.
QTEST_GUILESS_MAIN(UpdateCheckerTest)
#include "update_checker_test.moc"
