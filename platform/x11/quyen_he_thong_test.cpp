/*
 * Exercises QuyenHeThong against real X servers. A virtual server started for the whole case
 * offers every extension, and further servers started with an `-extension` argument withhold one.
 * The settings record lives in a temporary home and is wiped before each test. Unsetting DISPLAY
 * gives a host on which nothing is granted, and setBuildIdentity fixes the identity to a known
 * name so tests can play out updates. Tests of the static calls watch the shared instance's
 * hintRequested. Tests of flags and signals build their own QuyenHeThong so that its flags start
 * from false.
 */
#include "platform/x11/quyen_he_thong.h"

#include "base/testing/temporary_home.h"
#include "base/testing/temporary_stream_log.h"
#include "base/user_defaults.h"
#include "platform/process/tied_process.h"
#include "platform/x11/xvfb_session.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace ryn;

namespace {

// Must match the key in the code under test; tests write to it directly to plant records.
const QString askedKey = QStringLiteral("ryndo.quyen.daHoi");
// Only equality with buildIdentity() matters for these names, and an update is two different
// names.
const QString thisBuild = QStringLiteral("build-2");
const QString earlierBuild = QStringLiteral("build-1");

// $DISPLAY unset for as long as it lives: no X display, so no permission is granted.
class WithoutDisplay {
public:
    // The destructor puts DISPLAY back even when a QVERIFY or QCOMPARE returns early from the
    // test.
    WithoutDisplay() : display_(qgetenv("DISPLAY")) { qunsetenv("DISPLAY"); }
    ~WithoutDisplay() { qputenv("DISPLAY", display_); }

private:
    const QByteArray display_;
};

// Maps each hintRequested call's bool to its identifier, so rows can compare with plain lists such
// as {"ghiManHinh", "troNang"}.
QStringList hints(const QSignalSpy& spy)
{
    QStringList kinds;
    for (const QList<QVariant>& call : spy)
        kinds << QuyenHeThong::identifier(call.at(0).toBool());
    return kinds;
}

} // namespace

class QuyenHeThongTest : public QObject {
    Q_OBJECT

    test::TemporaryHome home;
    // Started once in initTestCase and used by every test that does not start its own server.
    XvfbSession session;

private slots:
    void initTestCase()
    {
        QVERIFY(home.start());
        QVERIFY(session.start(QSize(64, 48)));
        // The shared instance is made, and settles, before any test counts what it says.
        QSignalSpy settled(&QuyenHeThong::shared(), &QuyenHeThong::coTroNangChanged);
        // The first refresh of shared() is queued. The server offers XTEST and the flag starts
        // false, so coTroNangChanged proves that refresh ran.
        QVERIFY(settled.wait(5000));
    }

    void init()
    {
        // Each test starts with no record, so only what it plants or writes is present.
        UserDefaults::standard().remove(askedKey);
        // What an earlier test asked for is explained before this one counts.
        QCoreApplication::sendPostedEvents();
    }

    // Runs after every test, failed ones included, so later tests read the program's own identity
    // unless they set another.
    void cleanup() { QuyenHeThong::setBuildIdentity(std::nullopt); }

    // The build's identity is the build ID the linker wrote into the program, as binutils read it
    // from the program's file.
    void buildIdentityIsTheProgramsBuildID()
    {
        TiedProcess readelf;
        // readelf reads the note from the file on disk, while buildIdentity reads it from memory;
        // the two must agree.
        readelf.start(QStringLiteral("readelf"), {QStringLiteral("--notes"), QCoreApplication::applicationFilePath()});
        QVERIFY2(readelf.waitForFinished(30000) && readelf.exitCode() == 0, "readelf did not read the program's notes");
        const QRegularExpressionMatch written =
            QRegularExpression(QStringLiteral("Build ID: ([0-9a-f]+)")).match(QString::fromLatin1(readelf.readAllStandardOutput()));
        QVERIFY2(written.hasMatch(), "the linker wrote no build ID into the program");
        QCOMPARE(QuyenHeThong::buildIdentity(), written.captured(1));
        // A repeat call must give the same text from the cache.
        QCOMPARE(QuyenHeThong::buildIdentity(), QuyenHeThong::buildIdentity());
    }

    void identifiers()
    {
        QCOMPARE(QuyenHeThong::identifier(true), QStringLiteral("troNang"));
        QCOMPARE(QuyenHeThong::identifier(false), QStringLiteral("ghiManHinh"));
    }

    void grantedOnAServerWithTheExtensions_data()
    {
        QTest::addColumn<bool>("accessibility");
        QTest::newRow("screen recording") << false;
        QTest::newRow("accessibility") << true;
    }

    // Granted or not, the ask is recorded under this build.
    void grantedOnAServerWithTheExtensions()
    {
        QFETCH(bool, accessibility);
        // The case's server offers every extension, so both permissions are granted and the record
        // gains this build's entry.
        QVERIFY(QuyenHeThong::requestIfNeeded(accessibility));
        QCOMPARE(QuyenHeThong::daHoi(),
                 (QHash<QString, QString>{{QuyenHeThong::identifier(accessibility), QuyenHeThong::buildIdentity()}}));

        const QByteArray display = qgetenv("DISPLAY");
        qunsetenv("DISPLAY");
        // DISPLAY is put back before the QVERIFY so a failing check cannot leave it unset for
        // later tests. The failed ask still records the other permission, making two entries. Its
        // queued prompt is flushed by the next test's init.
        const bool withoutDisplay = QuyenHeThong::requestIfNeeded(!accessibility);
        qputenv("DISPLAY", display);
        QVERIFY(!withoutDisplay);
        QCOMPARE(QuyenHeThong::daHoi().size(), qsizetype(2));
    }

    void missingExtensions_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("screenRecording");
        QTest::addColumn<bool>("accessibility");
        // Withholding MIT-SHM or DAMAGE takes away screen recording only; withholding XTEST takes
        // away input only.
        QTest::newRow("no shared memory") << "MIT-SHM" << false << true;
        QTest::newRow("no damage") << "DAMAGE" << false << true;
        QTest::newRow("no input extension") << "XTEST" << true << false;
    }

    // A server without an extension a permission needs does not grant it.
    void missingExtensions()
    {
        QFETCH(QString, extension);
        QFETCH(bool, screenRecording);
        QFETCH(bool, accessibility);
        const QByteArray display = qgetenv("DISPLAY");
        {
            XvfbSession lacking;
            QVERIFY(lacking.start(QSize(64, 48), {QStringLiteral("-extension"), extension}));
            // isGrantedNow opens a new connection on every call, so it queries the lacking server
            // while that server lives.
            QCOMPARE(QuyenHeThong::isGrantedNow(false), screenRecording);
            QCOMPARE(QuyenHeThong::isGrantedNow(true), accessibility);
        }
        // Restored after the nested server's scope so later tests reach the case's own server
        // again.
        qputenv("DISPLAY", display);
    }

    void askedRecord_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("readsAsEmpty");
        // No record reads as empty. One text entry reads as one entry, and the write then adds a
        // second. A non-text value or a stored non-dictionary reads as empty.
        QTest::newRow("missing") << QVariant() << true;
        QTest::newRow("texts") << QVariant(QVariantMap{{"troNang", "abc"}}) << false;
        QTest::newRow("one value not text") << QVariant(QVariantMap{{"troNang", "abc"}, {"ghiManHinh", 7}}) << true;
        QTest::newRow("not a dictionary") << QVariant(QStringLiteral("abc")) << true;
    }

    // A record with any value that is not text reads as empty, and the next write keeps only the
    // entry it writes.
    void askedRecord()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, readsAsEmpty);
        // An invalid QVariant row stores nothing, leaving the key absent.
        if (stored.isValid())
            UserDefaults::standard().setValue(askedKey, stored);
        QCOMPARE(QuyenHeThong::daHoi().isEmpty(), readsAsEmpty);
        QuyenHeThong::markAsked(false);
        const QHash<QString, QString> record = QuyenHeThong::daHoi();
        QCOMPARE(record.value(QStringLiteral("ghiManHinh")), QuyenHeThong::buildIdentity());
        // Worked example: the "texts" row keeps troNang and adds ghiManHinh, giving 2. The "one
        // value not text" row loses both old entries, giving 1.
        QCOMPARE(record.size(), qsizetype(readsAsEmpty ? 1 : 2));
    }

    void observedStates_data()
    {
        QTest::addColumn<QStringList>("serverArguments");
        QTest::addColumn<bool>("coGhiManHinh");
        QTest::addColumn<bool>("coTroNang");
        QTest::newRow("every extension") << QStringList() << true << true;
        QTest::newRow("no XTEST") << QStringList{"-extension", "XTEST"} << true << false;
        QTest::newRow("no MIT-SHM") << QStringList{"-extension", "MIT-SHM"} << false << true;
    }

    // The two fields follow the X server; each notifies only when it changes.
    void observedStates()
    {
        QFETCH(QStringList, serverArguments);
        const QByteArray display = qgetenv("DISPLAY");
        {
            XvfbSession server;
            QVERIFY(server.start(QSize(64, 48), serverArguments));
            // A fresh instance rather than shared(), so the flags start false and the first
            // refresh emits only for granted permissions.
            QuyenHeThong permissions;
            QSignalSpy screen(&permissions, &QuyenHeThong::coGhiManHinhChanged);
            QSignalSpy input(&permissions, &QuyenHeThong::coTroNangChanged);
            permissions.refresh();
            // The second refresh finds the same states and must not emit again. So each spy counts
            // 1 for a granted permission and 0 otherwise.
            permissions.refresh();
            QTEST(permissions.coGhiManHinh(), "coGhiManHinh");
            QTEST(permissions.coTroNang(), "coTroNang");
            QTEST(permissions.isGranted(false), "coGhiManHinh");
            QTEST(permissions.isGranted(true), "coTroNang");
            QCOMPARE(screen.count(), permissions.coGhiManHinh() ? 1 : 0);
            QCOMPARE(input.count(), permissions.coTroNang() ? 1 : 0);
        }
        qputenv("DISPLAY", display);
    }

    // The user comes back to the application after changing the X access: the states follow.
    void refreshedWhenTheApplicationChangesState()
    {
        QuyenHeThong& permissions = QuyenHeThong::shared();
        // shared() was refreshed against the case's server, which grants input.
        QVERIFY(permissions.coTroNang());
        QSignalSpy input(&permissions, &QuyenHeThong::coTroNangChanged);
        {
            WithoutDisplay none;
            QEvent activated(QEvent::ApplicationStateChange);
            // sendEvent delivers the event synchronously through the application's event filters,
            // so refresh runs while DISPLAY is unset. Both flags drop, and coTroNangChanged fires
            // exactly once.
            QCoreApplication::sendEvent(QCoreApplication::instance(), &activated);
        }
        QCOMPARE(input.count(), 1);
        QVERIFY(!permissions.coTroNang());
        QVERIFY(!permissions.coGhiManHinh());
        QEvent activated(QEvent::ApplicationStateChange);
        // DISPLAY is back once the guard's scope ends, so another state change brings input
        // control back.
        QCoreApplication::sendEvent(QCoreApplication::instance(), &activated);
        QVERIFY(permissions.coTroNang());
    }

    void launchCheck_data()
    {
        QTest::addColumn<bool>("granted");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QStringList>("hinted");
        QTest::addColumn<QVariantMap>("recorded");
        const QVariantMap both{{"troNang", thisBuild}, {"ghiManHinh", thisBuild}};
        // Screen recording is granted, so only input goes through requestIfNeeded, and only
        // troNang is recorded.
        QTest::newRow("both granted") << true << QVariant() << QStringList()
                                      << QVariantMap{{"troNang", thisBuild}};
        // Nothing is granted and nothing is recorded, so both are asked for and both are recorded
        // under this build.
        QTest::newRow("first launch of a build") << false << QVariant() << QStringList{"ghiManHinh", "troNang"}
                                                 << both;
        // Both permissions were already recorded under this build, so neither is asked for, and
        // the record stays as it was.
        QTest::newRow("same build again") << false << QVariant(both) << QStringList() << both;
        // Entries from another build do not match, so both are asked for again and rewritten.
        QTest::newRow("after an update")
            << false << QVariant(QVariantMap{{"troNang", earlierBuild}, {"ghiManHinh", earlierBuild}})
            << QStringList{"ghiManHinh", "troNang"} << both;
        // The non-text value voids the whole record, so the troNang entry written by this build is
        // ignored too.
        QTest::newRow("one value not text")
            << false << QVariant(QVariantMap{{"troNang", thisBuild}, {"ghiManHinh", 7}})
            << QStringList{"ghiManHinh", "troNang"} << both;
        // Only screen recording is missing from this build's record, so only it is explained.
        QTest::newRow("only input asked by this build")
            << false << QVariant(QVariantMap{{"troNang", thisBuild}}) << QStringList{"ghiManHinh"} << both;
    }

    // The start of a host: screen recording is asked for at once, input control after the delay;
    // a build asks once for each.
    void launchCheck()
    {
        QFETCH(bool, granted);
        QFETCH(QVariant, stored);
        QuyenHeThong::setBuildIdentity(thisBuild);
        if (stored.isValid())
            UserDefaults::standard().setValue(askedKey, stored);
        std::optional<WithoutDisplay> none;
        // Emplaced only for rows that must find nothing granted; its destructor restores DISPLAY
        // when the test ends.
        if (!granted)
            none.emplace();
        // prompt always emits on the shared instance, whichever instance runs checkAtLaunch.
        QSignalSpy explained(&QuyenHeThong::shared(), &QuyenHeThong::hintRequested);
        QFETCH(QStringList, hinted);
        // A 300 ms delay instead of the default 1200 keeps the test short.
        QuyenHeThong permissions({std::chrono::milliseconds(300)});
        permissions.checkAtLaunch();
        // The granted branch refreshes at once. The other branch leaves the fresh instance's flag
        // at false until the timer fires.
        QCOMPARE(permissions.coGhiManHinh(), granted);
        // The screen's explanation comes at once, the input's only after the delay.
        QCoreApplication::sendPostedEvents();
        // sendPostedEvents has delivered only the screen ask's queued prompt; the input ask's
        // timer has not fired yet. So at most the first hint is there.
        QCOMPARE(hints(explained), hinted.mid(0, 1));
        // Processes events until the timer fires and its own queued prompt is delivered.
        QTRY_COMPARE_WITH_TIMEOUT(hints(explained).size(), hinted.size(), 5000);
        // The extra wait is longer than the delay, so a duplicate hint would have arrived before
        // this compare.
        QTest::qWait(400);
        QCOMPARE(hints(explained), hinted);
        QTEST(UserDefaults::standard().dictionary(askedKey), "recorded");
        // In the rows without a display, the timer's refresh keeps the input flag false.
        QCOMPARE(permissions.coTroNang(), granted);
    }

    void grantButton_data()
    {
        QTest::addColumn<bool>("granted");
        QTest::addColumn<QString>("askedBy");
        QTest::addColumn<QString>("logged");
        QTest::addColumn<QString>("recorded");
        // An empty `recorded` equals what daHoi gives for a missing entry. A granted permission is
        // only refreshed and never recorded by this path.
        QTest::newRow("granted") << true << QString() << QString() << QString();
        // Asked for through requestIfNeeded, which logs the prompt's text and records this build.
        QTest::newRow("never asked") << false << QString() << QStringLiteral("hộp thoại xin quyền") << thisBuild;
        QTest::newRow("asked by an earlier build")
            << false << earlierBuild << QStringLiteral("hộp thoại xin quyền") << thisBuild;
        // This build already asked, so the settings page's text is logged instead and the record
        // stays as it was.
        QTest::newRow("asked by this build")
            << false << thisBuild << QStringLiteral("trang cài đặt quyền") << thisBuild;
    }

    // A permission row's button: only a refresh when granted; the settings page's explanation
    // where this build asked already; the prompt's otherwise.
    void grantButton()
    {
        QFETCH(bool, granted);
        QFETCH(QString, askedBy);
        QFETCH(QString, logged);
        QuyenHeThong::setBuildIdentity(thisBuild);
        if (!askedBy.isEmpty())
            UserDefaults::standard().setValue(askedKey, QVariantMap{{"troNang", askedBy}});
        std::optional<WithoutDisplay> none;
        if (!granted)
            none.emplace();
        // Only log text written during this test is searched.
        const qsizetype logBefore = test::TemporaryStreamLog::contents().size();
        QSignalSpy hinted(&QuyenHeThong::shared(), &QuyenHeThong::hintRequested);
        QuyenHeThong permissions;
        permissions.requestOrOpenSettings(true);
        // Delivers the prompt that requestIfNeeded queued; openSettings emits directly.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(hinted.count(), logged.isEmpty() ? 0 : 1);
        // Only the granted path refreshes this fresh instance; the others leave the flag at its
        // initial false.
        QCOMPARE(permissions.coTroNang(), granted);
        const QString log = test::TemporaryStreamLog::contents().mid(logBefore);
        if (!logged.isEmpty())
            QVERIFY2(log.contains(logged), qPrintable(log));
        QTEST(QuyenHeThong::daHoi().value(QStringLiteral("troNang")), "recorded");
    }
};

QTEST_GUILESS_MAIN(QuyenHeThongTest)
#include "quyen_he_thong_test.moc"
