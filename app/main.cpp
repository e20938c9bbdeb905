// The `ryn` program: one per configuration folder. It makes the coordinator, starts the role
// stored or asked for, shows its state through the shell and opens the remote screens asked for,
// each in a window of its own on a desktop (otherwise, and with --headless, as text on the output).
// A later launch hands its arguments to the running program and ends.

#include "app/coordinator.h"
#include "app/desktop_shell.h"
#include "app/display_end.h"
#include "app/headless_screens.h"
#include "app/headless_shell.h"
#include "app/launch_request.h"
#include "app/panel_toasts.h"
#include "app/program_parts.h"
#include "app/screen_window_hooks.h"
#include "app/single_instance.h"
#include "app/viewer_services.h"
#include "base/folders.h"
#include "base/stop_signals.h"
#include "base/stream_log.h"
#include "host/capture/screen_capture.h"
#include "host/capture/x11_capture_platform.h"
#include "platform/process/process_runner.h"
#include "platform/x11/x11_clipboard.h"
#include "protocol/store/l10n.h"
#include "viewer/window/remote_screen_window.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlEngine>

#include <cstdio>
#include <memory>

using namespace ryn;

namespace {

constexpr int usageExit = 2;

void printError(const QString& text)
{
    std::fprintf(stderr, "ryn: %s\n", text.toUtf8().constData());
}

void printUsage(std::FILE* output)
{
    std::fprintf(output, "%s\n", L10n::shared().t(QStringLiteral("cli.usage")).toUtf8().constData());
}

// The port the system chose for `--port 0`, on the output once the listener holds it, as the
// headless shell writes it.
void printPortWhenOpen(StreamServer& stream)
{
    const auto print = [&stream] {
        if (stream.listeningPort() == 0)
            return false;
        std::fprintf(stdout, "port: %u\n", unsigned(stream.listeningPort()));
        std::fflush(stdout);
        return true;
    };
    if (print())
        return;
    auto* watch = new QObject(&stream);
    QObject::connect(&stream, &StreamServer::isRunningChanged, watch, [watch, print] {
        if (print())
            watch->deleteLater();
    });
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

// The remote screens in windows, each with its own session. Their engine makes each window whole
// at once: the shell's makes its panel in the background, which a window must not wait for.
class WindowScreens {
public:
    WindowScreens(Coordinator& coordinator, DesktopShell& desktop) : hooks_(coordinator, desktop.policy())
    {
        engine_.addImportPath(QStringLiteral(RYN_QML_IMPORT_PATH));
        RemoteScreenWindowController::Services services;
        services.client = viewerServices(X11Clipboard::open());
        controller_ = std::make_unique<RemoteScreenWindowController>(engine_, coordinator.devices(), hooks_,
                                                                     std::move(services));
    }

    RemoteScreens& screens() { return *controller_; }
    void endSessions() { controller_->endSessions(); }

private:
    QQmlEngine engine_;
    ScreenWindowHooks hooks_;
    std::unique_ptr<RemoteScreenWindowController> controller_;
};

} // namespace

int main(int argc, char** argv)
{
    StopSignals::block();
    const std::unique_ptr<QCoreApplication> application = DesktopShell::makeApplication(argc, argv);
    StopSignals stopSignals;
    if (!stopSignals.failure().isEmpty())
        streamLog(QStringLiteral("không theo dõi được tín hiệu dừng (%1) — Ctrl-C hay SIGTERM sẽ kết thúc ryn ngay")
                      .arg(stopSignals.failure()));

    const LaunchRequest request{application->arguments().mid(1), qEnvironmentVariable("RYN_PASSCODE")};
    std::optional<ResolvedLaunch> launch;
    {
        DeviceBook book;
        book.load();
        auto resolved = resolveLaunch(request, book, L10n::shared());
        if (const LaunchError* error = std::get_if<LaunchError>(&resolved)) {
            printError(error->text);
            if (error->usage)
                printUsage(stderr);
            return usageExit;
        }
        launch = std::get<ResolvedLaunch>(std::move(resolved));
    }
    if (launch->options.help) {
        printUsage(stdout);
        return 0;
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
    std::unique_ptr<HeadlessScreens> headlessScreens;
    std::unique_ptr<WindowScreens> windowScreens;
    if (desktop) {
        windowScreens = std::make_unique<WindowScreens>(*coordinator, *desktop);
        desktop->setScreens(windowScreens->screens());
    } else
        headlessScreens = std::make_unique<HeadlessScreens>(*coordinator);
    RemoteScreens& screens = windowScreens ? windowScreens->screens() : static_cast<RemoteScreens&>(*headlessScreens);
    // A display that goes ends the sessions as the end of the event loop does, there and then.
    std::unique_ptr<DisplayEnd> displayEnd;
    if (windowScreens)
        displayEnd = std::make_unique<DisplayEnd>([&] {
            windowScreens->endSessions();
            coordinator->stream().stop();
        });

    if (launch->options.role)
        coordinator->modeStore().setMode(*launch->options.role);
    coordinator->bootstrap(launch->options.role.has_value());
    shell.finishLaunching(*coordinator);
    if (desktop && launch->options.port == 0)
        printPortWhenOpen(coordinator->stream());
    if (launch->target)
        screens.open(*launch->target);
    // Without a window a person could read, a launch that opened a screen ends with it.
    if (headlessScreens && launch->target) {
        QObject::connect(headlessScreens.get(), &HeadlessScreens::screenEnded, application.get(),
                         [key = launch->target->key()](const QString& ended) {
                             if (ended == key)
                                 QCoreApplication::exit(1);
                         });
    }
    QObject::connect(&instance, &SingleInstance::messageReceived, &instance, [&](const QByteArray& message) {
        carryOutForwarded(message, *coordinator, shell, screens);
    });

    const int code = QCoreApplication::exec();
    streamLog(QStringLiteral("ryn dừng"));
    if (headlessScreens)
        headlessScreens->closeAll();
    windowScreens.reset();
    coordinator->stream().stop();
    return code;
}
