#include "viewer/window/screen_window.h"

#include "base/stream_log.h"
#include "protocol/store/device_book.h"
#include "viewer/window/machine_dial.h"
#include "viewer/window/remote_screen_hooks.h"
#include "viewer/window/remote_screen_model.h"
#include "viewer/window/stream_video_view.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>

namespace ryn {

namespace {

// Panels (the menu-bar panel, toasts) and transient windows do not keep the application regular.
bool isPanel(const QWindow& window)
{
    switch (window.type()) {
    case Qt::Tool:
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::SplashScreen:
    case Qt::Drawer:
        return true;
    default:
        return false;
    }
}

QQuickWindow* makeWindow(QQmlEngine& engine, RemoteScreenModel& model)
{
    QQmlComponent component(&engine);
    component.setData("import Ryn.RemoteScreen\nRemoteScreenWindow {}", QUrl());
    QObject* made = component.isReady()
        ? component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue<QObject*>(&model)}})
        : nullptr;
    auto* window = qobject_cast<QQuickWindow*>(made);
    if (!window) {
        delete made;
        streamLog(QStringLiteral("màn hình xa: không dựng được cửa sổ — ") + component.errorString());
        qWarning().noquote() << "remote screen window:" << component.errorString();
    }
    return window;
}

} // namespace

ScreenWindow::ScreenWindow(const RemoteTarget& target, Parts parts, Callbacks callbacks, QObject* parent)
    : QObject(parent), target_(target), context_(parts.context), hooks_(parts.hooks), callbacks_(std::move(callbacks)),
      client_(StreamClient::create(std::move(parts.client)))
{
    model_ = std::make_unique<RemoteScreenModel>(client_, target.device, context_);
    model_->setOnDisconnect(callbacks_.onDisconnect);
    // The session is dialled before the window is made: the host's handshake and first picture
    // overlap the window's making, which holds this thread. A picture that comes before the
    // window's picture item is asked for again once the item is there.
    startSession();
    makeWindowWith(parts.engine);
}

void ScreenWindow::startSession()
{
    hooks_.becomeRegular();
    client_->setOnKicked([self = QPointer<ScreenWindow>(this)] {
        if (!self)
            return;
        self->hooks_.showKicked(self->model_->deviceName());
        self->close();
    });
    hooks_.screenOpened();
    dialMachine(*client_, target_, context_.book);
}

void ScreenWindow::makeWindowWith(QQmlEngine& engine)
{
    window_ = makeWindow(engine, *model_);
    if (!window_)
        return;
    if (const QScreen* screen = window_->screen()) {
        const QRect area = screen->availableGeometry();
        window_->setPosition(area.center() - QPoint(window_->width() / 2, window_->height() / 2));
    }
    model_->setDialogParent(window_);
    // By name: the signal's argument type is not public.
    connect(window_, SIGNAL(closing(QQuickCloseEvent*)), this, SLOT(windowWillClose()));
}

ScreenWindow::~ScreenWindow()
{
    // A window the program let go of without closing it (the program ending) ends its session too.
    if (!closed_)
        client_->disconnect();
    // The picture's view lets go of the client's layer before the client goes.
    delete window_;
    model_.reset();
}

StreamVideoView* ScreenWindow::video() const
{
    return window_ ? window_->findChild<StreamVideoView*>(QStringLiteral("video")) : nullptr;
}

void ScreenWindow::show()
{
    if (window_) {
        window_->show();
        window_->requestActivate();
    }
    hooks_.activate();
}

void ScreenWindow::bringForward()
{
    if (window_) {
        if (window_->visibility() == QWindow::Minimized)
            window_->showNormal();
        window_->show();
        window_->raise();
        window_->requestActivate();
    }
    hooks_.activate();
}

void ScreenWindow::dialAgain(const RemoteTarget& target)
{
    dialMachine(*client_, target, context_.book);
}

void ScreenWindow::close()
{
    // A window that never reached the screen gets no close event: its sequence runs here.
    if (window_ && window_->handle() && window_->isVisible())
        window_->close();
    else
        windowWillClose();
}

void ScreenWindow::windowWillClose()
{
    if (std::exchange(closed_, true))
        return;
    hooks_.screenClosed();
    client_->disconnect();
    if (callbacks_.onClose)
        callbacks_.onClose();
    becomeAccessoryUnlessWindowsRemain();
}

void ScreenWindow::becomeAccessoryUnlessWindowsRemain()
{
    // The closing window still counts as visible here: it is left out.
    for (const QWindow* other : QGuiApplication::topLevelWindows()) {
        if (other != window_ && other->isVisible() && !isPanel(*other))
            return;
    }
    hooks_.becomeAccessory();
}

} // namespace ryn
