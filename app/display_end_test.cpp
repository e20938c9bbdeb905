// The program's end when its display goes, whatever its closing waits for: a program shown on a
// private X server, whose closing of its sessions never returns or joins a thread that met the
// loss too, still ends within seconds, with status 0, saying why.
#include "app/display_end.h"
#include "platform/x11/xvfb_session.h"
#include "protocol/store/l10n.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

using namespace ryn;

namespace {

// The argument that makes this program the one under test.
const char* const holdingTheEnd = "--holding-the-end";
constexpr int startWaitMs = 30000;
// The end has 1.5 s once the loss is known; on a busy machine the X server's own end and the
// program's noticing it come on top. A closing that held the end held it for good.
constexpr qint64 endWithinMs = 5000;

// A window on the display and a closing that `hold` names: "never", a closing that never returns;
// "thread", one that joins a thread that makes requests on the toolkit's connection, which meets
// the loss there and waits for the end. "shown" once the window is.
int holdingProgram(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    const QByteArray hold = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    QWindow window;
    window.resize(160, 120);
    window.show();
    Display* const connection = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->display();
    std::thread requests;
    DisplayEnd end([&] {
        if (requests.joinable())
            requests.join();
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    });
    if (hold == "thread") {
        requests = std::thread([connection] {
            for (;;) {
                XSync(connection, False);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    QTimer::singleShot(0, &window, [] {
        std::printf("shown\n");
        std::fflush(stdout);
    });
    return QGuiApplication::exec();
}

} // namespace

class DisplayEndTest : public QObject {
    Q_OBJECT

private slots:
    void whatTheClosingWaitsForDoesNotHoldTheEnd_data()
    {
        QTest::addColumn<QString>("hold");
        QTest::newRow("a closing that never returns") << "never";
        // As a GL driver's thread or a capture thread meets it: the join waited 10 s for it.
        QTest::newRow("a join of a thread that met the loss") << "thread";
    }

    void whatTheClosingWaitsForDoesNotHoldTheEnd()
    {
        QFETCH(QString, hold);
        auto display = std::make_unique<XvfbSession>();
        QVERIFY(display->start(QSize(320, 240)));
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display->displayName()));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        program.setProcessEnvironment(environment);
        program.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(holdingTheEnd), hold});
        QByteArray output;
        QVERIFY2(QTest::qWaitFor([&] {
                     output += program.readAllStandardOutput();
                     return output.contains("shown") || program.state() == QProcess::NotRunning;
                 }, startWaitMs),
                 program.readAllStandardError().constData());
        QVERIFY2(output.contains("shown"), program.readAllStandardError().constData());

        QElapsedTimer sinceGone;
        sinceGone.start();
        display.reset();
        QVERIFY(program.waitForFinished(startWaitMs));
        QVERIFY2(sinceGone.elapsed() <= endWithinMs, qPrintable(QString::number(sinceGone.elapsed())));
        const QByteArray errors = program.readAllStandardError();
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY2(program.exitCode() == 0, errors.constData());
        QVERIFY2(errors.contains(L10n::shared().t(QStringLiteral("cli.displayGone")).toUtf8()), errors.constData());
    }
};

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], holdingTheEnd) == 0)
        return holdingProgram(argc, argv);
    QCoreApplication application(argc, argv);
    DisplayEndTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "display_end_test.moc"
