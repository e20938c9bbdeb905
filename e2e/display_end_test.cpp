// The `ryn` program when its X display goes (a logout, an X server stopped): a viewer showing a
// host, then the host serving another, each on an Xvfb of its own that the test stops under it. Each ends within
// seconds with status 0 and says why, the session it was in closed, its settings and its saved
// machines as they were.
#include "app/testing/ryn_process.h"
#include "e2e/testing/loopback_pairing.h"
#include "platform/net/testing/free_port.h"
#include "platform/x11/shown_windows.h"
#include "platform/x11/xvfb_session.h"
#include "protocol/store/remote_device.h"
#include "tools/pairing-server/pairing_server.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace ryn;
using test::RynProcess;

namespace {

constexpr int sessionWaitMs = 30000;
const QSize screenSize(800, 600);
const QString passcode = QStringLiteral("583920");
const QString displayGone = QStringLiteral("The display went away");
// The program ends within 2 s of its display; on a busy machine the X server's own end and the
// program's noticing it come on top. Its end once waited 10 s for a thread that had met the loss.
constexpr qint64 endWithinMs = 5000;

// What a program keeps across runs: its settings, key by key, and its book of saved machines.
struct Kept {
    QVariantMap settings;
    QByteArray devices;

    // What of this is lost in `later`, empty when nothing: every setting is still there (the
    // program may have written more since, its end writes what waited), the role as it was, the
    // book as it was.
    QString lostIn(const Kept& later) const
    {
        for (auto setting = settings.cbegin(); setting != settings.cend(); ++setting)
            if (!later.settings.contains(setting.key()))
                return QStringLiteral("setting ") + setting.key();
        const QString mode = QStringLiteral("kelvo.mode");
        if (later.settings.value(mode) != settings.value(mode))
            return QStringLiteral("role %1, now %2").arg(settings.value(mode).toString(), later.settings.value(mode).toString());
        if (later.devices != devices)
            return QStringLiteral("book %1, now %2").arg(QString::fromUtf8(devices), QString::fromUtf8(later.devices));
        return {};
    }

    static QString settingsFile(const QString& home) { return home + QStringLiteral("/config/Ryn/Ryn.conf"); }

    // Once the program has written its settings: it does so a while after it starts, later still
    // on a busy machine.
    static bool written(const QString& home, Kept& kept)
    {
        return QTest::qWaitFor([&] {
            kept = at(home);
            return !kept.settings.isEmpty();
        }, sessionWaitMs);
    }

    static Kept at(const QString& home)
    {
        Kept kept;
        QSettings file(settingsFile(home), QSettings::IniFormat);
        for (const QString& key : file.allKeys())
            kept.settings.insert(key, file.value(key));
        kept.devices = ryn::testing::fileContents(home + QStringLiteral("/data/Kelvo/devices.json"));
        return kept;
    }
};

// Writes a book of one saved machine, as the panel keeps it, into the program's home.
bool saveMachine(const QString& home, const QString& name, const QString& machineID)
{
    const QString folder = home + QStringLiteral("/data/Kelvo");
    if (!QDir().mkpath(folder) || !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return false;
    RemoteDevice device;
    device.id = QUuid::createUuid();
    device.name = name;
    device.deviceID = machineID;
    QFile book(folder + QStringLiteral("/devices.json"));
    return book.open(QIODevice::WriteOnly) && book.write(QJsonDocument(QJsonArray{device.toJson()}).toJson()) > 0;
}

} // namespace

class DisplayEndTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder_;
    std::unique_ptr<XvfbSession> hostX_;
    std::unique_ptr<XvfbSession> viewerX_;
    std::unique_ptr<pairing_server::PairingServer> pairing_;
    std::unique_ptr<RynProcess> host_;
    std::unique_ptr<RynProcess> viewer_;
    QString machineID_;

    // Stops the program's X server and waits for the program to end: true when it ended by itself,
    // soon, with status 0, and said why.
    static bool endsWithItsDisplay(std::unique_ptr<XvfbSession>& display, RynProcess& program)
    {
        QElapsedTimer sinceGone;
        sinceGone.start();
        display.reset();
        if (!program.process().waitForFinished(test::stopWaitMs)) {
            qWarning("still running %d s after its display went", test::stopWaitMs / 1000);
            return false;
        }
        if (sinceGone.elapsed() > endWithinMs) {
            qWarning("ended %lld ms after its display went", sinceGone.elapsed());
            return false;
        }
        const QString errors = program.errors();
        if (program.process().exitStatus() != QProcess::NormalExit || program.exitCode() != 0
            || !errors.contains(displayGone)) {
            qWarning() << "ended with status" << program.exitCode() << "crashed"
                       << (program.process().exitStatus() == QProcess::CrashExit) << "saying" << errors;
            return false;
        }
        return true;
    }

    // Starts a viewer at `home` on a display of its own that shows the host, and waits until the
    // host serves it and its window is whole: false with why when it does not come.
    bool viewerShowsTheHost(const QString& home)
    {
        viewerX_ = std::make_unique<XvfbSession>();
        if (!viewerX_->start(screenSize) || !saveMachine(home, QStringLiteral("Office"), machineID_))
            return false;
        const QString serving = QString::fromUtf8("bắt đầu phục vụ khách");
        const qsizetype served = host_->log().count(serving);
        QProcessEnvironment environment = test::onTheDesktop(*viewerX_, pairing_->host());
        environment.insert(QStringLiteral("RYN_PASSCODE"), passcode);
        viewer_ = std::make_unique<RynProcess>(home, environment);
        viewer_->start({"--role", "remote", "--port", "0", "--open", machineID_});
        // The window made whole first: the GL driver that draws it does not survive a display
        // lost in the middle of its set-up.
        const QString title = QStringLiteral("Office") + QString::fromUtf8(" — Ryn");
        if (QTest::qWaitFor([&] { return host_->log().count(serving) > served; }, sessionWaitMs)
            && QTest::qWaitFor([&] { return !shownWindowsTitled(viewerX_->display(), title).isEmpty(); }, sessionWaitMs))
            return true;
        qWarning() << "the viewer does not show the host:" << viewer_->errors() << viewer_->log();
        return false;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(folder_.isValid());
        hostX_ = std::make_unique<XvfbSession>();
        QVERIFY(hostX_->start(screenSize));
        pairing_ = test::loopbackPairing(folder_.filePath(QStringLiteral("pairing-server.log")));
        QVERIFY(pairing_);

        const QString hostHome = folder_.filePath(QStringLiteral("host"));
        QVERIFY(test::presetPasscode(hostHome, passcode));
        host_ = std::make_unique<RynProcess>(hostHome, test::onTheDesktop(*hostX_, pairing_->host()));
        host_->start({"--role", "client", "--port", QString::number(test::freeLoopbackPort())});
        QVERIFY2(QTest::qWaitFor([&] { return !test::machineIDAt(hostHome).isEmpty(); }, test::startWaitMs),
                 qPrintable(host_->errors() + host_->log()));
        machineID_ = test::machineIDAt(hostHome);
    }

    void cleanupTestCase()
    {
        viewer_.reset();
        host_.reset();
    }

    // The viewer's display goes while it shows the host: the viewer ends, the host runs on.
    void aViewerEndsWithItsDisplay()
    {
        const QString home = folder_.filePath(QStringLiteral("viewer"));
        QVERIFY(viewerShowsTheHost(home));
        Kept before;
        QVERIFY2(Kept::written(home, before),
                 qPrintable(QStringLiteral("no settings in %1 %2 s after the window showed; ")
                                .arg(Kept::settingsFile(home)).arg(sessionWaitMs / 1000)
                            + viewer_->log()));

        QVERIFY2(endsWithItsDisplay(viewerX_, *viewer_), qPrintable(viewer_->log()));
        QCOMPARE(before.lostIn(Kept::at(home)), QString());
        QCOMPARE(host_->process().state(), QProcess::Running);
    }

    // The host's display goes while it serves a viewer, its capture on that display: the host
    // ends as the viewer did.
    void aHostEndsWithItsDisplay()
    {
        QVERIFY(viewerShowsTheHost(folder_.filePath(QStringLiteral("second-viewer"))));
        Kept before;
        QVERIFY2(Kept::written(host_->home(), before),
                 qPrintable(QStringLiteral("no settings in %1 %2 s into the test; ")
                                .arg(Kept::settingsFile(host_->home())).arg(sessionWaitMs / 1000)
                            + host_->log()));
        QVERIFY2(endsWithItsDisplay(hostX_, *host_), qPrintable(host_->log()));
        QCOMPARE(before.lostIn(Kept::at(host_->home())), QString());
        QVERIFY(!test::machineIDAt(host_->home()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(DisplayEndTest)
#include "display_end_test.moc"
