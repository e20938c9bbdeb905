#pragma once

#include "viewer/client/stream_client.h"
#include "viewer/window/remote_screen_context.h"
#include "viewer/window/remote_screens.h"

#include <QObject>
#include <QPointer>
#include <QQuickWindow>

#include <functional>
#include <memory>

class QQmlEngine;

namespace ryn {

class RemoteScreenHooks;
class RemoteScreenModel;
class StreamClient;
class StreamVideoView;

// One remote-screen window: its own session with the host, the window's interface state and the
// QML window that shows them. Made by RemoteScreenWindowController, which keeps it while the
// window is open. Main thread.
class ScreenWindow : public QObject {
    Q_OBJECT

public:
    struct Parts {
        QQmlEngine& engine;
        RemoteScreenContext& context;
        RemoteScreenHooks& hooks;
        StreamClient::Services client;
    };

    struct Callbacks {
        // Runs once, as the window closes.
        std::function<void()> onClose;
        // The bar's disconnect button: ends the session and closes the window.
        std::function<void()> onDisconnect;
    };

    // Builds the window and starts the session: the client, the window titled by the machine's
    // name and centred, the application regular, the host's wake details kept in the book, a
    // kicked session's notice, the passcode given or remembered, the window counted, and the dial
    // (by address when the target has one, else by ID).
    ScreenWindow(const RemoteTarget& target, Parts parts, Callbacks callbacks, QObject* parent = nullptr);
    ~ScreenWindow() override;

    StreamClient& client() const { return *client_; }
    RemoteScreenModel& model() const { return *model_; }
    // Null once the window is gone.
    QQuickWindow* window() const { return window_; }
    StreamVideoView* video() const;
    const RemoteTarget& target() const { return target_; }

    // Shows the window and activates the application.
    void show();
    // Brings the open window to the front and activates the application.
    void bringForward();
    // Dials the same machine again with the passcode `target` gives or the book now remembers.
    void dialAgain(const RemoteTarget& target);
    // Closes the window, which runs the close sequence.
    void close();

private slots:
    // The close sequence: the count goes down, the session ends, `onClose` runs, and the
    // application is an accessory again when no window but panels is left.
    void windowWillClose();

private:
    void startSession();
    void makeWindowWith(QQmlEngine& engine);
    void becomeAccessoryUnlessWindowsRemain();

    const RemoteTarget target_;
    RemoteScreenContext& context_;
    RemoteScreenHooks& hooks_;
    Callbacks callbacks_;
    std::shared_ptr<StreamClient> client_;
    std::unique_ptr<RemoteScreenModel> model_;
    QPointer<QQuickWindow> window_;
    bool closed_ = false;
};

} // namespace ryn
