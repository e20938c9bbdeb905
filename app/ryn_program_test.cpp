// The `ryn` program as people run it: a host and a viewer in processes of their own, each with
// its own folders, on a private X display.

#include "app/testing/ryn_process.h"
#include "platform/x11/changing_screen.h"
#include "platform/x11/shown_windows.h"
#include "protocol/store/device_book.h"
#include "platform/x11/xvfb_session.h"
#include "tools/pairing-server/pairing_server.h"

#include <QRegularExpression>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

namespace {

using ryn::test::onTheDesktop;
using ryn::test::startWaitMs;
using ryn::test::stopWaitMs;
using ryn::test::with;
using Ryn = ryn::test::RynProcess;

constexpr int sessionWaitMs = 20000;

int shownWindowCount(ryn::XDisplay& display, const QString& title)
{
    return int(ryn::shownWindowsTitled(display, title).size());
}

// Runs `work` with this process's data folder, where the book of saved machines lies, that of the
// program run with `home`.
template <typename Work>
void inDataFolderOf(const QString& home, Work work)
{
    const QByteArray before = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/data")));
    const auto restore = qScopeGuard([&] {
        if (before.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", before);
    });
    work();
}

// A headless host on a port the system chooses, once it has told its port and passcode.
struct StartedHost {
    QString port;
    QString passcode;
};

std::optional<StartedHost> startHeadlessHost(Ryn& host)
{
    host.start({"--headless", "--role", "client", "--port", "0"});
    const QRegularExpressionMatch port = host.waitForLine(QRegularExpression(QStringLiteral("^port: (\\d+)$")));
    const QRegularExpressionMatch passcode = host.waitForLine(QRegularExpression(QStringLiteral("^passcode: (\\d{6})$")));
    if (!port.hasMatch() || !passcode.hasMatch())
        return std::nullopt;
    return StartedHost{port.captured(1), passcode.captured(1)};
}

bool listening(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    return socket.waitForConnected(2000);
}

} // namespace

class RynProgramTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder_;
    ryn::XvfbSession xvfb_;
    std::unique_ptr<ryn::pairing_server::PairingServer> pairing_;

    QString home(const QString& name) const { return folder_.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(folder_.isValid());
        QVERIFY(xvfb_.start(QSize(1024, 768)));
        ryn::pairing_server::ServerOptions options;
        options.plain << ryn::pairing_server::ListenAddress{QHostAddress::LocalHost, 0};
        options.probePort = 0;
        options.logFile = folder_.filePath(QStringLiteral("pairing-server.log"));
        pairing_ = std::make_unique<ryn::pairing_server::PairingServer>(options);
        QVERIFY(!pairing_->start());
        // Unless a test says otherwise, the program's pairing host is a port where nothing
        // listens, never this machine's own pairing server.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        qputenv("RYN_BUNDLE_RynPairingHost", QByteArray("127.0.0.1:") + QByteArray::number(closed.serverPort()));
    }

    void badInput_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("passcode");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("usage");
        QTest::newRow("unknown option") << QStringList{"--colour"} << QString() << "en_US"
                                        << "Invalid option: --colour" << true;
        QTest::newRow("unknown option, Vietnamese") << QStringList{"--colour"} << QString() << "vi_VN"
                                                    << QString::fromUtf8("Tuỳ chọn không hợp lệ: --colour") << true;
        QTest::newRow("bad role") << QStringList{"--role", "viewer"} << QString() << "en_US"
                                  << "Invalid option: --role viewer" << true;
        QTest::newRow("bad target") << QStringList{"--open", "not a host"} << "123456" << "en_US"
                                    << "Give the 9-digit ID, the address[:port] or ID@address[:port] of the machine to open." << false;
        QTest::newRow("bad target, Vietnamese")
            << QStringList{"--open", "not a host"} << "123456" << "vi_VN"
            << QString::fromUtf8("Cần ID 9 chữ số, địa-chỉ[:cổng] hoặc ID@địa-chỉ[:cổng] của máy cần mở.") << false;
        QTest::newRow("short passcode") << QStringList{"--open", "127.0.0.1"} << "12345" << "en_US"
                                        << "The code must be 6 digits." << false;
        QTest::newRow("no passcode") << QStringList{"--open", "127.0.0.1"} << QString() << "vi_VN"
                                     << QString::fromUtf8("Chưa có mã 6 số của máy này: đặt mã vào biến môi trường RYN_PASSCODE")
                                     << false;
        QTest::newRow("unsaved machine, no passcode")
            << QStringList{"--open", "123456782"} << QString() << "en_US"
            << "No 6-digit code for this machine: give it in the RYN_PASSCODE environment variable, or save the machine with its code in the panel first."
            << false;
        QTest::newRow("bad ID") << QStringList{"--open", "123456789"} << "123456" << "en_US"
                                << QString::fromUtf8("Wrong ID — check each digit.") << false;
    }

    // Refused before anything starts: exit 2, the reason on the standard error (with the usage
    // for a wrong option), nothing dialled and no instance left holding the folder.
    void badInput()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, passcode);
        QFETCH(QString, language);
        QFETCH(QString, text);
        QProcessEnvironment extra = with(QStringLiteral("LANGUAGE"), language);
        if (!passcode.isEmpty())
            extra.insert(QStringLiteral("RYN_PASSCODE"), passcode);
        Ryn ryn(home(QStringLiteral("bad-input")), extra);
        QVERIFY(ryn.run(arguments));
        QCOMPARE(ryn.exitCode(), 2);
        const QString errors = ryn.errors();
        QVERIFY2(errors.contains(text), qPrintable(errors));
        QTEST(errors.contains(QStringLiteral("ryn [--help] [--role")), "usage");
        QVERIFY(ryn.lines().isEmpty());
        QVERIFY(!QFile::exists(home(QStringLiteral("bad-input/config/Ryn/ryn.lock"))));
    }

    // --help tells every form of --open, on the standard output, and starts nothing.
    void help()
    {
        Ryn ryn(home(QStringLiteral("help")), with(QStringLiteral("LANGUAGE"), QStringLiteral("en_US")));
        QVERIFY(ryn.run({"--help"}));
        QCOMPARE(ryn.exitCode(), 0);
        const QString output = QString::fromUtf8(ryn.process().readAllStandardOutput());
        QVERIFY2(output.contains(QStringLiteral("--open ID|address[:port]|ID@address[:port]")), qPrintable(output));
        QVERIFY(!QFile::exists(home(QStringLiteral("help/config/Ryn/ryn.lock"))));
    }

    // A host and a viewer on one machine: the viewer reaches the host by its address and plays
    // its pictures; a wrong passcode is told; a second launch goes to the running host; SIGTERM
    // ends both and leaves no listener.
    void hostAndViewer()
    {
        Ryn host(home(QStringLiteral("host")));
        const std::optional<StartedHost> started = startHeadlessHost(host);
        QVERIFY2(started, qPrintable(host.lines().join(u'\n') + host.errors()));
        QVERIFY(host.waitForLine(QRegularExpression(QStringLiteral("^role: client$"))).hasMatch());
        QVERIFY(host.waitForLine(QRegularExpression(QStringLiteral("^machine ID: none yet$"))).hasMatch());
        // The machine is told before what opens it: the role and the ID first, then the pairing
        // link and the port, then the passcode.
        QStringList firstLabels;
        for (const QString& line : host.lines().first(5))
            firstLabels << line.section(u':', 0, 0);
        QCOMPARE(firstLabels, (QStringList{"role", "machine ID", "pairing", "port", "passcode"}));
        QVERIFY(host.waitForLine(QRegularExpression(QStringLiteral("^pairing: off$"))).hasMatch());
        QVERIFY(host.waitForLine(QRegularExpression(QStringLiteral("^LAN addresses: "))).hasMatch());
        const quint16 hostPort = quint16(started->port.toUInt());
        const QString target = QStringLiteral("127.0.0.1:") + started->port;

        QProcessEnvironment viewerEnvironment = with(QStringLiteral("RYN_PASSCODE"), started->passcode);
        viewerEnvironment.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en_US"));
        Ryn viewer(home(QStringLiteral("viewer")), viewerEnvironment);
        viewer.start({"--headless", "--role", "remote", "--port", "0", "--open", target});
        const QString screen = QStringLiteral("^screen ") + QRegularExpression::escape(target) + QStringLiteral(": ");
        QVERIFY2(viewer.waitForLine(QRegularExpression(screen + QStringLiteral("connected")), sessionWaitMs).hasMatch(),
                 qPrintable(viewer.lines().join(u'\n') + viewer.errors()));
        const QRegularExpression shows(screen + QStringLiteral("([1-9]\\d*) pictures?/s$"));
        const QRegularExpressionMatch first = viewer.waitForLine(shows, sessionWaitMs);
        QVERIFY2(first.hasMatch(), qPrintable(viewer.lines().join(u'\n')));
        QCOMPARE(first.captured(0).endsWith(u"pictures/s"), first.captured(1) != QLatin1String("1"));
        QVERIFY(viewer.lines().contains(QStringLiteral("role: remote")));
        // The viewer's role opens no port of its own, and has no passcode to give.
        QVERIFY2(viewer.lines().filter(QRegularExpression(QStringLiteral("^port: \\d+$"))).isEmpty(),
                 qPrintable(viewer.lines().join(u'\n')));
        QVERIFY2(viewer.lines().filter(QRegularExpression(QStringLiteral("^passcode:"))).isEmpty(),
                 qPrintable(viewer.lines().join(u'\n')));
        // The host tells who came.
        QVERIFY2(host.waitForLine(QRegularExpression(QStringLiteral("^viewer: 127\\.0\\.0\\.1:\\d+$"))).hasMatch(),
                 qPrintable(host.lines().join(u'\n')));
        // The host's screen is still: its stop is told once, and then nothing while it stays still,
        // though the viewer still gets a key frame now and then.
        const QRegularExpression rate(screen + QStringLiteral("\\d+ pictures?/s$"));
        QVERIFY2(viewer.waitForLine(QRegularExpression(screen + QStringLiteral("0 pictures/s$")), sessionWaitMs).hasMatch(),
                 qPrintable(viewer.lines().join(u'\n')));
        const qsizetype toldBefore = viewer.lines().filter(rate).size();
        viewer.waitForLine(QRegularExpression(QStringLiteral("^never$")), 7000);
        QVERIFY2(viewer.lines().filter(rate).size() == toldBefore, qPrintable(viewer.lines().join(u'\n')));
        // Each arrival once.
        QVERIFY2(host.lines().filter(QRegularExpression(QStringLiteral("^viewer"))).size() == 1,
                 qPrintable(host.lines().join(u'\n')));

        // A bare second launch of the host's folder reopens its panel and ends.
        Ryn again(home(QStringLiteral("host")));
        QVERIFY(again.run({}));
        QCOMPARE(again.exitCode(), 0);
        QVERIFY(host.waitForLine(QRegularExpression(QStringLiteral("^panel: shown$"))).hasMatch());
        QVERIFY(host.log().contains(QString::fromUtf8("mở lại: đưa bảng điều khiển ra trước")));

        QVERIFY(viewer.terminate());
        QCOMPARE(viewer.exitCode(), 0);
        QVERIFY2(host.waitForLine(QRegularExpression(QStringLiteral("^viewer: none \\(the last one left\\)$"))).hasMatch(),
                 qPrintable(host.lines().join(u'\n')));

        // On a desktop the screen opens in a window of its own, titled by the machine; SIGTERM
        // closes it.
        QProcessEnvironment windowedEnvironment = onTheDesktop();
        windowedEnvironment.insert(QStringLiteral("RYN_PASSCODE"), started->passcode);
        Ryn windowed(home(QStringLiteral("windowed")), windowedEnvironment);
        windowed.start({"--role", "remote", "--port", "0", "--open", target});
        const QString windowTitle = target + QString::fromUtf8(" — Ryn");
        QVERIFY2(QTest::qWaitFor([&] { return shownWindowCount(xvfb_.display(), windowTitle) == 1; }, sessionWaitMs),
                 qPrintable(windowed.errors() + windowed.log()));
        // Stopped while the panel beside it may still be being made in the background, it ends
        // cleanly all the same.
        const bool stopped = windowed.terminate();
        const QString windowedErrors = windowed.errors();
        QVERIFY2(stopped, qPrintable(windowedErrors));
        QCOMPARE(windowed.exitCode(), 0);
        QVERIFY2(!windowedErrors.contains(QStringLiteral("being created")), qPrintable(windowedErrors));
        QCOMPARE(shownWindowCount(xvfb_.display(), windowTitle), 0);

        // The window's state is told in the language the program runs in, each line wholly in it and
        // each change on one line, the host's refusal last: the program then closes the screen and
        // ends.
        const QString wrongCode = started->passcode == QLatin1String("000000") ? QStringLiteral("000001")
                                                                                 : QStringLiteral("000000");
        struct Told {
            const char* language;
            const char* screen;
            const char* failed;
            const char* closed;
            std::array<const char*, 2> shellLines;
        };
        for (const Told& expected : {Told{"en_US", "screen ", "failed — Wrong 6-digit code", "closed",
                                          {"role: unset", "machine ID: none yet"}},
                                     Told{"vi_VN", "màn hình ", "lỗi — Sai mã 6 số", "đã đóng",
                                          {"vai trò: chưa chọn", "ID máy: chưa có"}}}) {
            QProcessEnvironment wrongEnvironment = with(QStringLiteral("RYN_PASSCODE"), wrongCode);
            wrongEnvironment.insert(QStringLiteral("LANGUAGE"), QString::fromLatin1(expected.language));
            Ryn wrong(home(QStringLiteral("wrong-") + QString::fromLatin1(expected.language)), wrongEnvironment);
            wrong.start({"--headless", "--open", target});
            const QString line = u'^' + QString::fromUtf8(expected.screen) + QRegularExpression::escape(target)
                                 + QStringLiteral(": ");
            const QString failed = QString::fromUtf8(expected.failed);
            QVERIFY2(wrong.waitForLine(QRegularExpression(line + failed), sessionWaitMs).hasMatch(),
                     qPrintable(wrong.lines().join(u'\n')));
            QVERIFY2(wrong.waitForLine(QRegularExpression(line + QString::fromUtf8(expected.closed) + u'$'), sessionWaitMs)
                         .hasMatch(),
                     qPrintable(wrong.lines().join(u'\n')));
            QVERIFY(wrong.process().waitForFinished(stopWaitMs));
            QCOMPARE(wrong.exitCode(), 1);
            const QStringList told = wrong.lines().filter(QRegularExpression(line));
            QVERIFY2(told.filter(failed).size() == 1, qPrintable(told.join(u'\n')));
            // The shell's own lines too.
            for (const char* shellLine : expected.shellLines)
                QVERIFY2(wrong.lines().contains(QString::fromUtf8(shellLine)), qPrintable(wrong.lines().join(u'\n')));
        }

        QVERIFY(host.terminate());
        QCOMPARE(host.exitCode(), 0);
        QVERIFY(!listening(hostPort));
        QTcpServer reuse;
        QVERIFY(reuse.listen(QHostAddress::Any, hostPort));
        QVERIFY(!QFile::exists(home(QStringLiteral("host/config/Ryn/ryn.socket"))));
    }

    // A screen that changes far faster than the capture: the viewer's pictures a second are never
    // more than the host captures, whatever a busy machine does to their arrivals and to the
    // viewer's clock, and the motion is told.
    void picturesPerSecondStayWithinTheCapture()
    {
        Ryn host(home(QStringLiteral("moving-host")));
        const std::optional<StartedHost> started = startHeadlessHost(host);
        QVERIFY2(started, qPrintable(host.lines().join(u'\n') + host.errors()));
        const QString target = QStringLiteral("127.0.0.1:") + started->port;
        QProcessEnvironment environment = with(QStringLiteral("RYN_PASSCODE"), started->passcode);
        environment.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en_US"));
        Ryn viewer(home(QStringLiteral("moving-viewer")), environment);
        ryn::ChangingScreen screen(xvfb_.display());
        viewer.start({"--headless", "--role", "remote", "--port", "0", "--open", target});
        const QRegularExpression figure(QStringLiteral("^screen ") + QRegularExpression::escape(target)
                                        + QStringLiteral(": (\\d+) pictures?/s$"));
        QVERIFY2(viewer.waitForLine(figure, sessionWaitMs).hasMatch(), qPrintable(viewer.lines().join(u'\n')));
        // The screen keeps changing while the lines come; each wait lets it repaint.
        for (int second = 0; second < 8; ++second) {
            QTest::qWait(1000);
            viewer.waitForLine(QRegularExpression(QStringLiteral("^never$")), 1);
        }
        QList<int> figures;
        for (const QString& line : viewer.lines().filter(figure))
            figures << figure.match(line).captured(1).toInt();
        // The capture's rates, as the host built or changed it.
        int capture = 0;
        const QString hostLog = host.log();
        for (const QRegularExpressionMatch& rate : QRegularExpression(QStringLiteral(" @(\\d+)fps")).globalMatch(hostLog))
            capture = std::max(capture, rate.captured(1).toInt());
        QVERIFY2(capture > 0, qPrintable(hostLog));
        qInfo("pictures a second told: %s, capture rate at most %d",
              qPrintable(viewer.lines().filter(figure).join(u' ')), capture);
        QVERIFY2(*std::max_element(figures.begin(), figures.end()) <= capture,
                 qPrintable(viewer.lines().join(u'\n')));
        QVERIFY2(std::any_of(figures.begin(), figures.end(), [](int told) { return told >= 2; }),
                 qPrintable(viewer.lines().join(u'\n')));
        QVERIFY(viewer.terminate());
        QVERIFY(host.terminate());
    }

    // Two viewers behind one address: the second, calling while the first watches, takes its place.
    // The host tells it as a person needs it: the first viewer left and another came, each named
    // by the address and port it calls from, with a notice that it took the other's place. A third
    // viewer, at another address, is refused while the second controls, and the host's note of it
    // goes when that session ends.
    void aSecondViewerBehindOneAddress()
    {
        Ryn host(home(QStringLiteral("shared-address-host")), with(QStringLiteral("LANGUAGE"), QStringLiteral("en_US")));
        host.start({"--headless", "--role", "client", "--port", "0"});
        const QRegularExpressionMatch port = host.waitForLine(QRegularExpression(QStringLiteral("^port: (\\d+)$")));
        QVERIFY2(port.hasMatch(), qPrintable(host.lines().join(u'\n') + host.errors()));
        const QRegularExpressionMatch passcode = host.waitForLine(QRegularExpression(QStringLiteral("^passcode: (\\d{6})$")));
        QVERIFY(passcode.hasMatch());
        const QString target = QStringLiteral("127.0.0.1:") + port.captured(1);
        const QProcessEnvironment viewerEnvironment = with(QStringLiteral("RYN_PASSCODE"), passcode.captured(1));
        const QRegularExpression pictures(QStringLiteral("^screen \\S+: [1-9]\\d* pictures?/s$"));
        const QRegularExpression viewerLine(QStringLiteral("^viewer: "));
        // The host's viewer lines once there are `count` of them; none when they did not come.
        const auto viewerLines = [&host, &viewerLine](qsizetype count) {
            const bool came = QTest::qWaitFor([&] {
                host.waitForLine(QRegularExpression(QStringLiteral("^never$")), 100);
                return host.lines().filter(viewerLine).size() >= count;
            }, sessionWaitMs);
            return came ? host.lines().filter(viewerLine) : QStringList();
        };

        Ryn first(home(QStringLiteral("shared-address-first")), viewerEnvironment);
        first.start({"--headless", "--role", "remote", "--port", "0", "--open", target});
        QVERIFY2(first.waitForLine(pictures, sessionWaitMs).hasMatch(), qPrintable(first.lines().join(u'\n') + first.errors()));
        const QStringList arrived = viewerLines(1);
        QVERIFY2(arrived.size() == 1 && arrived.first().startsWith(QStringLiteral("viewer: 127.0.0.1:")),
                 qPrintable(host.lines().join(u'\n')));

        Ryn second(home(QStringLiteral("shared-address-second")), viewerEnvironment);
        second.start({"--headless", "--role", "remote", "--port", "0", "--open", target});
        QVERIFY2(second.waitForLine(pictures, sessionWaitMs).hasMatch(), qPrintable(second.lines().join(u'\n') + second.errors()));
        const QStringList told = viewerLines(3);
        QVERIFY2(told.size() == 3 && told.at(1) == QStringLiteral("viewer: none (the last one left)")
                     && told.at(2).startsWith(QStringLiteral("viewer: 127.0.0.1:")) && told.at(2) != told.at(0),
                 qPrintable(host.lines().join(u'\n')));
        QVERIFY2(host.lines().filter(QStringLiteral("viewer path")).isEmpty(), qPrintable(host.lines().join(u'\n')));
        QVERIFY2(host.log().contains(QString::fromUtf8("thông báo: thiết bị khác vừa thế chỗ")), qPrintable(host.log()));

        // The first heard that another took its place: it ended, or it waits with the reason.
        if (first.process().state() != QProcess::NotRunning)
            QVERIFY(first.terminate());

        // A viewer at another address is refused while the second one controls: the host names it
        // as it names viewers, until that session is over.
        Ryn third(home(QStringLiteral("shared-address-third")), viewerEnvironment);
        third.start({"--headless", "--role", "remote", "--port", "0", "--open", QStringLiteral("[::1]:") + port.captured(1)});
        const QRegularExpression refused(QString::fromUtf8("^server: Refused \\[::1\\]:\\d+ — this computer is already being controlled$"));
        QVERIFY2(host.waitForLine(refused, sessionWaitMs).hasMatch(), qPrintable(host.lines().join(u'\n') + third.errors()));
        if (third.process().state() != QProcess::NotRunning)
            QVERIFY(third.terminate());
        QVERIFY(second.terminate());
        QVERIFY2(viewerLines(4).last() == QStringLiteral("viewer: none (the last one left)"), qPrintable(host.lines().join(u'\n')));
        QVERIFY2(host.waitForLine(QRegularExpression(QStringLiteral("^server: ok$"))).hasMatch(), qPrintable(host.lines().join(u'\n')));
        QVERIFY(host.terminate());
    }

    // A host registers at the pairing server with the port its listener took, and shows the ID
    // the server gave it; once it ends, the server no longer has it.
    void hostRegisters()
    {
        Ryn host(home(QStringLiteral("registering")),
                 with(QStringLiteral("RYN_BUNDLE_RynPairingHost"), pairing_->host()));
        host.start({"--headless", "--role", "client", "--port", "0"});
        const QRegularExpressionMatch port = host.waitForLine(QRegularExpression(QStringLiteral("^port: (\\d+)$")));
        QVERIFY2(port.hasMatch(), qPrintable(host.lines().join(u'\n') + host.errors()));
        QVERIFY2(host.waitForLine(QRegularExpression(QStringLiteral("^pairing: online$"))).hasMatch(),
                 qPrintable(host.lines().join(u'\n')));
        const QRegularExpressionMatch id =
            host.waitForLine(QRegularExpression(QStringLiteral("^machine ID: (\\d{3}) (\\d{3}) (\\d{3})$")));
        QVERIFY(id.hasMatch());
        const QString machineID = id.captured(1) + id.captured(2) + id.captured(3);
        QVERIFY(pairing_->hostByID(machineID)->registered);
        QCOMPARE(pairing_->hostByID(machineID)->port, quint16(port.captured(1).toUInt()));
        QVERIFY(host.log().contains(QStringLiteral("máy chủ ghép nối: đã đăng ký, ID ") + machineID));

        QVERIFY(host.terminate());
        QTRY_VERIFY_WITH_TIMEOUT(!pairing_->hostByID(machineID)->registered, stopWaitMs);

        // Started again, it tells the ID it kept from its first line on.
        Ryn again(home(QStringLiteral("registering")),
                  with(QStringLiteral("RYN_BUNDLE_RynPairingHost"), pairing_->host()));
        again.start({"--headless", "--port", "0"});
        QVERIFY2(again.waitForLine(QRegularExpression(QStringLiteral("^port: \\d+$"))).hasMatch(),
                 qPrintable(again.lines().join(u'\n') + again.errors()));
        const QStringList told = again.lines().filter(QRegularExpression(QStringLiteral("^machine ID: ")));
        QVERIFY2(!told.isEmpty() && told.first() == id.captured(0),
                 qPrintable(again.lines().join(u'\n')));
        QVERIFY(again.terminate());
    }

    // On a desktop without a tray, ryn shows its panel as a window titled "Ryn"; closing it
    // hides it and a bare second launch brings it back; SIGTERM ends the program.
    void desktopWithoutATray()
    {
        const QProcessEnvironment desktop = onTheDesktop();
        Ryn ryn(home(QStringLiteral("desktop")), desktop);
        ryn.start({"--role", "unset", "--port", "0"});
        QVERIFY2(QTest::qWaitFor([&] { return shownWindowCount(xvfb_.display(), QStringLiteral("Ryn")) == 1; },
                                 startWaitMs),
                 qPrintable(ryn.errors() + ryn.log()));
        // Nothing is printed for a person at a terminal: the window shows it.
        QVERIFY(ryn.lines().isEmpty());

        Ryn again(home(QStringLiteral("desktop")), desktop);
        QVERIFY(again.run({}));
        QCOMPARE(again.exitCode(), 0);
        QVERIFY(QTest::qWaitFor([&] { return ryn.log().contains(QString::fromUtf8("mở lại: đưa bảng điều khiển ra trước")); },
                                startWaitMs));
        QCOMPARE(shownWindowCount(xvfb_.display(), QStringLiteral("Ryn")), 1);

        QVERIFY(ryn.terminate());
        QCOMPARE(ryn.exitCode(), 0);
        QCOMPARE(shownWindowCount(xvfb_.display(), QStringLiteral("Ryn")), 0);
    }

    // A person who chose no level of detail sees the panel at the level the first start found at
    // every later start: the settings file each start leaves says so.
    void detailLevelKeptAcrossStarts()
    {
        const QString folder = home(QStringLiteral("restarted"));
        for (int start = 1; start <= 2; ++start) {
            Ryn ryn(folder, onTheDesktop());
            ryn.start({"--role", "client", "--port", "0"});
            QVERIFY2(ryn.waitForLine(QRegularExpression(QStringLiteral("^port: "))).hasMatch(),
                     qPrintable(ryn.errors() + ryn.log()));
            QVERIFY(ryn.terminate());
            const QSettings stored(folder + QStringLiteral("/config/Ryn/Ryn.conf"), QSettings::IniFormat);
            QCOMPARE(stored.value(QStringLiteral("ryndo.ui.detail")).toString(), QStringLiteral("simple"));
        }
    }

    // On a desktop too, the port the system chose for --port 0 is told on the output.
    void desktopHostTellsItsPort()
    {
        Ryn ryn(home(QStringLiteral("desktop-host")), onTheDesktop());
        ryn.start({"--role", "client", "--port", "0"});
        const QRegularExpressionMatch port = ryn.waitForLine(QRegularExpression(QStringLiteral("^port: (\\d+)$")));
        QVERIFY2(port.hasMatch(), qPrintable(ryn.errors() + ryn.log()));
        QVERIFY(listening(quint16(port.captured(1).toUInt())));
        QVERIFY(ryn.terminate());
    }

    // A viewer reaches a registered host by its machine ID through the pairing server, over the
    // relayed pipe, and plays its pictures. Tickets leave the LAN address and the punch time out,
    // so nothing is sent to this machine's own interface addresses. A machine saved with its
    // passcode opens by its ID alone, and its book then keeps where to wake it.
    void byMachineID()
    {
        ryn::pairing_server::PairingKnobs knobs;
        knobs.ticketsWithoutLan = true;
        knobs.ticketsWithoutPunchAt = true;
        pairing_->setKnobs(knobs);
        const auto restoreKnobs = qScopeGuard([this] { pairing_->setKnobs({}); });
        const QProcessEnvironment server = with(QStringLiteral("RYN_BUNDLE_RynPairingHost"), pairing_->host());
        Ryn host(home(QStringLiteral("by-id-host")), server);
        host.start({"--headless", "--role", "client", "--port", "0"});
        const QRegularExpressionMatch passcode = host.waitForLine(QRegularExpression(QStringLiteral("^passcode: (\\d{6})$")));
        QVERIFY2(passcode.hasMatch(), qPrintable(host.lines().join(u'\n') + host.errors()));
        const QRegularExpressionMatch id =
            host.waitForLine(QRegularExpression(QStringLiteral("^machine ID: (\\d{3}) (\\d{3}) (\\d{3})$")));
        QVERIFY2(id.hasMatch(), qPrintable(host.lines().join(u'\n')));
        const QString machineID = id.captured(1) + id.captured(2) + id.captured(3);

        QProcessEnvironment viewerEnvironment = server;
        viewerEnvironment.insert(QStringLiteral("RYN_PASSCODE"), passcode.captured(1));
        viewerEnvironment.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en_US"));
        Ryn viewer(home(QStringLiteral("by-id-viewer")), viewerEnvironment);
        viewer.start({"--headless", "--role", "remote", "--port", "0", "--open", machineID});
        const QString screen = QStringLiteral("^screen \\S+: ");
        QVERIFY2(viewer.waitForLine(QRegularExpression(screen + QStringLiteral("connected")), sessionWaitMs).hasMatch(),
                 qPrintable(viewer.lines().join(u'\n') + viewer.errors() + viewer.log()));
        QVERIFY2(viewer.waitForLine(QRegularExpression(screen + QStringLiteral("[1-9]\\d* pictures?/s$")), sessionWaitMs)
                     .hasMatch(),
                 qPrintable(viewer.lines().join(u'\n')));
        QVERIFY(viewer.log().contains(QStringLiteral("nối qua máy chủ: ghép ống XONG")));
        // The host tells the relayed arrival once, with its path.
        QVERIFY2(host.waitForLine(QRegularExpression(QStringLiteral("^viewer: .+ \\(via the pairing server\\)$"))).hasMatch(),
                 qPrintable(host.lines().join(u'\n')));
        QVERIFY2(host.lines().filter(QRegularExpression(QStringLiteral("^viewer"))).size() == 1,
                 qPrintable(host.lines().join(u'\n')));
        // Named by what a person can check: the server's name for the caller is not that.
        QVERIFY2(host.lines().filter(QStringLiteral("viewer-")).isEmpty(), qPrintable(host.lines().join(u'\n')));
        QVERIFY(viewer.terminate());

        const QString savedHome = home(QStringLiteral("saved-viewer"));
        inDataFolderOf(savedHome, [&] {
            ryn::DeviceBook book;
            QVERIFY(book.add(QStringLiteral("Office"), machineID, passcode.captured(1)));
        });
        if (QTest::currentTestFailed())
            return;
        // In Vietnamese, the pictures a second are told in it.
        QProcessEnvironment savedEnvironment = server;
        savedEnvironment.insert(QStringLiteral("LANGUAGE"), QStringLiteral("vi_VN"));
        Ryn saved(savedHome, savedEnvironment);
        saved.start({"--headless", "--role", "remote", "--port", "0", "--open", machineID});
        QVERIFY2(saved.waitForLine(QRegularExpression(QString::fromUtf8("^màn hình \\S+: [1-9]\\d* hình/giây$")), sessionWaitMs)
                     .hasMatch(),
                 qPrintable(saved.lines().join(u'\n') + saved.errors() + saved.log()));
        QVERIFY(saved.terminate());
        const QString lan = host.waitForLine(QRegularExpression(QStringLiteral("^LAN addresses: (.*)$"))).captured(1);
        inDataFolderOf(savedHome, [&] {
            ryn::DeviceBook book;
            book.load();
            QCOMPARE(book.devices().size(), 1);
            const ryn::RemoteDevice& device = book.devices().front();
            QCOMPARE(device.deviceID, machineID);
            // A host with no LAN address has nothing to be woken through.
            if (lan != QLatin1String("none")) {
                QVERIFY2(device.mac && !device.mac->isEmpty(), qPrintable(savedHome));
                QVERIFY2(device.lanIP && lan.split(QStringLiteral(", ")).contains(*device.lanIP), qPrintable(lan));
            }
        });

        QVERIFY(host.terminate());
    }
};

QTEST_GUILESS_MAIN(RynProgramTest)
#include "ryn_program_test.moc"
