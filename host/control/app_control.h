#pragma once

#include "platform/desktop/workspace.h"

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// Finding, starting and arranging one application for the viewer. Applications are named by
// their application id as the application list gives it; an id is only ever compared with the
// ids of running applications and desktop entries, never used as a path. All of it runs on the
// main thread.
namespace ryn::AppRoster {

struct AppControlTiming {
    // After a launch, before the completion runs.
    std::chrono::milliseconds launchSettle {1000};
    // Pauses of bringWindows: after leaving full screen, after raising a window that would not
    // move, after shrinking one that still would not.
    std::chrono::milliseconds fullScreenExit {800};
    std::chrono::milliseconds afterRaise {250};
    std::chrono::milliseconds afterShrink {200};
};

// The first running application with exactly this id, whatever its windows.
std::optional<RunningApplication> runningApp(const QString& id);

// Starts the desktop entry with this id, looked up in the application folders now. The completion
// runs exactly once: at once when no entry has the id (which is logged), otherwise on the main
// thread `launchSettle` after the start was attempted, whether it succeeded or not.
void launch(const QString& id, std::function<void()> completion = {}, const AppControlTiming& timing = {});

// Restores every minimised window of the running application.
void unminimizeWindows(const QString& id);

// Puts the running application in front: its minimised windows restored, every window of it
// raised, the topmost focused. Nothing when it is not running.
void bringForward(const QString& id);
// Brings the application forward unless it is the frontmost one already.
void activateAppIfBehind(const QString& id);

// Moves the application's windows larger than 200 x 200 whose centre lies off the display onto
// it, centred and no larger than it. It pauses the calling thread while windows settle.
void bringWindows(const QString& id, quint32 display);
void bringWindows(const QString& id, quint32 display, WindowControl& windows, const AppControlTiming& timing);

// A window of that process on the ordinary window layer.
bool isAppWindow(const WindowDescription& window, qint32 pid);

} // namespace ryn::AppRoster
