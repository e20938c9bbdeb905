#include "bench/session/session_rig.h"

#include "base/media_time.h"
#include "platform/x11/x11_clipboard.h"
#include "viewer/client/video_display_layer.h"
#include "viewer/client/video_player.h"

#include <QDir>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>

namespace ryn::bench {

namespace {

constexpr int connectWaitMs = 30000;
// How often a wait looks at its condition.
constexpr int conditionCheckMs = 5;
const QSize viewerScreen(640, 480);

// Points this process's XDG folders into `root`, before anything reads them.
void useFolders(const QString& root)
{
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
        const QString path = root + QLatin1Char('/') + QString::fromLatin1(name).toLower();
        QDir().mkpath(path);
        qputenv(name, QFile::encodeName(path));
    }
}

} // namespace

SessionRig::SessionRig(QString program, RigSetup setup) : program_(std::move(program)), setup_(std::move(setup))
{
    useFolders(folder_.filePath(QStringLiteral("viewer")));
}

SessionRig::~SessionRig()
{
    if (client_)
        client_->disconnect();
    client_.reset();
    // The layer waits for the picture it is decoding, which may still reach the handler.
    layer_.reset();
    host_.reset();
}

bool SessionRig::start()
{
    if (!setup_.session)
        return true;
    if (!folder_.isValid() || !xvfb_.start(setup_.screen)) {
        std::fprintf(stderr, "session: the X server did not start\n");
        return false;
    }
    host_ = std::make_unique<HostProcess>(
        HostProcess::Setup{program_, xvfb_.displayName(), folder_.filePath(QStringLiteral("host")), 0,
                           setup_.hostArguments});
    if (!host_->start()) {
        std::fprintf(stderr, "session: the host did not start serving\n");
        return false;
    }
    if (setup_.viewerDesktop && !startViewerDesktop())
        return false;
    layer_ = std::make_shared<VideoDisplayLayer>([this](const DecodedPicture& decoded) { picture(decoded); });
    StreamClient::Services services;
    services.times = setup_.times;
    services.clipboard = viewerClipboard_;
    client_ = StreamClient::create(services);
    client_->setDisplayLayer(layer_);
    tap_ = std::make_shared<VideoTap>(client_->videoPlayer(), setup_.viewer.reportedJitterMs);
    client_->setVideoReceiver(tap_);
    if (setup_.viewer.viewWidth > 0)
        client_->input().updateViewWidth(setup_.viewer.viewWidth);
    client_->connectDirect(QStringLiteral("127.0.0.1"), host_->port(), host_->machineID(), host_->passcode());
    if (!waitConnected(connectWaitMs)) {
        std::fprintf(stderr, "session: the viewer did not connect: %s\n", qPrintable(client_->message()));
        return false;
    }
    return true;
}

bool SessionRig::startViewerDesktop()
{
    if (viewerXvfb_.start(viewerScreen))
        viewerClipboard_ = X11Clipboard::open(viewerXvfb_.displayName());
    if (!viewerClipboard_)
        std::fprintf(stderr, "session: the viewer's X server or its clipboard did not start\n");
    return viewerClipboard_ != nullptr;
}

void SessionRig::setPictureHandler(PictureHandler handler)
{
    QMutexLocker lock(&handlerLock_);
    handler_ = std::move(handler);
}

void SessionRig::picture(const DecodedPicture& picture)
{
    const double now = mediaTime();
    QMutexLocker lock(&handlerLock_);
    if (handler_)
        handler_(picture, now);
}

// The main thread waits in its event loop, as an application's does: the viewer hands every
// picture over through it, and QTest's waits sleep 10 ms between their rounds of events, which
// would hold each picture back by half that on average.
bool SessionRig::waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    if (condition())
        return true;
    QEventLoop loop;
    QTimer check;
    check.setTimerType(Qt::PreciseTimer);
    check.callOnTimeout([&] {
        if (condition())
            loop.quit();
    });
    check.start(conditionCheckMs);
    QTimer::singleShot(timeoutMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    return condition();
}

void SessionRig::pause(int ms) { waitFor([] { return false; }, ms); }

bool SessionRig::waitConnected(int timeoutMs)
{
    return waitFor([this] { return client_->state() == StreamClient::State::connected; }, timeoutMs);
}

} // namespace ryn::bench
