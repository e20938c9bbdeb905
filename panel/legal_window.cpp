/*
 * Keeps one legal window for the process in a holder reached through a guarded static pointer.
 * openLegalWindow builds the holder on first need, loading the QML window with the installed legal
 * texts, then shows and raises it. The holder's event filter turns every close into a hide that
 * remembers the frame position, which the next bringForward restores. The holder is parented to
 * the application and also deleted on aboutToQuit.
 */
#include "panel/legal_window.h"

#include "panel/panel.h"
#include "panel/ports/legal_texts.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>

#include <memory>
#include <optional>

namespace ryn {

namespace {

Q_LOGGING_CATEGORY(legalLog, "ryn.panel.legal")

constexpr QSize windowSize(520, 560);

// The window and the engine of its view, let go of as the application's event loop ends (or with
// the application object). A close hides the window and keeps it, with its place on the screen,
// for the next opening.
class LegalWindowHolder : public QObject {
public:
    static LegalWindowHolder* make()
    {
        // Held in a unique pointer until build succeeds, so a failed build frees the holder and
        // its engine and the caller gets null.
        auto holder = std::make_unique<LegalWindowHolder>();
        if (!holder->build())
            return nullptr;
        holder->setParent(QCoreApplication::instance());
        return holder.release();
    }

    // The window is deleted here, before the member engine that made it is destroyed.
    ~LegalWindowHolder() override { delete window_; }

    QQuickWindow* window() const { return window_; }

    void bringForward()
    {
        // Only a hidden window is moved, and only once a close has stored a position; the first
        // showing keeps the centred place set in build.
        if (!window_->isVisible() && lastPosition_)
            window_->setFramePosition(*lastPosition_);
        window_->show();
        window_->raise();
        window_->requestActivate();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window_ && event->type() == QEvent::Close) {
            event->ignore();
            lastPosition_ = window_->framePosition();
            window_->hide();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool build()
    {
        Panel::prepare(engine_);
        QQmlComponent component(&engine_, QUrl(QStringLiteral("qrc:/Ryn/Panel/LegalWindow.qml")));
        QObject* made = component.createWithInitialProperties(
            {{QStringLiteral("legal"), QVariant::fromValue(Panel::ports().legal)}});
        window_ = qobject_cast<QQuickWindow*>(made);
        if (!window_) {
            qCWarning(legalLog) << "the legal window could not be made:" << component.errorString();
            delete made;
            return false;
        }
        // C++ ownership keeps the engine's garbage collector from deleting the window that this
        // holder deletes.
        QQmlEngine::setObjectOwnership(window_, QQmlEngine::CppOwnership);
        window_->setFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                          | Qt::WindowMinimizeButtonHint);
        window_->setMinimumSize(windowSize);
        window_->setMaximumSize(windowSize);
        window_->resize(windowSize);
        // Centred by stepping half the size back from the centre: on an available area centred at
        // (960, 540), the top-left lands at (700, 260).
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            window_->setPosition(screen->availableGeometry().center() - QPoint(windowSize.width(), windowSize.height()) / 2);
        window_->installEventFilter(this);
        return true;
    }

    QQmlEngine engine_;
    QQuickWindow* window_ = nullptr;
    std::optional<QPoint> lastPosition_;
};

QPointer<LegalWindowHolder>& holder()
{
    static QPointer<LegalWindowHolder> made;
    return made;
}

} // namespace

void openLegalWindow()
{
    if (!holder()) {
        holder() = LegalWindowHolder::make();
        // The window goes while the application can still take it down.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] { delete holder().data(); });
    }
    if (holder())
        holder()->bringForward();
}

QQuickWindow* legalWindow()
{
    return holder() ? holder()->window() : nullptr;
}

} // namespace ryn
