/*
 * Drives the coordinator through a test rig whose power, relay, checks, toasts and updater objects
 * record each call made on them. Most tests store a role, run a forced bootstrap and wait for the
 * rig's count of finished bootstraps. They then compare the recorded call names, the stream log
 * written since a mark, and the user defaults. The defaults, the environment and the saved
 * machines file are shared by the whole process, so init clears them before every test and every
 * data row. cleanup prints the log only when a test fails.
 */
#include "app/coordinator.h"

#include "app/testing/coordinator_rig.h"
#include "base/serial_queue.h"
#include "base/testing/files.h"
#include "base/testing/temporary_home.h"
#include "base/testing/temporary_stream_log.h"
#include "host/server/testing/server_probe.h"
#include "host/server/testing/test_viewer.h"
#include "platform/net/testing/connection_pair.h"

#include <QMetaProperty>
#include <QMutex>
#include <QSignalSpy>
#include <QTest>

#include <thread>

using namespace ryn;
using test::CoordinatorRig;
using test::TestViewer;

namespace {

// User-defaults key that is true after the first host start has looked at the screen-sharing
// service; init removes it so each test begins with a first start.
const QString autoEnabledKey = QStringLiteral("ryndo.services.autoEnabledOnce");
// Upper bound in milliseconds for every qWaitFor and QTRY wait, because the server starts, stops
// and delivers offers on its own queue rather than on the test thread.
constexpr int waitMs = 10000;

// The stream log is shared by every test in the run, so callers either count a line before and
// after an action or read only what was written since a mark.
QString log()
{
    return test::TemporaryStreamLog::contents();
}

// The stream server started since the mark: once it starts it says whose identity it holds.
bool serverStartedSince(const test::TemporaryStreamLog::Mark& mark)
{
    // The marker is matched as a substring of the text logged after the mark, so a server that
    // started before the mark is never counted.
    return test::TemporaryStreamLog::since(mark).contains(QString::fromUtf8("danh tính máy: ID"));
}

// A null array removes the variable, while an empty one sets it to an empty value; chooseMode
// keeps these as two rows, and both leave the role unset.
void setPreset(const QByteArray& value)
{
    if (value.isNull())
        qunsetenv("RYN_BUNDLE_KelvoMode");
    else
        qputenv("RYN_BUNDLE_KelvoMode", value);
}

// Records the thread of every notification of the watched objects' properties.
class NotifyWatcher : public QObject {
    Q_OBJECT

public:
    // Connects each property's notify signal by index with a direct connection, so notified() runs
    // on the emitting thread and can tell which thread that was. Watching the same object twice
    // connects it twice and doubles the count.
    void watch(QObject* object)
    {
        const QMetaObject* meta = object->metaObject();
        // Found by its normalized signature; the slot must keep exactly this name, or the index is
        // -1 and no connection is made.
        const int slot = metaObject()->indexOfSlot("notified()");
        for (int i = 0; i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            if (property.hasNotifySignal())
                QMetaObject::connect(object, property.notifySignalIndex(), this, slot, Qt::DirectConnection);
        }
    }

    // Returns a copy taken under the lock, because notified() may be appending from another thread
    // at the same moment.
    QStringList offMain() const
    {
        QMutexLocker lock(&lock_);
        return offMain_;
    }
    int count() const
    {
        QMutexLocker lock(&lock_);
        return count_;
    }

public slots:
    // Compares the emitting thread with the watcher's own thread, which is the test thread that
    // created it, and records only the signal name, for example tranRelayChanged.
    void notified()
    {
        QMutexLocker lock(&lock_);
        ++count_;
        if (QThread::currentThread() != thread())
            offMain_ << QString::fromLatin1(sender()->metaObject()->method(senderSignalIndex()).name());
    }

private:
    // Mutable so that the const readers offMain() and count() can lock it.
    mutable QMutex lock_;
    int count_ = 0;
    QStringList offMain_;
};

} // namespace

// Qt runs each private slot as a test in declaration order, with init before and cleanup after
// each test and each data row. home_ is started once in initTestCase and lasts for the whole run.
class CoordinatorTest : public QObject {
    Q_OBJECT

    test::TemporaryHome home_;

    // Starts the rig's coordinator in a role and waits for it.
    static bool startIn(CoordinatorRig& rig, AppMode::Value role, int bootstraps = 1)
    {
        // The role is stored before the forced bootstrap so that the bootstrap reads it.
        // waitBootstraps counts over the rig's whole life, so a second start in the same rig must
        // pass 2, a third 3, and so on.
        rig->modeStore().setMode(role);
        rig->bootstrap(true);
        return rig.waitBootstraps(bootstraps);
    }

private slots:
    void initTestCase()
    {
        // Every later test depends on the temporary home, so a failure here stops the run early.
        QVERIFY(home_.start());
        // A build that updates itself, so that the rig's updater is started.
        qputenv("RYN_BUNDLE_SUFeedURL", "https://updates.example/feed.xml");
        qputenv("RYN_BUNDLE_SUPublicEDKey", "key");
    }

    void init()
    {
        // Resets all process-wide state that an earlier test or row may have changed, so each rig
        // is built as on a fresh install with no preset, no stored role, no once flag and no saved
        // machines.
        setPreset(QByteArray());
        UserDefaults::standard().remove(AppModeStore::key);
        UserDefaults::standard().remove(autoEnabledKey);
        QFile::remove(DeviceBook::filePath());
    }

    void cleanup()
    {
        // The captured log is printed only for failures, which keeps passing runs quiet.
        if (QTest::currentTestFailed())
            qWarning().noquote() << log();
    }

    void savedMachines_data()
    {
        // A missing file, an empty array, an empty file and unparsable text all give zero
        // machines; only the one well-formed entry gives one.
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<int>("machines");
        QTest::newRow("missing") << QByteArray() << 0;
        QTest::newRow("empty array") << QByteArray("[]") << 0;
        QTest::newRow("empty file") << QByteArray("") << 0;
        QTest::newRow("garbage") << QByteArray("{not json") << 0;
        QTest::newRow("valid") << QByteArray(R"([{"id":"6f1c2f4e-93f7-4f61-9f5e-0d6b9d0a6b11","name":"Office",)"
                                             R"("deviceID":"123456782","dateAdded":700000000}])")
                               << 1;
    }

    // Loaded at construction, never written: the file stays as it was, byte for byte.
    void savedMachines()
    {
        QFETCH(QByteArray, contents);
        const QString path = DeviceBook::filePath();
        if (!contents.isNull()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The file is written before the rig is built, because the coordinator reads it when
            // it is constructed.
            file.write(contents);
        }
        CoordinatorRig rig;
        QTEST(int(rig->devices().devices().size()), "machines");
        QVERIFY(startIn(rig, AppMode::remote));
        // A missing file must still be missing after a viewer start, and an existing one must be
        // unchanged even when it held garbage.
        QCOMPARE(QFile::exists(path), !contents.isNull());
        if (!contents.isNull())
            QCOMPARE(ryn::testing::fileContents(path), contents);
    }

    // The launch and the panel ask at once, from two threads: the sequence runs once, and a
    // later unforced call does nothing.
    void unforcedBootstrapRunsOnce()
    {
        // The mark is taken before the rig exists, so the check for a server start covers
        // everything this rig logs.
        const test::TemporaryStreamLog::Mark before = test::TemporaryStreamLog::mark();
        CoordinatorRig rig;
        QSignalSpy bootstrapped(rig.coordinator.get(), &Coordinator::bootstrappedChanged);
        // Two unforced calls race, one from a second thread and one from the test thread; only one
        // of them may run the sequence.
        std::thread other([&] { rig->bootstrap(false); });
        rig->bootstrap(false);
        other.join();
        QVERIFY(rig.waitBootstraps(1));
        // A third unforced call after the first has completed. The 300 ms wait gives a second
        // sequence time to show up before the counts are read.
        rig->bootstrap(false);
        QTest::qWait(300);
        QCOMPARE(rig.finished->count(), 1);
        QVERIFY(rig->bootstrapped());
        QCOMPARE(bootstrapped.count(), 1);
        // The unset role made the pairing link and joined it, and started nothing.
        QCOMPARE(rig.relaysMade.load(), 1);
        QVERIFY(rig.relay().calls.names().contains(QStringLiteral("setOnTranTocDo")));
        QVERIFY(!rig.relay().calls.names().contains(QStringLiteral("start")));
        QVERIFY(!serverStartedSince(before));
        QVERIFY(rig.power->callNames().isEmpty());
        // refreshServices is the only check an unset role makes; compare this with the three
        // checks made by the client row in roleBranches.
        QCOMPARE(rig.checks->calls.names(), QStringList{QStringLiteral("refreshServices")});
        QCOMPARE(rig.updater->starts, 1);
        // A passcode exists after the bootstrap even though no server was started.
        QVERIFY(!rig->stream().identity().passcode().isEmpty());
    }

    void chooseMode_data()
    {
        // In these rows a valid stored role beats the preset, a missing, unset or damaged stored
        // role takes the preset, and a preset counts only when it is lowercase and not empty. For
        // example, the stored value Client with the preset remote gives remote and rewrites the
        // key.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QByteArray>("preset");
        QTest::addColumn<AppMode::Value>("mode");
        QTest::addColumn<QString>("storedAfter");
        QTest::newRow("fresh, remote preset") << QString() << QByteArray("remote") << AppMode::remote << "remote";
        QTest::newRow("fresh, client preset") << QString() << QByteArray("client") << AppMode::client << "client";
        QTest::newRow("fresh, unset preset") << QString() << QByteArray("unset") << AppMode::unset << QString();
        QTest::newRow("fresh, no preset") << QString() << QByteArray() << AppMode::unset << QString();
        QTest::newRow("fresh, preset in capitals") << QString() << QByteArray("Remote") << AppMode::unset << QString();
        QTest::newRow("fresh, empty preset") << QString() << QByteArray("") << AppMode::unset << QString();
        QTest::newRow("stored client, remote preset") << "client" << QByteArray("remote") << AppMode::client << "client";
        QTest::newRow("stored remote, client preset") << "remote" << QByteArray("client") << AppMode::remote << "remote";
        QTest::newRow("stored unset, client preset") << "unset" << QByteArray("client") << AppMode::client << "client";
        QTest::newRow("damaged, remote preset") << "Client" << QByteArray("remote") << AppMode::remote << "remote";
    }

    void chooseMode()
    {
        QFETCH(QString, stored);
        QFETCH(QByteArray, preset);
        QFETCH(QString, storedAfter);
        if (!stored.isNull())
            UserDefaults::standard().setValue(AppModeStore::key, stored);
        setPreset(preset);
        CoordinatorRig rig;
        rig->bootstrap(false);
        QVERIFY(rig.waitBootstraps(1));
        QTEST(rig->modeStore().mode(), "mode");
        // A null storedAfter means the key must be left as it was; for the fresh rows that means
        // it is still absent.
        QCOMPARE(UserDefaults::standard().string(AppModeStore::key, QString()),
                 storedAfter.isNull() ? stored : storedAfter);
    }

    // Each role starts its part, in the Part's order: the viewer stops the power services and
    // serves only what the pairing link hands over, with no port open; the host makes the power
    // wiring, listens, and looks at the permissions and the screen-sharing service.
    void roleBranches_data()
    {
        // The rows show which role is which: client listens and calls power start, remote serves
        // without a port and calls power stop, and unset only refreshes services.
        QTest::addColumn<AppMode::Value>("role");
        QTest::addColumn<bool>("serving");
        QTest::addColumn<bool>("listening");
        QTest::addColumn<QStringList>("power");
        QTest::addColumn<QStringList>("checks");
        QTest::addColumn<bool>("powerStarted");
        QTest::newRow("unset") << AppMode::unset << false << false << QStringList() << QStringList{"refreshServices"}
                               << false;
        QTest::newRow("remote") << AppMode::remote << true << false << QStringList{"stop"}
                                << QStringList{"refreshServices"} << false;
        // A client runs refreshServices, then checkAtLaunch, then refreshServices again, and ends
        // with its power started.
        QTest::newRow("client") << AppMode::client << true << true << QStringList{"start"}
                                << QStringList{"refreshServices", "checkAtLaunch", "refreshServices"} << true;
    }

    void roleBranches()
    {
        QFETCH(AppMode::Value, role);
        QFETCH(bool, serving);
        QFETCH(bool, listening);
        const test::TemporaryStreamLog::Mark before = test::TemporaryStreamLog::mark();
        CoordinatorRig rig;
        QVERIFY(startIn(rig, role));
        // Waits until the listener's running state matches the row; the extra 100 ms lets a late
        // start show up before the port is read.
        QVERIFY(QTest::qWaitFor([&] { return rig->stream().isRunning() == listening; }, waitMs));
        QTest::qWait(100);
        // A non-zero port means a socket is open, and only the client row has one.
        QCOMPARE(rig->stream().listeningPort() != 0, listening);
        QCOMPARE(serverStartedSince(before), serving);
        QCOMPARE(rig.relay().calls.names().contains(QStringLiteral("start")), serving);
        QTEST(rig.power->callNames(), "power");
        QTEST(rig.checks->calls.names(), "checks");
        QTEST(rig->powerStarted(), "powerStarted");
        // Both the checks and the power calls must be made on the test thread, the one that ran
        // the bootstraps, even though the server works on its own queue.
        QVERIFY(rig.checks->calls.allOn(QThread::currentThread()));
        for (const auto& call : rig.power->calls())
            QCOMPARE(call.thread, QThread::currentThread());
    }

    // Forced runs replace the handlers but make neither a second power wiring nor a second
    // updater; the viewer role undoes the wiring, and the next host start makes it again.
    void forcedRunsKeepOneWiring()
    {
        CoordinatorRig rig;
        QVERIFY(startIn(rig, AppMode::client));
        rig->bootstrap(true);
        rig->bootstrap(true);
        // Three bootstraps in total: the one from startIn and two forced ones. The link is made
        // once, while setOnTranTocDo is set again on each of the three.
        QVERIFY(rig.waitBootstraps(3));
        QCOMPARE(rig.power->callNames().count(QStringLiteral("start")), 1);
        QCOMPARE(rig.updater->starts, 1);
        QCOMPARE(rig.relaysMade.load(), 1);
        QCOMPARE(rig.relay().calls.names().count(QStringLiteral("setOnTranTocDo")), 3);

        // The fourth bootstrap, into remote, calls power stop and clears powerStarted, so the
        // fifth, back into client, calls start again.
        QVERIFY(startIn(rig, AppMode::remote, 4));
        QVERIFY(!rig->powerStarted());
        QVERIFY(startIn(rig, AppMode::client, 5));
        QCOMPARE(rig.power->callNames(), (QStringList{"start", "stop", "start"}));
        QVERIFY(rig->powerStarted());
        // The updater still has one start across all five bootstraps.
        QCOMPARE(rig.updater->starts, 1);
    }

    // Switching to unset leaves the host serving and its link started.
    void unsetStopsNothing()
    {
        CoordinatorRig rig;
        QVERIFY(startIn(rig, AppMode::client));
        QVERIFY(QTest::qWaitFor([&] { return rig->stream().isRunning(); }, waitMs));
        // The second bootstrap is in the unset role; after it the listener is still running and no
        // power stop has been recorded.
        QVERIFY(startIn(rig, AppMode::unset, 2));
        QTest::qWait(100);
        QVERIFY(rig->stream().isRunning());
        QVERIFY(!rig.power->callNames().contains(QStringLiteral("stop")));
    }

    void screenSharingIsNeverSwitchedOn_data()
    {
        QTest::addColumn<bool>("on");
        QTest::newRow("service off") << false;
        QTest::newRow("service on") << true;
    }

    // The first host start only notes that the service was looked at; nothing switches it.
    void screenSharingIsNeverSwitchedOn()
    {
        QFETCH(bool, on);
        CoordinatorRig rig;
        // The rig's checks report whether the service is on, and each state has its own log line.
        rig.checks->sharing = on;
        const QString line = on ? QString::fromUtf8("Screen Sharing của hệ thống đang bật")
                                : QString::fromUtf8("Screen Sharing của hệ thống đang tắt — không tự bật");
        // The baseline is counted first, because the log also holds lines from earlier tests.
        const qsizetype before = log().count(line);
        QVERIFY(startIn(rig, AppMode::client));
        // The once flag is set after the first host start, whichever state the service was in.
        QVERIFY(UserDefaults::standard().boolValue(autoEnabledKey));
        QCOMPARE(log().count(line), before + 1);
        // A second client start still calls checkAtLaunch, but with the flag set it writes no
        // further line.
        QVERIFY(startIn(rig, AppMode::client, 2));
        QCOMPARE(log().count(line), before + 1);
        QCOMPARE(rig.checks->calls.names().count(QStringLiteral("checkAtLaunch")), 2);
    }

    // Whatever thread starts it, every observable value changes on the main thread.
    void notificationsOnTheMainThread()
    {
        // A client preset with nothing stored makes the unforced bootstrap start as a host, as in
        // the chooseMode rows.
        setPreset("client");
        CoordinatorRig rig;
        // Enabling the power schedule makes the host's wake interval non-zero: it reads 5 after
        // the host bootstrap and 0 once the role is remote.
        rig.power->setEnabled(true);
        NotifyWatcher watcher;
        for (QObject* object : std::initializer_list<QObject*>{
                 rig.coordinator.get(), &rig->modeStore(), &rig->stream(), &rig->stream().identity(), rig.power,
                 &rig->updates()})
            watcher.watch(object);
        // The first bootstrap is started on a thread that is joined at once, so the coordinator is
        // driven from outside the main thread.
        std::thread([&] { rig->bootstrap(false); }).join();
        QVERIFY(rig.waitBootstraps(1));
        // Watched only after the first bootstrap, by which time the pairing link has been made.
        watcher.watch(&rig.relay());
        QCOMPARE(rig->stream().wakeIntervalMinutes(), 5);

        // The offer of 800000, the wake and a forced bootstrap are all started on another serial
        // queue's thread, so any notification they cause directly would be caught there.
        SerialQueue elsewhere(QStringLiteral("test.elsewhere"));
        elsewhere.sync([&] {
            rig.relay().offer(800000);
            rig.power->onWake();
            rig->bootstrap(true);
        });
        QVERIFY(rig.waitBootstraps(2));
        // The offer reaches the server's tranRelay asynchronously, so the value is polled.
        QVERIFY(QTest::qWaitFor([&] { return rig->stream().tranRelay() == 800000; }, waitMs));
        // The role is changed on the test thread, and the bootstrap that applies it is again run
        // from the other queue.
        rig->modeStore().setMode(AppMode::remote);
        elsewhere.sync([&] { rig->bootstrap(true); });
        QVERIFY(rig.waitBootstraps(3));
        QCOMPARE(rig->stream().wakeIntervalMinutes(), 0);
        QVERIFY(!rig->powerStarted());
        QTest::qWait(100);
        // At least eight notifications show that the watched values did change, and none of them
        // may come from a thread other than the test's.
        QVERIFY(watcher.count() >= 8);
        QCOMPARE(watcher.offMain(), QStringList());
    }

    void relaySessionArrives_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("served");
        QTest::addColumn<AppMode::Value>("roleAfter");
        QTest::newRow("coordinator gone") << "gone" << false << AppMode::unset;
        // In the gone row the coordinator is reset, in the window row a screen window is opened,
        // the remote row is an idle viewer and the client row is a host.
        QTest::newRow("remote screen open") << "window" << false << AppMode::remote;
        QTest::newRow("idle viewer") << "remote" << true << AppMode::client;
        QTest::newRow("host") << "client" << true << AppMode::client;
    }

    // A joined session pipe: cancelled once the coordinator is gone or while this machine shows
    // a remote screen, else served at once; an idle viewer becomes a host with its power wiring.
    void relaySessionArrives()
    {
        QFETCH(QString, situation);
        QFETCH(bool, served);
        QFETCH(AppMode::Value, roleAfter);
        const test::TemporaryStreamLog::Mark before = test::TemporaryStreamLog::mark();
        CoordinatorRig rig;
        // Only the host row starts as client; the other three rows start as remote.
        const AppMode::Value role = situation == QLatin1String("client") ? AppMode::client : AppMode::remote;
        QVERIFY(startIn(rig, role));
        // The session is delivered only after the server has logged its start.
        QVERIFY(QTest::qWaitFor([&] { return serverStartedSince(before); }, waitMs));
        if (situation == QLatin1String("window"))
            rig->screenWindowOpened();
        // The handler is copied before the coordinator may be reset, so it has to cope without it,
        // as relaySessionArrived does through its weak pointer.
        const RelayLink::SessionHandler onSession = rig.relay().onSession();
        if (situation == QLatin1String("gone"))
            rig.coordinator.reset();

        // With the coordinator gone there is no server queue, so the pipe is given no home thread.
        QThread* home = rig.coordinator ? rig->stream().queue().thread() : nullptr;
        test::ConnectionPair pair = test::webSocketPair(home);
        QVERIFY(pair.isValid());
        TestViewer viewer(pair.far);
        // Baseline count of the role-switch line, because the log is shared across tests.
        const qsizetype switched = log().count(QString::fromUtf8("tự chuyển từ Remote sang Client"));
        SerialQueue linkQueue(QStringLiteral("kelvo.relay"));
        // The handler is called from its own serial queue, away from the test thread.
        linkQueue.sync([&] { onSession(pair.near, QStringLiteral("987654324")); });

        // A served pipe greets the viewer; a refused one is closed before any challenge frame is
        // sent.
        if (served) {
            QVERIFY(viewer.greeting().has_value());
        } else {
            QVERIFY(viewer.waitClosed());
            QVERIFY(!viewer.frames->first(StreamMessage::challenge));
        }
        // Nothing more can be checked once the coordinator has been reset.
        if (!rig.coordinator)
            return;
        // The role switch is posted to the main thread, so the role is polled. The idle viewer and
        // the host both end as client, and the window row stays remote.
        QTRY_COMPARE_WITH_TIMEOUT(rig->modeStore().mode(), roleAfter, waitMs);
        const bool becameHost = situation == QLatin1String("remote");
        // The switch line is logged exactly once, and only in the idle viewer row.
        QCOMPARE(log().count(QString::fromUtf8("tự chuyển từ Remote sang Client")), switched + (becameHost ? 1 : 0));
        if (becameHost) {
            QVERIFY(rig->powerStarted());
            QCOMPARE(UserDefaults::standard().string(AppModeStore::key), QStringLiteral("client"));
            // A host from now on: its port opens.
            QTRY_VERIFY_WITH_TIMEOUT(rig->stream().isRunning(), waitMs);
        }
    }

    // Two opens and then three closes: the count goes 1, 2, 1, 0 and stays at 0, so there are four
    // change signals and the third close emits none.
    void windowCountNeverBelowZero()
    {
        CoordinatorRig rig;
        QSignalSpy changed(rig.coordinator.get(), &Coordinator::soManHinhDangXemChanged);
        rig->screenWindowOpened();
        rig->screenWindowOpened();
        QCOMPARE(rig->soManHinhDangXem(), 2);
        for (int i = 0; i < 3; ++i)
            rig->screenWindowClosed();
        QCOMPARE(rig->soManHinhDangXem(), 0);
        QCOMPARE(changed.count(), 4);
    }

    void wakeAndSleep_data()
    {
        QTest::addColumn<AppMode::Value>("role");
        QTest::newRow("host") << AppMode::client;
        QTest::newRow("viewer") << AppMode::remote;
    }

    // After a wake the server is rebuilt in both roles; only the host registers again and
    // announces its sleep.
    void wakeAndSleep()
    {
        QFETCH(AppMode::Value, role);
        CoordinatorRig rig;
        // Both rows start as a host first, so the power hooks are installed; the viewer row then
        // switches to remote.
        QVERIFY(startIn(rig, AppMode::client));
        if (role == AppMode::remote)
            QVERIFY(startIn(rig, AppMode::remote, 2));
        // The hooks stay after the viewer's start; the power manager no longer calls them then, so
        // the test does.
        QVERIFY(QTest::qWaitFor([&] { return rig->stream().isRunning() == (role == AppMode::client); }, waitMs));
        const qsizetype starts = log().count(QString::fromUtf8("danh tính máy: ID"));
        // A fixed next wake time, so the announceSleep entry can be matched by its ISO text.
        rig.power->next = QDateTime::fromSecsSinceEpoch(2000000000);

        // The wake is fired from a separate thread; the rebuild shows up as exactly one more
        // identity line in the log.
        std::thread([&] { rig.power->onWake(); }).join();
        QVERIFY(QTest::qWaitFor([&] { return log().count(QString::fromUtf8("danh tính máy: ID")) == starts + 1; }, waitMs));
        // Only a host opens its port again.
        QVERIFY(QTest::qWaitFor([&] { return rig->stream().isRunning() == (role == AppMode::client); }, waitMs));
        // The sleep notice is sent only after the server has come back.
        std::thread([&] { rig.power->onWillSleep(); }).join();

        const QStringList calls = rig.relay().calls.names();
        const bool host = role == AppMode::client;
        // reconnect and announceSleep are recorded only in the client role, matching the role
        // checks in resumeAfterWake and willSleep.
        QCOMPARE(calls.contains(QStringLiteral("reconnect")), host);
        QCOMPARE(calls.contains(QStringLiteral("announceSleep ") + rig.power->next->toString(Qt::ISODate)), host);
        QVERIFY(!calls.contains(QStringLiteral("announceSleep none")));
    }

    // The direct LAN switch reaches the pairing server at once: the host registers again, so that
    // its hello tells its local address or leaves it out; a viewer has nothing to tell.
    void theDirectLANSwitchRegistersAgain_data()
    {
        QTest::addColumn<AppMode::Value>("role");
        QTest::newRow("host") << AppMode::client;
        QTest::newRow("viewer") << AppMode::remote;
    }
    void theDirectLANSwitchRegistersAgain()
    {
        QFETCH(AppMode::Value, role);
        CoordinatorRig rig;
        QVERIFY(startIn(rig, role));
        const auto reconnects = [&rig] { return rig.relay().calls.names().count(QStringLiteral("reconnect")); };
        const qsizetype before = reconnects();
        // false is set twice and then true, so the value changes only twice; the host reconnects
        // before+2 times, not three times.
        rig->stream().setAllowsDirectLAN(false);
        rig->stream().setAllowsDirectLAN(false);
        rig->stream().setAllowsDirectLAN(true);
        const qsizetype expected = before + (role == AppMode::client ? 2 : 0);
        QTRY_COMPARE(reconnects(), expected);
        // Waits again after the count is reached, to catch a late third reconnect.
        QTest::qWait(100);
        QCOMPARE(reconnects(), expected);
    }

    // The host's power wiring: a session holds the machine awake, arrivals and guessing show
    // notices, the server's waiting callers reach the power manager.
    void powerWiring()
    {
        CoordinatorRig rig;
        QVERIFY(startIn(rig, AppMode::client));
        StreamServer& server = rig->stream();
        // ServerProbe exposes the events the coordinator passed to setEvents, so the test can fire
        // them directly on its own thread.
        const StreamServerEvents& events = test::ServerProbe(server).events();
        events.onSessionChange(true);
        events.onSessionChange(false);
        // mid(1) skips the power start from the host bootstrap. A session starting and then ending
        // holds the machine awake with the fixed reason and then releases it.
        QCOMPARE(rig.power->callNames().mid(1), (QStringList{QString::fromUtf8("holdAwake Ryn đang phục vụ phiên điều khiển từ xa"),
                                                              QStringLiteral("releaseAwake")}));
        QVERIFY(!rig.power->hasActiveSession());
        // A plain arrival gives an arrival toast, and a take-over through the relay gives a
        // take-over toast naming that path.
        events.onClientArrived(QStringLiteral("192.168.1.9:50000"), false, false);
        events.onClientArrived(QStringLiteral("192.168.1.9:50002"), true, true);
        events.onDoMa(7);
        QCOMPARE(rig.toasts->shown.names(),
                 (QStringList{"arrival 192.168.1.9:50000", "take-over 192.168.1.9:50002 via relay", "guessing 7"}));
        QVERIFY(rig.toasts->shown.allOn(QThread::currentThread()));
        // The link's ready(3) reaches the power manager's count of waiting callers through
        // setOnWaitingCallers.
        rig.relay().ready(3);
        QCOMPARE(rig.power->waitingCallers(), 3);
    }

    // The end of a session is reported through the pairing link, figures unchanged; the same
    // ceiling twice notifies once.
    void serverAndLinkJoined()
    {
        CoordinatorRig rig;
        QVERIFY(startIn(rig, AppMode::client));
        StreamServer& server = rig->stream();
        // The report callback is copied out inside a sync on the server's queue and then called
        // from the test thread.
        const auto report = server.queue().sync([&] { return test::ServerProbe(server).pairing().guiBaoCaoChatLuong; });
        // The six figures 1 to 6 must reach the link as exactly one report, in the same order.
        report(QStringLiteral("ws"), 1, 2, 3, 4, 5, 6);
        QCOMPARE(rig.relay().reports().size(), qsizetype(1));
        QCOMPARE(rig.relay().reports().at(0).figures, (QList<double>{1, 2, 3, 4, 5, 6}));
        // tranNguoiXem reads 1, and sucKhoeOngThang is empty until a direct path is set.
        QCOMPARE(server.queue().sync([&] { return test::ServerProbe(server).pairing().tranNguoiXem(); }), 1);
        QCOMPARE(server.queue().sync([&] { return test::ServerProbe(server).pairing().sucKhoeOngThang().has_value(); }), false);

        // The direct path: what the server reads and sets goes to the link, figures unchanged.
        rig.relay().setDirectPath(DirectPipe::Health{12.0, 10.0, 3, 1}, 420, QStringLiteral("pair.example:5922"));
        // Once the direct path is set, the server reads the health's retransmits field as 3, the
        // stun address, and 420.
        QCOMPARE(server.queue().sync([&] { return test::ServerProbe(server).pairing().sucKhoeOngThang()->retransmits; }), 3);
        QCOMPARE(server.queue().sync([&] { return test::ServerProbe(server).pairing().layStun(); }), QStringLiteral("pair.example:5922"));
        QCOMPARE(server.queue().sync([&] { return test::ServerProbe(server).pairing().ducLoMs(); }), 420.0);
        // Both setters run on the server's queue, and the link records each of them as a call
        // name.
        server.queue().sync([&] {
            test::ServerProbe(server).pairing().capNhatChanLe(true);
            test::ServerProbe(server).pairing().capNhatPacing(2000000);
        });
        QVERIFY(rig.relay().calls.names().contains(QStringLiteral("chanLe on")));
        QVERIFY(rig.relay().calls.names().contains(QStringLiteral("pacing 2000000")));
        QVERIFY(rig.relay().calls.names().contains(QStringLiteral("setOnOngThang")));

        // The spy is attached before the two identical offers; after the count reaches one, a
        // further 100 ms lets a duplicate show up before the final check.
        QSignalSpy ceiling(&server, &StreamServer::tranRelayChanged);
        SerialQueue linkQueue(QStringLiteral("kelvo.relay"));
        linkQueue.sync([&] { rig.relay().offer(800000); });
        linkQueue.sync([&] { rig.relay().offer(800000); });
        QVERIFY(QTest::qWaitFor([&] { return ceiling.count() == 1; }, waitMs));
        QTest::qWait(100);
        QCOMPARE(ceiling.count(), 1);
        QCOMPARE(server.tranRelay(), qint64(800000));
    }
};

// Runs without a GUI application; the moc include supplies the meta-objects for NotifyWatcher and
// CoordinatorTest, which are declared in this file.
QTEST_GUILESS_MAIN(CoordinatorTest)
#include "coordinator_test.moc"
