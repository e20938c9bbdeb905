#pragma once

#include "platform/process/tied_process.h"
#include "platform/x11/x_display.h"

#include <QSize>
#include <QStringList>

#include <memory>

namespace ryn {

// A private X server for one test program: Xvfb on a free display number drawn at random, openbox
// on it when a test needs a window manager, and a system tray (trayer, in a bar along one edge)
// when it needs one. Starting points $DISPLAY at it; every wait is bounded; the destructor stops
// them all.
class XvfbSession {
public:
    XvfbSession() = default;
    ~XvfbSession();

    XvfbSession(const XvfbSession&) = delete;
    XvfbSession& operator=(const XvfbSession&) = delete;

    // `extraArguments` go to Xvfb after the usual ones ("-extension", "DAMAGE" leaves one out).
    bool start(QSize size = QSize(1280, 800), const QStringList& extraArguments = {});
    bool startWindowManager();
    bool stopWindowManager();
    // The tray in a 28-pixel bar along the top or the bottom edge, its icons at the right end;
    // true once it owns the tray selection.
    enum class Edge { top, bottom };
    bool startTray(Edge edge);
    void stopTray() { stop(tray_); }

    // Offers one more mode of that size on the server's only output (Xvfb starts with its own size
    // alone); returns the mode's id, or 0. The mode lives as long as this session.
    quint32 addMode(QSize size);

    const QByteArray& displayName() const { return name_; }
    // A connection of the test's own, to make windows that stand for other applications.
    XDisplay& display() { return *display_; }

private:
    static int freeDisplayNumber();
    bool startServer(int number, QSize size, const QStringList& extraArguments);
    static void stop(QProcess& process);

    TiedProcess server_;
    TiedProcess windowManager_;
    TiedProcess tray_;
    QByteArray name_;
    std::unique_ptr<XDisplay> display_;
};

} // namespace ryn
