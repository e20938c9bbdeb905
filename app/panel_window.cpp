#include "app/panel_window.h"

#include "base/stream_log.h"

#include <QColor>
#include <QCursor>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlIncubator>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

namespace ryn {

namespace {

// The gap between the tray icon and the panel.
constexpr int gap = 4;
// A focus loss this recent is the one the tray icon's own click caused.
constexpr qint64 focusLossWindowMs = 400;

} // namespace

class PanelWindow::Incubator final : public QQmlIncubator {
public:
    Incubator(PanelWindow& owner, QQmlComponent* component)
        : QQmlIncubator(Asynchronous), owner_(owner), component_(component)
    {
    }

    // A root still being made is given up, with what it had made so far: the engine counts a
    // creation in progress until its incubator is cleared, and warns of any left when it goes.
    ~Incubator() override
    {
        const bool loading = isLoading();
        clear();
        if (loading)
            delete made_.data();
    }

protected:
    void setInitialState(QObject* object) override { made_ = object; }

    void statusChanged(Status status) override
    {
        if (status == Ready)
            owner_.adopt(object());
        else if (status == Error)
            streamLog(QStringLiteral("bảng điều khiển: không dựng được giao diện — ") + describe(errors()));
    }

private:
    static QString describe(const QList<QQmlError>& errors)
    {
        QStringList texts;
        for (const QQmlError& error : errors)
            texts << error.toString();
        return texts.join(QStringLiteral("; "));
    }

    PanelWindow& owner_;
    std::unique_ptr<QQmlComponent> component_;
    // The root once it exists, complete or not.
    QPointer<QObject> made_;
};

PanelWindow::PanelWindow(QQmlEngine& engine, PanelRoot root, Style style, QObject* parent)
    : QObject(parent), style_(style), window_(std::make_unique<QQuickWindow>())
{
    if (style_ == Style::besideTrayIcon) {
        window_->setFlags(Qt::Tool | Qt::FramelessWindowHint);
        connect(window_.get(), &QWindow::activeChanged, this, [this] {
            if (!window_->isActive() && window_->isVisible()) {
                lostFocus_.start();
                window_->hide();
            }
        });
    }
    window_->setTitle(QStringLiteral("Ryn"));
    window_->setColor(QColor::fromRgbF(0.96f, 0.96f, 0.97f));
    window_->installEventFilter(this);

    auto* component = new QQmlComponent(&engine);
    component->setData(QStringLiteral("import %1\n%2 {}\n").arg(root.module, root.type).toUtf8(),
                       QUrl(QStringLiteral("panel-root.qml")));
    incubator_ = std::make_unique<Incubator>(*this, component);
    incubator_->setInitialProperties(root.properties);
    if (component->isError()) {
        streamLog(QStringLiteral("bảng điều khiển: không nạp được ") + root.module + u' ' + root.type + QStringLiteral(" — ")
                  + component->errorString().trimmed());
        return;
    }
    component->create(*incubator_, engine.rootContext());
}

PanelWindow::~PanelWindow()
{
    // The root goes before the window it is shown in, and the incubator before the engine.
    delete root_.data();
    incubator_.reset();
}

void PanelWindow::adopt(QObject* object)
{
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item) {
        streamLog(QStringLiteral("bảng điều khiển: gốc giao diện không phải một Item"));
        delete object;
        return;
    }
    root_ = item;
    item->setParentItem(window_->contentItem());
    connect(item, &QQuickItem::implicitWidthChanged, this, &PanelWindow::fitToRoot);
    connect(item, &QQuickItem::implicitHeightChanged, this, &PanelWindow::fitToRoot);
    fitToRoot();
    emit ready();
}

void PanelWindow::fitToRoot()
{
    const QSize size(std::max(1, qCeil(root_->implicitWidth())), std::max(1, qCeil(root_->implicitHeight())));
    root_->setSize(size);
    window_->resize(size);
    if (style_ == Style::plain) {
        window_->setMinimumSize(size);
        window_->setMaximumSize(size);
        return;
    }
    // A page of another height (the settings and back) keeps the edge that faces the icon there.
    if (window_->isVisible())
        placeAgainst(anchor_);
}

void PanelWindow::present(QRect anchor)
{
    if (style_ == Style::besideTrayIcon) {
        anchor_ = anchor.isEmpty() ? QRect(QCursor::pos(), QSize(1, 1)) : anchor;
        placeAgainst(anchor_);
    }
    window_->show();
    window_->raise();
    window_->requestActivate();
}

void PanelWindow::showBeneath()
{
    // The window manager gives a window shown at user time 0 no focus.
    window_->setProperty("_q_showWithoutActivating", true);
    window_->show();
    window_->lower();
    window_->setProperty("_q_showWithoutActivating", false);
}

void PanelWindow::hide()
{
    window_->hide();
}

bool PanelWindow::justLostFocus() const
{
    return lostFocus_.isValid() && lostFocus_.elapsed() < focusLossWindowMs;
}

void PanelWindow::placeAgainst(QRect anchor)
{
    QScreen* screen = QGuiApplication::screenAt(anchor.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize size = window_->size();
    // Below an icon in the upper half of the screen, above one in the lower half.
    const bool below = anchor.center().y() < area.center().y();
    int x = anchor.center().x() - size.width() / 2;
    int y = below ? anchor.bottom() + 1 + gap : anchor.top() - gap - size.height();
    x = std::clamp(x, area.left(), std::max(area.left(), area.right() + 1 - size.width()));
    y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() + 1 - size.height()));
    window_->setPosition(x, y);
}

bool PanelWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Closing the plain window keeps it, and the program, for the next time it is asked for.
    if (watched == window_.get() && event->type() == QEvent::Close) {
        event->ignore();
        window_->hide();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ryn
