#include "app/display_end.h"

#include "base/main_thread.h"
#include "base/stream_log.h"
#include "base/user_defaults.h"
#include "platform/x11/x_display.h"
#include "protocol/store/l10n.h"

#include <QByteArray>
#include <QGuiApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace ryn {

namespace {

// How long the program's end may take once the loss is known: the sessions' closing has this much,
// and whatever still holds it then (a thread that met the loss and waits here, a join of that
// thread, a peer that does not answer) is left to go with the process.
constexpr std::chrono::milliseconds endWithin{1500};

std::function<void()> finishing;
QtMessageHandler previousHandler = nullptr;
std::atomic_bool ending = false;
// Whether an exit() now is the display's loss ending the program its own way.
std::atomic_bool watching = false;

// The line the end prints, made beforehand: an exit() may already have torn down the tables.
const QByteArray& goneLine()
{
    static const QByteArray* const line =
        new QByteArray(L10n::shared().t(QStringLiteral("cli.displayGone")).toUtf8());
    return *line;
}

// Qt 6's xcb platform, right before its exit(1): "The X11 connection broke (error 1). Did the X11
// server die?"
bool tellsLoss(QtMsgType type, const QString& message)
{
    return type == QtWarningMsg && message.startsWith(QLatin1String("The X11 connection broke"));
}

} // namespace

DisplayEnd::DisplayEnd(std::function<void()> finish)
{
    Q_ASSERT(!finishing);
    finishing = std::move(finish);
    if (const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        XDisplay::survive(x11->display(), &DisplayEnd::lost);
    previousHandler = qInstallMessageHandler(&DisplayEnd::onMessage);
    // What the end uses is made before the hook, so that the hook runs before it is torn down.
    goneLine();
    streamLogFile();
    static const bool hooked = std::atexit(&DisplayEnd::onExit) == 0;
    watching = hooked;
}

DisplayEnd::~DisplayEnd()
{
    watching = false;
    qInstallMessageHandler(previousHandler);
    finishing = nullptr;
}

void DisplayEnd::onMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (previousHandler)
        previousHandler(type, context, message);
    if (tellsLoss(type, message) && onMainThread())
        end();
}

void DisplayEnd::onExit()
{
    // Whatever told of the loss in another way than the ones heard above (Qt's xcb platform, or
    // Xlib's own end on a connection that is not ours) ends the process through exit(). The
    // static objects made since the hook are gone by now, and the sessions with what they use:
    // only the settings are written.
    if (watching)
        quit();
}

void DisplayEnd::lost()
{
    if (onMainThread())
        end();
    QMetaObject::invokeMethod(qApp, &DisplayEnd::end, Qt::QueuedConnection);
    std::this_thread::sleep_for(endWithin);
    quit();
}

void DisplayEnd::end()
{
    // A second loss met while the sessions close ends the program there and then.
    if (!ending.exchange(true)) {
        streamLog(QStringLiteral("mất kết nối tới màn hình X — đóng các phiên rồi dừng"));
        std::thread([] {
            std::this_thread::sleep_for(endWithin);
            quit();
        }).detach();
        if (finishing)
            finishing();
    }
    quit();
}

void DisplayEnd::quit()
{
    // One thread ends the process; any other that comes meanwhile waits for that end.
    static std::atomic_flag quitting = ATOMIC_FLAG_INIT;
    if (quitting.test_and_set())
        for (;;)
            ::pause();
    UserDefaults::standard().sync();
    streamLog(QStringLiteral("ryn dừng"));
    std::fprintf(stderr, "ryn: %s\n", goneLine().constData());
    std::fflush(nullptr);
    // What still runs on other threads, and the static objects, go with the process.
    ::_exit(0);
}

} // namespace ryn
