#include "app/display_end.h"

#include "base/main_thread.h"
#include "base/stream_log.h"
#include "base/user_defaults.h"
#include "platform/x11/x_display.h"
#include "protocol/store/l10n.h"

#include <QGuiApplication>

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace ryn {

namespace {

std::function<void()> finishing;
QtMessageHandler previousHandler = nullptr;
std::atomic_bool ending = false;

} // namespace

DisplayEnd::DisplayEnd(std::function<void()> finish)
{
    Q_ASSERT(!finishing);
    finishing = std::move(finish);
    if (const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        XDisplay::survive(x11->display());
    previousHandler = qInstallMessageHandler(&DisplayEnd::onMessage);
}

DisplayEnd::~DisplayEnd()
{
    qInstallMessageHandler(previousHandler);
    finishing = nullptr;
}

bool DisplayEnd::tellsLoss(QtMsgType type, const QString& message)
{
    // Qt 6's xcb platform, right before its exit(1): "The X11 connection broke (error 1). Did the
    // X11 server die?"
    return type == QtWarningMsg && message.startsWith(QLatin1String("The X11 connection broke"));
}

void DisplayEnd::onMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (previousHandler)
        previousHandler(type, context, message);
    // Elsewhere than on the main thread the loss is left for the main thread to meet.
    if (tellsLoss(type, message) && onMainThread() && !ending.exchange(true))
        end();
}

void DisplayEnd::end()
{
    streamLog(QStringLiteral("mất kết nối tới màn hình X — đóng các phiên rồi dừng"));
    // The event loop is not run again: it would meet the broken connection and end the process.
    if (finishing)
        finishing();
    UserDefaults::standard().sync();
    streamLog(QStringLiteral("ryn dừng"));
    std::fprintf(stderr, "ryn: %s\n", L10n::shared().t(QStringLiteral("cli.displayGone")).toUtf8().constData());
    std::fflush(nullptr);
    // What still runs on other threads, and the static objects, go with the process.
    ::_exit(0);
}

} // namespace ryn
