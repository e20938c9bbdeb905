#pragma once

#include "platform/x11/x_display.h"

#include <QByteArray>
#include <QRect>

#include <optional>
#include <utility>
#include <vector>

namespace ryn {

// A top-level window made by a test to stand for another application's window: its class, process
// id and window type are whatever the test says.
class TestWindow {
public:
    struct Spec {
        QRect geometry = QRect(100, 100, 400, 300);
        QByteArray instance = "testapp";
        QByteArray className = "TestApp";
        std::optional<qint32> pid;
        std::vector<QByteArray> types; // _NET_WM_WINDOW_TYPE values
        // The user placed it: window managers keep the position instead of choosing one.
        bool userPosition = true;
    };
    static Spec spec(QRect geometry, std::optional<qint32> pid = std::nullopt, std::vector<QByteArray> types = {})
    {
        Spec result;
        result.geometry = geometry;
        result.pid = pid;
        result.types = std::move(types);
        return result;
    }

    TestWindow(XDisplay& display, const Spec& spec);
    ~TestWindow();

    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    XWindow id() const { return window_; }

    // Maps the window and waits (bounded) until it is shown, and framed when a window manager runs.
    bool show(int timeoutMs = 10000);
    void setCardinals(const char* property, const std::vector<long>& values);
    void setAtoms(const char* property, const std::vector<QByteArray>& names);
    void setText(const char* property, const QByteArray& utf8);
    void setWindows(const char* property, const std::vector<XWindow>& windows);
    // Sets a property of type WINDOW on the root window, as a window manager would.
    static void setRootWindows(XDisplay& display, const char* property, const std::vector<XWindow>& windows);
    // Asks for the window to be minimised and waits (bounded) until it is.
    bool minimise();
    // True once a polite close request (WM_DELETE_WINDOW) has arrived.
    bool closeRequested();
    // The client window's own geometry in root coordinates.
    QRect clientGeometry();

private:
    XDisplay& display_;
    XWindow window_ = 0;
};

} // namespace ryn
