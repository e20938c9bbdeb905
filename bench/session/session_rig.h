#pragma once

#include "bench/session/host_process.h"
#include "bench/session/video_tap.h"
#include "platform/codec/decoded_picture.h"
#include "platform/x11/xvfb_session.h"
#include "viewer/client/stream_client.h"

#include <QMutex>
#include <QSize>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

namespace ryn {
class VideoDisplayLayer;
class X11Clipboard;
}

namespace ryn::bench {

// What the viewer does beyond what its stream client does in every session (pings, link reports
// and its link profile): the width of the view its window gives it (0: no window), and the arrival
// jitter it reports instead of the one it measures.
struct ViewerBehaviour {
    int viewWidth = 0;
    std::optional<double> reportedJitterMs {};

    // The desktop window, full screen on a display as wide as the host's, on a network that brings
    // the arrival jitter of an ordinary Wi-Fi or internet path.
    static ViewerBehaviour desktopWindow(QSize screen)
    {
        return {screen.width(), wifiJitterMs};
    }
    static constexpr double wifiJitterMs = 35;
};

// The session a measurement runs with.
struct RigSetup {
    QSize screen{1920, 1080};
    StreamClient::Times times;
    // The viewer on an X display of its own, whose clipboard it shares with the host's.
    bool viewerDesktop = false;
    // False for a mode that makes its sessions itself: the rig then starts nothing.
    bool session = true;
    ViewerBehaviour viewer {};
    // More of the host program's options.
    QStringList hostArguments {};
};

// A whole session between two processes on one machine: a private Xvfb, the host half in a
// process of its own capturing it, and in this process a viewer (the stream client with a
// decoding display layer) connected to it over loopback TCP. Host and viewer keep their
// identity, defaults and logs in temporary folders of their own.
class SessionRig {
public:
    // Called on the layer's thread for every decoded picture, with the media time it came out.
    using PictureHandler = std::function<void(const DecodedPicture&, double decodedAt)>;

    // `program` is the session program, which the host runs as with --host-only.
    SessionRig(QString program, RigSetup setup);
    ~SessionRig();

    SessionRig(const SessionRig&) = delete;
    SessionRig& operator=(const SessionRig&) = delete;

    // Starts the display and the host, dials it and waits (bounded) for the session; false, with
    // the reason on the standard error, when any of it failed.
    bool start();

    const RigSetup& setup() const { return setup_; }
    XvfbSession& xvfb() { return xvfb_; }
    // The viewer's own display, when the setup asks for one.
    XvfbSession& viewerXvfb() { return viewerXvfb_; }
    HostProcess& host() { return *host_; }
    StreamClient& client() { return *client_; }
    // What reaches the viewer's video player.
    const VideoTap& tap() const { return *tap_; }

    // Replaces the handler of decoded pictures; empty for none. Any thread.
    void setPictureHandler(PictureHandler handler);

    // Processes events until `condition` holds or `timeoutMs` passed; whether it holds.
    static bool waitFor(const std::function<bool()>& condition, int timeoutMs);
    // Processes events for that long.
    static void pause(int ms);
    bool waitConnected(int timeoutMs);

private:
    bool startViewerDesktop();
    void picture(const DecodedPicture& picture);

    const QString program_;
    const RigSetup setup_;
    QTemporaryDir folder_;
    XvfbSession xvfb_;
    XvfbSession viewerXvfb_;
    std::shared_ptr<X11Clipboard> viewerClipboard_;
    std::unique_ptr<HostProcess> host_;
    std::shared_ptr<VideoDisplayLayer> layer_;
    std::shared_ptr<VideoTap> tap_;
    std::shared_ptr<StreamClient> client_;
    QMutex handlerLock_;
    PictureHandler handler_;
};

} // namespace ryn::bench
