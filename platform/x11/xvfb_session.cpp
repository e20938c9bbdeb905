#include "platform/x11/xvfb_session.h"

#include "platform/x11/ewmh.h"
#include "platform/x11/test_window.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>


namespace ryn {

namespace {

constexpr int startTimeoutMs = 15000;
constexpr int startAttempts = 5;
constexpr int firstDisplayNumber = 100;
constexpr int lastDisplayNumber = 30000;

} // namespace

XvfbSession::~XvfbSession()
{
    display_.reset();
    stop(tray_);
    stop(windowManager_);
    stop(server_);
}

bool XvfbSession::start(QSize size, const QStringList& extraArguments)
{
    for (int attempt = 0; attempt < startAttempts; ++attempt) {
        if (startServer(freeDisplayNumber(), size, extraArguments))
            break;
        stop(server_);
    }
    if (name_.isEmpty())
        return false;
    qputenv("DISPLAY", name_);
    const QDeadlineTimer deadline(startTimeoutMs);
    while (!display_ && !deadline.hasExpired()) {
        display_ = XDisplay::open(name_);
        if (!display_)
            QTest::qWait(50);
    }
    return display_ != nullptr;
}

// Left to itself (-displayfd alone) Xvfb takes the lowest free number, often one a server of
// another test is just giving up: that server's last act unlinks the socket file the new one has
// made. Clients in another network namespace reach a server by that file alone (its abstract
// socket belongs to the namespace it started in), and would find no display. A number drawn from
// a wide range is not one a server has just left.
int XvfbSession::freeDisplayNumber()
{
    for (;;) {
        const int number = int(QRandomGenerator::global()->bounded(firstDisplayNumber, lastDisplayNumber));
        if (!QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number))
            && !QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
            return number;
    }
}

bool XvfbSession::startServer(int number, QSize size, const QStringList& extraArguments)
{
    // -displayfd tells when the server takes connections; a number in use ends it at once.
    const QString screen = QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height());
    server_.setProgram(QStringLiteral("Xvfb"));
    server_.setArguments(QStringList{QStringLiteral(":%1").arg(number), "-displayfd", "1", "-screen", "0", screen,
                                     "+extension", "RANDR", "-nolisten", "tcp"}
                         + extraArguments);
    server_.setProcessChannelMode(QProcess::SeparateChannels);
    server_.setStandardErrorFile(QProcess::nullDevice());
    server_.start();
    if (!server_.waitForStarted(startTimeoutMs))
        return false;
    const QDeadlineTimer deadline(startTimeoutMs);
    while (!server_.canReadLine() && !deadline.hasExpired() && server_.state() == QProcess::Running)
        server_.waitForReadyRead(100);
    const QByteArray told = server_.readLine().trimmed();
    if (told != QByteArray::number(number))
        return false;
    name_ = ":" + told;
    return true;
}

bool XvfbSession::startWindowManager()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(name_));
    // Tests point the data folders at their own files; openbox needs the system's for its theme.
    environment.remove(QStringLiteral("XDG_DATA_HOME"));
    environment.remove(QStringLiteral("XDG_DATA_DIRS"));
    windowManager_.setProcessEnvironment(environment);
    windowManager_.setProgram(QStringLiteral("openbox"));
    windowManager_.setArguments({"--sm-disable"});
    windowManager_.setStandardOutputFile(QProcess::nullDevice());
    windowManager_.setStandardErrorFile(QProcess::nullDevice());
    windowManager_.start();
    if (!windowManager_.waitForStarted(startTimeoutMs))
        return false;
    Ewmh ewmh(*display_);
    if (!QTest::qWaitFor([&] { return ewmh.windowManagerRunning(); }, startTimeoutMs))
        return false;
    // openbox announces itself early in its start, and may miss a window mapped before it has
    // settled; once a probe window gets framed, it has.
    const QDeadlineTimer deadline(startTimeoutMs);
    while (!deadline.hasExpired()) {
        XWindow managed = 0;
        {
            TestWindow probe(*display_, TestWindow::Spec {});
            if (probe.show(500))
                managed = probe.id();
        }
        if (managed != 0) {
            // Tests start from a desktop without windows: the probe must be gone for openbox too.
            return QTest::qWaitFor([&] {
                const std::vector<XWindow> clients = ewmh.clientList();
                return ewmh.activeWindow() != managed
                    && std::find(clients.begin(), clients.end(), managed) == clients.end();
            }, startTimeoutMs);
        }
    }
    return false;
}

bool XvfbSession::stopWindowManager()
{
    stop(windowManager_);
    Ewmh ewmh(*display_);
    return QTest::qWaitFor([&] { return !ewmh.windowManagerRunning(); }, startTimeoutMs);
}

bool XvfbSession::startTray(Edge edge)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(name_));
    tray_.setProcessEnvironment(environment);
    tray_.setProgram(QStringLiteral("trayer"));
    tray_.setArguments({"--edge", edge == Edge::top ? "top" : "bottom", "--align", "right", "--widthtype", "request",
                        "--height", "28", "--SetDockType", "true", "--SetPartialStrut", "true", "--transparent",
                        "false", "--tint", "0x303030", "--expand", "false"});
    tray_.setStandardOutputFile(QProcess::nullDevice());
    tray_.setStandardErrorFile(QProcess::nullDevice());
    tray_.start();
    if (!tray_.waitForStarted(startTimeoutMs))
        return false;
    return QTest::qWaitFor(
        [this] { return XGetSelectionOwner(display_->raw(), display_->atom("_NET_SYSTEM_TRAY_S0")) != 0; },
        startTimeoutMs);
}

quint32 XvfbSession::addMode(QSize size)
{
    Display* raw = display_->raw();
    XErrorTrap trap(*display_);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(raw, display_->root());
    if (!resources || resources->noutput < 1)
        return 0;
    QByteArray name = QByteArray::number(size.width()) + "x" + QByteArray::number(size.height());
    XRRModeInfo info {};
    info.width = static_cast<unsigned>(size.width());
    info.height = static_cast<unsigned>(size.height());
    // Timings of a plain 60 Hz mode, so that its refresh rate is known.
    info.hTotal = info.width + 160;
    info.vTotal = info.height + 30;
    info.dotClock = static_cast<unsigned long>(info.hTotal) * info.vTotal * 60;
    info.name = name.data();
    info.nameLength = static_cast<unsigned>(name.size());
    const RRMode mode = XRRCreateMode(raw, display_->root(), &info);
    XRRAddOutputMode(raw, resources->outputs[0], mode);
    XRRFreeScreenResources(resources);
    return trap.failed() ? 0 : static_cast<quint32>(mode);
}

void XvfbSession::stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace ryn
