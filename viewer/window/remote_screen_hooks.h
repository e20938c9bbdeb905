#pragma once

#include <QString>

namespace ryn {

// What a remote-screen window needs of the application around it: the count of open remote
// screens, the kicked notice and whether the application shows as a regular one. The application
// implements it; the window owns this interface so that it never includes the application. Main
// thread.
class RemoteScreenHooks {
public:
    virtual ~RemoteScreenHooks() = default;

    // A remote-screen window opened; the application counts it.
    virtual void screenOpened() = 0;
    // A remote-screen window closed; the count goes down, never below 0.
    virtual void screenClosed() = 0;
    // The host ended the session of the named machine.
    virtual void showKicked(const QString& deviceName) = 0;
    // While a remote screen is open the application is a regular one; when no visible window but
    // panels is left it goes back to an accessory one.
    virtual void becomeRegular() = 0;
    virtual void becomeAccessory() = 0;
    // Brings the application's windows forward, as after the user chose a machine.
    virtual void activate() = 0;
};

} // namespace ryn
