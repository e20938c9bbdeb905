/*
 * Answers the capture's questions about an X11 desktop. Listings use RandR active screens for
 * displays and the EWMH client list for windows, on a connection opened for that call alone. A
 * stream start turns the plan into a grabber target. Window-frame queries share one lazily opened
 * connection under frameLock_ and reopen it when it is lost.
 */
#include "host/capture/x11_capture_platform.h"

#include "host/capture/x11_capture_stream.h"
#include "platform/desktop/app_identity.h"
#include "platform/x11/randr_layout.h"
#include "platform/x11/user_activity.h"
#include "platform/x11/window_control.h"

namespace ryn {

namespace {

QString noDisplay() { return QStringLiteral("không mở được màn hình X"); }

} // namespace

std::optional<ShareableContent> X11CapturePlatform::shareableContent(QString* error)
{
    // Each listing gets its own connection; if it cannot open, the caller gets an error and no
    // content.
    const auto display = XDisplay::open();
    if (!display) {
        *error = noDisplay();
        return std::nullopt;
    }
    const auto layout = RandrLayout::read(*display);
    // Without RandR there is no display list, so nothing is returned, not even the windows.
    if (!layout) {
        *error = QStringLiteral("máy chủ X không có RandR để liệt kê màn hình");
        return std::nullopt;
    }
    ShareableContent content;
    for (const RandrLayout::Screen& screen : layout->activeScreens())
        content.displays.append({screen.id, screen.bounds});
    content.mainDisplayID = layout->mainScreen();

    Ewmh ewmh(*display);
    WindowControl control(ewmh);
    const DesktopEntryIndex& entries = desktopEntries_.current();
    for (const XWindow window : ewmh.clientList()) {
        const auto frame = control.frame(window);
        // A window whose frame cannot be read is left out rather than listed with an empty frame.
        if (!frame)
            continue;
        content.windows.append({quint32(window), AppIdentity::of(*display, window, entries).appId, *frame,
                                ewmh.isViewable(window)});
    }
    return content;
}

void X11CapturePlatform::declareUserActivity()
{
    // With no X connection the activity is not declared and no error is reported.
    if (const auto display = XDisplay::open())
        ryn::declareUserActivity(*display);
}

std::shared_ptr<CaptureStream> X11CapturePlatform::startStream(CaptureSink& sink, const CapturePlan& plan,
                                                               const CaptureStreamConfiguration& configuration,
                                                               QString* error)
{
    // A plan with no window gives window 0, which the grabber takes as the whole display.
    const XScreenGrabber::Target target{plan.display.displayID, plan.display.frame,
                                        plan.window ? XWindow(plan.window->windowID) : 0};
    return X11CaptureStream::start(sink, target, configuration, error);
}

std::optional<QRect> X11CapturePlatform::windowFrame(quint32 windowID)
{
    QMutexLocker lock(&frameLock_);
    // The connection is reopened when it has never opened or has been lost. A failed open returns
    // no frame, and the next query tries again.
    if (!frameDisplay_ || frameDisplay_->isLost())
        frameDisplay_ = XDisplay::open();
    if (!frameDisplay_)
        return std::nullopt;
    Ewmh ewmh(*frameDisplay_);
    return WindowControl(ewmh).frame(windowID);
}

} // namespace ryn
