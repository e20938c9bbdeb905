#pragma once

#include "app/panel_root.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QRect>

#include <memory>

class QQmlEngine;
class QQuickWindow;

namespace ryn {

// The window that hosts the panel's root, titled "Ryn". Beside a tray icon it is a frameless tool
// window shown against the icon, inside the screen's free area, that stays against the icon as its
// page changes height, and is hidden when it loses the focus. Without a tray it is an ordinary
// window, which closing only hides. The window exists at once; the root is made in the background,
// and the window is ready once the root is in it. Main thread.
class PanelWindow : public QObject {
    Q_OBJECT

public:
    enum class Style { besideTrayIcon, plain };

    PanelWindow(QQmlEngine& engine, PanelRoot root, Style style, QObject* parent = nullptr);
    ~PanelWindow() override;

    Style style() const { return style_; }
    QQuickWindow& window() { return *window_; }
    bool isReady() const { return root_ != nullptr; }
    QQuickItem* root() const { return root_; }

    // Shows the window in front with the focus; beside the tray icon, against `anchor` (the
    // icon's place on the screen; where that is unknown, the pointer's).
    void present(QRect anchor = {});
    // Shows the window beneath the others, leaving the focus where it is.
    void showBeneath();
    void hide();
    // Whether the window went away by losing the focus within the last moments, as it does when
    // the click that should close it lands on the tray icon.
    bool justLostFocus() const;

signals:
    void ready();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Incubator;

    void adopt(QObject* object);
    void fitToRoot();
    void placeAgainst(QRect anchor);

    const Style style_;
    const std::unique_ptr<QQuickWindow> window_;
    std::unique_ptr<Incubator> incubator_;
    QPointer<QQuickItem> root_;
    // Where the icon was when the window was last shown beside it.
    QRect anchor_;
    QElapsedTimer lostFocus_;
};

} // namespace ryn
