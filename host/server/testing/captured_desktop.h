#pragma once

#include "host/capture/screen_capture.h"
#include "host/capture/x11_capture_platform.h"
#include "host/server/testing/server_fixture.h"
#include "platform/x11/xvfb_session.h"

#include <QSize>

#include <memory>

namespace ryn::test {

// The desktop a server test streams: the server's temporary folders (its settings too), an Xvfb
// display and the real X11 capture of it. The capture goes before the display it reads.
class CapturedDesktop {
public:
    ~CapturedDesktop() { stop(); }

    bool start(QSize size)
    {
        if (!environment_.start())
            return false;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(environment_.filePath(QStringLiteral("config"))));
        xvfb_ = std::make_unique<XvfbSession>();
        if (!xvfb_->start(size))
            return false;
        capture_ = std::make_unique<ScreenCapture>(std::make_unique<X11CapturePlatform>());
        return true;
    }
    void stop()
    {
        capture_.reset();
        xvfb_.reset();
    }

    XvfbSession& xvfb() { return *xvfb_; }
    ScreenCapture& capture() { return *capture_; }

private:
    ServerTestEnvironment environment_;
    std::unique_ptr<XvfbSession> xvfb_;
    std::unique_ptr<ScreenCapture> capture_;
};

} // namespace ryn::test
