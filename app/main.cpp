// The `ryn` program: one per configuration folder. It makes the coordinator, starts the role
// stored or asked for, shows its state through the shell and opens the remote screens asked for.
// A later launch hands its arguments to the running program and ends.

#include "app/coordinator.h"
#include "app/desktop_shell.h"
#include "app/headless_screens.h"
#include "app/headless_shell.h"
#include "app/launch_request.h"
#include "app/panel_toasts.h"
#include "app/program_parts.h"
#include "app/single_instance.h"
#include "base/folders.h"
#include "base/stop_signals.h"
#include "base/stream_log.h"
#include "host/capture/screen_capture.h"
#include "host/capture/x11_capture_platform.h"
#include "platform/process/process_runner.h"
#include "protocol/store/l10n.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdio>

using namespace ryn;

namespace {

constexpr int usageExit = 2;

void printError(const QString& text)
{
    std::fprintf(stderr, "ryn: %s\n", text.toUtf8().constData());
}

void printUsage()
{
    std::fprintf(stderr, "%s\n", L10n::shared().t(QStringLiteral("cli.usage")).toUtf8().constData());
}

// What a launch asks of the running program. A bare launch reopens the panel; a role is stored
// and started as the panel's role switch does; a machine is opened.
void carryOut(const ResolvedLaunch& launch, Coordinator& coordinator, Shell& shell, RemoteScreens& screens)
{
    if (launch.options.isBare()) {
        shell.showPanel();
        return;
    }
    if (launch.options.role) {
        coordinator.modeStore().setMode(*launch.options.role);
        coordinator.bootstrap(true);
    }
    if (launch.target)
        screens.open(*launch.target);
}

// A later launch's message: checked again, since it comes from outside.
void carryOutForwarded(const QByteArray& message, Coordinator& coordinator, Shell& shell, RemoteScreens& screens)
{
    const std::optional<LaunchRequest> request = LaunchRequest::fromMessage(message);
    if (!request) {
        streamLog(QStringLiteral("bỏ lời nhắn không đọc được của một lần mở sau"));
        return;
    }
    streamLog(QStringLiteral("lần mở sau: ") + quotedForLog(request->arguments.join(u' ')));
    const auto resolved = resolveLaunch(*request, coordinator.devices(), L10n::shared());
    if (const LaunchError* error = std::get_if<LaunchError>(&resolved)) {
        printError(error->text);
        return;
    }
    const ResolvedLaunch& launch = std::get<ResolvedLaunch>(resolved);
    if (launch.options.port || launch.options.headless)
        streamLog(QStringLiteral("lần mở sau: --port và --headless chỉ có tác dụng khi khởi động"));
    carryOut(launch, coordinator, shell, screens);
}

} // namespace

int main(int argc, char** argv)
{
    StopSignals::block();
    const std::unique_ptr<QCoreApplication> application = DesktopShell::makeApplication(argc, argv);
    StopSignals stopSignals;

    const LaunchRequest request{application->arguments().mid(1), qEnvironmentVariable("RYN_PASSCODE")};
    std::optional<ResolvedLaunch> launch;
    {
        DeviceBook book;
        book.load();
        auto resolved = resolveLaunch(request, book, L10n::shared());
        if (const LaunchError* error = std::get_if<LaunchError>(&resolved)) {
            printError(error->text);
            if (error->usage)
                printUsage();
            return usageExit;
        }
        launch = std::get<ResolvedLaunch>(std::move(resolved));
    }

    SingleInstance instance(Folders::config());
    switch (instance.claim(request.toMessage())) {
    case SingleInstance::Claim::forwarded:
        return 0;
    case SingleInstance::Claim::unanswered:
        printError(L10n::shared().t(QStringLiteral("cli.error.instance")));
        return 1;
    case SingleInstance::Claim::first:
        break;
    }

    ScreenCapture capture(std::make_unique<X11CapturePlatform>());
    ProcessRunner tools;
    // On a desktop, the tray icon and the panel; otherwise, and with --headless, text on the output.
    const std::unique_ptr<DesktopShell> desktop =
        qobject_cast<QGuiApplication*>(application.get()) ? std::make_unique<DesktopShell>() : nullptr;
    Coordinator::Parts parts = programParts(capture, tools, launch->options.port.value_or(StreamServer::defaultPort));
    if (desktop) {
        parts.makeHostChecks = [&desktop] { return desktop->makeHostChecks(); };
        parts.makeToasts = [] { return std::make_unique<PanelToasts>(); };
    }
    const std::shared_ptr<Coordinator> coordinator = Coordinator::create(std::move(parts));
    Coordinator::setShared(coordinator);
    HeadlessShell headless;
    Shell& shell = desktop ? static_cast<Shell&>(*desktop) : headless;
    // No remote-screen window yet: every opened screen is text on the output.
    HeadlessScreens screens(*coordinator);

    if (launch->options.role)
        coordinator->modeStore().setMode(*launch->options.role);
    coordinator->bootstrap(launch->options.role.has_value());
    shell.finishLaunching(*coordinator);
    if (launch->target)
        screens.open(*launch->target);
    QObject::connect(&instance, &SingleInstance::messageReceived, &instance, [&](const QByteArray& message) {
        carryOutForwarded(message, *coordinator, shell, screens);
    });

    const int code = QCoreApplication::exec();
    streamLog(QStringLiteral("ryn dừng"));
    screens.closeAll();
    coordinator->stream().stop();
    return code;
}
