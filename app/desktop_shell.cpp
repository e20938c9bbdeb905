#include "app/desktop_shell.h"

#include "app/activation_policy.h"
#include "app/app_settings.h"
#include "app/autostart_entry.h"
#include "app/coordinator.h"
#include "app/desktop_host_checks.h"
#include "app/global_hotkey.h"
#include "app/panel_window.h"
#include "app/status_icon.h"
#include "app/system_services.h"
#include "app/unconfigured_screen_sharing.h"
#include "base/stream_log.h"
#include "base/user_defaults.h"
#include "platform/x11/quyen_he_thong.h"
#include "platform/x11/x_display.h"
#include "viewer/window/remote_screens.h"

#include <QApplication>
#include <QQmlEngine>
#include <QQmlIncubationController>
#include <QQuickWindow>
#include <QSystemTrayIcon>
#include <QTimer>

namespace ryn {

namespace {

// Makes the panel's root a little at a time between the events of the main thread, so that
// a launch never waits for it.
class IdleIncubation final : public QObject, public QQmlIncubationController {
public:
    IdleIncubation()
    {
        timer_.setInterval(0);
        connect(&timer_, &QTimer::timeout, this, [this] { incubateFor(5); });
    }

protected:
    void incubatingObjectCountChanged(int count) override
    {
        if (count > 0)
            timer_.start();
        else
            timer_.stop();
    }

private:
    QTimer timer_;
};

// Clicks on the tray icon closer together than this are one click.
constexpr qint64 clickEchoMs = 250;

std::unique_ptr<QQmlEngine> makeEngine()
{
    auto engine = std::make_unique<QQmlEngine>();
    engine->addImportPath(QStringLiteral(RYN_QML_IMPORT_PATH));
    return engine;
}

} // namespace

std::unique_ptr<QCoreApplication> DesktopShell::makeApplication(int& argc, char** argv)
{
    const bool headless = std::any_of(argv + 1, argv + argc, [](const char* argument) {
        return qstrcmp(argument, "--headless") == 0;
    });
    if (!headless && XDisplay::open())
        return std::make_unique<QApplication>(argc, argv);
    return std::make_unique<QCoreApplication>(argc, argv);
}

DesktopShell::DesktopShell(Options options)
    : options_(std::move(options))
    , engine_(makeEngine())
    , policy_(std::make_unique<ActivationPolicy>())
    , hotkeys_(std::make_unique<GlobalHotkey>())
    , loginItem_(options_.loginItem ? std::move(options_.loginItem) : std::make_unique<AutostartEntry>())
    , settings_(std::make_unique<AppSettings>(UserDefaults::standard(), *loginItem_, *hotkeys_, *policy_))
    , services_(std::make_unique<SystemServices>(options_.screenSharing
                                                     ? std::move(options_.screenSharing)
                                                     : std::make_unique<UnconfiguredScreenSharing>()))
{
    if (options_.incubation) {
        engine_->setIncubationController(options_.incubation);
    } else {
        auto* incubation = new IdleIncubation;
        ownIncubation_.reset(incubation);
        engine_->setIncubationController(incubation);
    }
    // The program runs on when its last window closes: the tray icon, the hot key or the next
    // launch brings the panel back.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QGuiApplication::setWindowIcon(StatusIcon::icon(std::nullopt));
    // What the panel shows of the coordinator goes before the coordinator does.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &DesktopShell::closePanel);
}

DesktopShell::~DesktopShell()
{
    closePanel();
}

std::unique_ptr<HostChecks> DesktopShell::makeHostChecks()
{
    return std::make_unique<DesktopHostChecks>(QuyenHeThong::shared(), *services_);
}

void DesktopShell::finishLaunching(Coordinator& coordinator)
{
    settings_->applyDockPolicy();
    hotkeys_->registerHotkey(settings_->hotkey());
    hotkeys_->onTrigger = [this] { showPanel(); };

    const bool tray = QSystemTrayIcon::isSystemTrayAvailable();
    rootObjects_ = std::make_unique<QObject>();
    panel_ = std::make_unique<PanelWindow>(*engine_, options_.root(coordinator, *this, *rootObjects_),
                                           tray ? PanelWindow::Style::besideTrayIcon : PanelWindow::Style::plain);
    if (tray) {
        policy_->follow(panel_->window());
        makeTrayIcon(coordinator);
        return;
    }
    // Without a tray the window is the program's only face: it shows as soon as it can, and stays
    // in the task bar whatever the policy, where the user finds it again.
    streamLog(QStringLiteral("không có khay hệ thống: bảng điều khiển là một cửa sổ thường"));
    if (panel_->isReady())
        showAtLaunch();
    else
        connect(panel_.get(), &PanelWindow::ready, this, &DesktopShell::showAtLaunch);
}

void DesktopShell::showPanel()
{
    streamLog(QStringLiteral("mở lại: đưa bảng điều khiển ra trước"));
    if (panel_ && panel_->isReady()) {
        present();
        return;
    }
    // The root may still be in the making: one more look, and no more.
    QTimer::singleShot(options_.times.showRetry, this, [this] {
        if (panel_ && panel_->isReady())
            present();
    });
}

void DesktopShell::makeTrayIcon(Coordinator& coordinator)
{
    RelayLink& relay = coordinator.relay();
    tray_ = std::make_unique<QSystemTrayIcon>(StatusIcon::icon(StatusIcon::dotColour(relay.state())));
    tray_->setToolTip(QStringLiteral("Ryn"));
    connect(&relay, &RelayLink::statusChanged, tray_.get(), [this, &relay] {
        tray_->setIcon(StatusIcon::icon(StatusIcon::dotColour(relay.state())));
    });
    connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // The second press of a quick pair comes as a double click.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            togglePanel();
    });
    tray_->show();
}

void DesktopShell::togglePanel()
{
    // An icon embedded in an X11 tray may hear one click more than once.
    if (!panel_ || !panel_->isReady() || (lastToggle_.isValid() && lastToggle_.elapsed() < clickEchoMs))
        return;
    lastToggle_.start();
    // A click on the icon while the panel is open takes the focus first: the panel is already
    // gone, and the click closed it.
    if (panel_->window().isVisible() || panel_->justLostFocus()) {
        panel_->hide();
        return;
    }
    present();
}

void DesktopShell::present()
{
    panel_->present(tray_ ? tray_->geometry() : QRect());
}

// A remote screen opened at launch is what the person launched for: the panel that shows itself
// meanwhile keeps beneath it, off the bar's figures, until it is asked for.
void DesktopShell::showAtLaunch()
{
    if (screens_ && !screens_->openIDs().isEmpty())
        panel_->showBeneath();
    else
        present();
}

void DesktopShell::closePanel()
{
    tray_.reset();
    panel_.reset();
    rootObjects_.reset();
}

} // namespace ryn
