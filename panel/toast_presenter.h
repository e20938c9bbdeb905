#pragma once

#include <QGuiApplication>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <chrono>
#include <functional>

class QScreen;

namespace ryn {

// The frames of this application's tool windows on screen: the panel open beside the tray icon.
QList<QRect> openToolWindowFrames();

struct ToastOptions {
    // How long a toast stays on screen.
    std::chrono::milliseconds shown{4000};
    // The screen whose available area holds the toasts; without one a toast goes to (0, 0).
    std::function<QScreen*()> screen = [] { return QGuiApplication::primaryScreen(); };
    // The frames a toast must leave uncovered.
    std::function<QList<QRect>()> keepClear = openToolWindowFrames;
};

// The short notices over the desktop: a viewer was admitted (perhaps in another's place), someone
// keeps guessing the passcode, a host ended this machine's viewing session. One toast at a time,
// in a small window of its own near the top right of the primary screen (beside the open panel
// rather than over it), above the other windows and on every workspace: the window manager never
// handles it, it never takes the focus and clicks go through it to what lies below. A newer toast
// replaces the one on screen at once; each goes `shown` after its own call.
//
// The calls may come from any thread; they are carried out on the presenter's (main) thread.
class ToastPresenter : public QObject {
    Q_OBJECT

public:
    static constexpr QSize size{300, 74};

    explicit ToastPresenter(ToastOptions options = {}, QObject* parent = nullptr);
    ~ToastPresenter() override;

    // `peer` describes the viewer, `viaRelay` says it came through the pairing server.
    void showArrival(const QString& peer, bool viaRelay);
    // An arrival that ended the session of the viewer before it.
    void showTakeOver(const QString& peer, bool viaRelay);
    // The viewer's session moved onto another path: an arrival toast on screen shows it now.
    void showArrivalPath(bool viaRelay);
    // `count` wrong passcodes came in recently.
    void showGuessing(int count);
    // The machine of that name ended this machine's session with it.
    void showKicked(const QString& deviceName);

    // The toast on screen; null when none.
    QQuickWindow* toast() const { return toast_; }
    // Where a toast's top-left corner goes: 12 inside the right and 6 below the top of the area;
    // when that would cover one of the `clear` frames, to its left, or below it when the left has
    // no room.
    static QPoint placement(const QRect& available, const QList<QRect>& clear = {});

private:
    void showArrival(const QString& peer, bool viaRelay, bool tookOver);
    void show(const QVariantMap& properties);
    void present(const QVariantMap& properties);
    void hide();

    const ToastOptions options_;
    QQmlEngine engine_;
    QPointer<QQuickWindow> toast_;
    QTimer hideTimer_;
};

} // namespace ryn
