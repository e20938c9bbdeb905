/*
 * Shows one toast window at a time, made from a QML component on the presenter's own engine. Each
 * public show call builds a property map and hands it to `present` on the presenter's thread.
 * `present` removes the previous toast, creates and places the new window, and starts the
 * single-shot timer. When that timer fires, `hide` takes the toast down. The static `placement`
 * function works out the window's position from the screen's free area and the frames it must
 * leave clear.
 */
#include "panel/toast_presenter.h"

#include "base/main_thread.h"
#include "panel/panel.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QScreen>
#include <QWindow>

namespace ryn {

namespace {

Q_LOGGING_CATEGORY(toastLog, "ryn.panel.toast")

constexpr int rightInset = 12;
constexpr int topInset = 6;
// Between a toast and a frame it stays clear of.
constexpr int clearGap = 6;

} // namespace

// Only visible top-level windows of type Qt::Tool count; the frame geometry includes their
// decorations.
QList<QRect> openToolWindowFrames()
{
    QList<QRect> frames;
    for (const QWindow* window : QGuiApplication::topLevelWindows())
        if (window->isVisible() && window->type() == Qt::Tool)
            frames << window->frameGeometry();
    return frames;
}

ToastPresenter::ToastPresenter(ToastOptions options, QObject* parent) : QObject(parent), options_(std::move(options))
{
    // The engine is prepared here, once, so every toast component is later created on an engine
    // that has already been set up.
    Panel::prepare(engine_);
    hideTimer_.setSingleShot(true);
    // A coarse timer may end a toast up to 5 % early; it stays its whole time.
    hideTimer_.setTimerType(Qt::PreciseTimer);
    hideTimer_.setInterval(options_.shown);
    connect(&hideTimer_, &QTimer::timeout, this, &ToastPresenter::hide);
}

ToastPresenter::~ToastPresenter()
{
    // The deletion happens at once instead of being deferred, because the event loop may not run
    // again after the presenter is gone; when no toast is up, this deletes null, which does
    // nothing.
    delete toast_.data();
}

void ToastPresenter::showArrival(const QString& peer, bool viaRelay)
{
    showArrival(peer, viaRelay, false);
}

void ToastPresenter::showTakeOver(const QString& peer, bool viaRelay)
{
    showArrival(peer, viaRelay, true);
}

void ToastPresenter::showArrival(const QString& peer, bool viaRelay, bool tookOver)
{
    show({{QStringLiteral("kind"), QStringLiteral("arrival")},
          {QStringLiteral("peer"), peer},
          {QStringLiteral("viaRelay"), viaRelay},
          {QStringLiteral("tookOver"), tookOver}});
}

void ToastPresenter::showGuessing(int count)
{
    show({{QStringLiteral("kind"), QStringLiteral("guessing")}, {QStringLiteral("count"), count}});
}

void ToastPresenter::showKicked(const QString& deviceName)
{
    show({{QStringLiteral("kind"), QStringLiteral("kicked")}, {QStringLiteral("device"), deviceName}});
}

void ToastPresenter::showArrivalPath(bool viaRelay)
{
    runOn(this, [this, viaRelay] {
        // Only an arrival toast carries `viaRelay`; if another kind of toast is up, or none is,
        // the call is ignored.
        if (toast_ && toast_->property("kind").toString() == QLatin1String("arrival"))
            toast_->setProperty("viaRelay", viaRelay);
    });
}

QPoint ToastPresenter::placement(const QRect& available, const QList<QRect>& clear)
{
    // Example: in an area of (0,0,1920,1080) the 300×74 toast starts at x = 1920−300−12 = 1608, y
    // = 6. A frame at left 1500 is hit, so x becomes 1500−6−300 = 1194. Had the frame been at left
    // 100, x would be −206, which is off the area, so the toast moves below the frame instead.
    QRect toast(QPoint(available.x() + available.width() - size.width() - rightInset, available.y() + topInset), size);
    // Each frame is checked once, in list order, against the toast's position as moved so far.
    for (const QRect& frame : clear) {
        if (!toast.intersects(frame))
            continue;
        const int left = frame.left() - clearGap - size.width();
        if (left >= available.left())
            toast.moveLeft(left);
        else
            toast.moveTop(frame.bottom() + 1 + clearGap);
    }
    return toast.topLeft();
}

void ToastPresenter::show(const QVariantMap& properties)
{
    // The properties are captured by value so the map stays valid when the work runs later on the
    // presenter's thread.
    runOn(this, [this, properties] { present(properties); });
}

void ToastPresenter::present(const QVariantMap& properties)
{
    // The timer is stopped before the old toast goes, so the previous toast's timeout cannot hide
    // the new one.
    hideTimer_.stop();
    hide();
    QQmlComponent component(&engine_, QUrl(QStringLiteral("qrc:/Ryn/Panel/ToastWindow.qml")));
    QObject* made = component.createWithInitialProperties(properties);
    auto* window = qobject_cast<QQuickWindow*>(made);
    if (!window) {
        qCWarning(toastLog) << "a toast could not be made:" << component.errorString();
        delete made;
        return;
    }
    // With C++ ownership, QML's garbage collector never deletes the window; the presenter removes
    // it in `hide` or in its destructor.
    QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
    window->setFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                     | Qt::WindowTransparentForInput | Qt::BypassWindowManagerHint);
    window->resize(size);
    const QScreen* screen = options_.screen();
    window->setPosition(screen ? placement(screen->availableGeometry(), options_.keepClear()) : QPoint(0, 0));
    window->show();
    toast_ = window;
    hideTimer_.start();
}

void ToastPresenter::hide()
{
    if (toast_) {
        toast_->hide();
        // Deletion is deferred so the window is destroyed only after the current event has been
        // handled.
        toast_->deleteLater();
    }
    toast_ = nullptr;
}

} // namespace ryn
