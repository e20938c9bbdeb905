/*
 * Keeps the followed windows' skip-taskbar and skip-pager states in step with the regular or
 * accessory policy, and remembers Ryn's last focused window so that it can be raised again. follow
 * records a window and installs an event filter on it. After that, each Show event and each policy
 * change runs apply on it. apply opens the X display lazily on its first call and sets or clears
 * both states together; on a non-xcb platform, or when the display fails to open, it does nothing.
 */
#include "app/activation_policy.h"

#include "platform/x11/window_control.h"

#include <QEvent>
#include <QGuiApplication>

namespace ryn {

ActivationPolicy::ActivationPolicy(QObject* parent) : QObject(parent)
{
    // A null focus window is ignored, so when the focus moves to another application the last Ryn
    // window stays remembered for activate.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
        if (window)
            lastActive_ = window;
    });
}

ActivationPolicy::~ActivationPolicy() = default;

void ActivationPolicy::setPolicy(Policy policy)
{
    // std::exchange returns the old policy; if it equals the new one, no window is touched and no
    // signal is sent.
    if (std::exchange(policy_, policy) == policy)
        return;
    for (const QPointer<QWindow>& window : std::as_const(followed_)) {
        // A window with no native handle has not been created yet; its first Show event applies
        // the policy then.
        if (window && window->handle())
            apply(*window);
    }
    emit policyChanged();
}

void ActivationPolicy::follow(QWindow& window)
{
    // Drops the entries whose windows were destroyed, so the list does not keep growing and
    // contains compares only live windows.
    followed_.removeAll(nullptr);
    if (followed_.contains(&window))
        return;
    followed_.append(&window);
    window.installEventFilter(this);
    if (window.handle())
        apply(window);
}

void ActivationPolicy::activate()
{
    if (!lastActive_ || !lastActive_->isVisible())
        return;
    lastActive_->raise();
    lastActive_->requestActivate();
}

bool ActivationPolicy::eventFilter(QObject* watched, QEvent* event)
{
    // The window exists on the server but is not mapped yet: the states it is mapped with are
    // its own, and a window manager that withdrew it earlier dropped the old ones.
    if (event->type() == QEvent::Show) {
        if (auto* window = qobject_cast<QWindow*>(watched))
            apply(*window);
    }
    return QObject::eventFilter(watched, event);
}

void ActivationPolicy::apply(QWindow& window)
{
    // Only the first call tries to open the display, and only on xcb. Every later call reuses
    // display_, or returns at once if no display was opened.
    if (!std::exchange(displayTried_, true) && QGuiApplication::platformName() == QLatin1String("xcb"))
        display_ = XDisplay::open();
    if (!display_)
        return;
    Ewmh ewmh(*display_);
    // The flag turns both states on for accessory and off for regular.
    WindowControl(ewmh).setStates(static_cast<XWindow>(window.winId()), policy_ == Policy::accessory,
                                  "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER");
}

} // namespace ryn
