/*
 * Sets up a RemoteScreenWindowController over freshly renewed test services, fakes and a QML
 * engine, then drives loopback test hosts through it. startHost() makes the host that targetOf(),
 * openHost() and sendPictures() use, so it comes first; sendPictures() uses the host without
 * checking for it. openHost() opens a window through the controller and waits on it, and
 * sendPictures() encodes quadrant frames and sends them in order.
 */
#include "viewer/window/testing/window_rig.h"

#include "base/testing/temporary_stream_log.h"
#include "platform/codec/testing/encoded_stream.h"
#include "viewer/client/testing/video_payloads.h"
#include "viewer/window/screen_window.h"

#include <QQuickWindow>
#include <QTest>

namespace ryn::test {

namespace {

// The limit, in milliseconds, for each wait on a window or session.
constexpr int waitMs = 20000;

// Lets the member initializer renew the world before book_ takes its defaults; world_ is declared
// before book_, so it already exists.
ClientTestServices& renewed(ClientTestServices& world)
{
    world.renew();
    return world;
}

} // namespace

WindowRig::WindowRig(L10n::Lang lang, RemoteScreenTimes times) : book_(renewed(world_).defaults())
{
    world_.l10n().setLang(lang);
    engine_.addImportPath(QStringLiteral(RYN_QML_IMPORT_PATH));
    RemoteScreenWindowController::Services services;
    services.client = world_.services(StreamClient::Times());
    services.defaults = &world_.defaults();
    services.l10n = &world_.l10n();
    services.files = &files_;
    services.shortcutGroups = &groups_;
    services.times = times;
    controller_ = std::make_unique<RemoteScreenWindowController>(engine_, book_, hooks_, services);
}

WindowRig::~WindowRig()
{
    // Declared order would destroy the host first; resetting here drops the controller and its
    // windows while the host still exists.
    controller_.reset();
    host_.reset();
}

bool WindowRig::start()
{
    // Static, so the log starts once per run, at the first call.
    static TemporaryStreamLog log;
    static const bool started = log.start();
    return started;
}

TestHost& WindowRig::startHost(TestHost::Options options)
{
    host_ = std::make_unique<TestHost>(options);
    host_->listen();
    return *host_;
}

RemoteTarget WindowRig::targetOf(const QString& name) const
{
    RemoteTarget target;
    // A new UUID on every call, so two targets of the same name are distinct devices.
    target.device.id = QUuid::createUuid();
    target.device.name = name;
    // Without a host, the target has an empty ID and passcode and port 0.
    target.device.deviceID = host_ ? host_->options().machineID : QString();
    target.address = QStringLiteral("127.0.0.1");
    target.port = host_ ? host_->port() : 0;
    target.passcode = host_ ? host_->options().passcode : QString();
    return target;
}

ScreenWindow* WindowRig::openHost(const QString& name, bool waitConnected)
{
    const RemoteTarget target = targetOf(name);
    controller_->open(target);
    ScreenWindow* window = controller_->window(target.key());
    // Null when the controller made no window for the key or it was not exposed within 20 s.
    if (!window || !window->window() || !QTest::qWaitForWindowExposed(window->window(), waitMs))
        return nullptr;
    if (waitConnected
        && !QTest::qWaitFor([&] { return window->client().state() == StreamClient::State::connected; }, waitMs))
        return nullptr;
    return window;
}

bool WindowRig::sendPictures(QSize size, const Quadrants& quadrants, int count, std::optional<QSize> screen)
{
    // The hello may describe a screen of a different size from the pictures sent.
    const QSize described = screen.value_or(size);
    host_->sendSealed(StreamMessage::hello,
                      QStringLiteral(R"({"w":%1,"h":%2})").arg(described.width()).arg(described.height()).toUtf8());
    testing::EncodedStream stream(VideoCodec::h264, size.width(), size.height());
    if (!stream.isOpen())
        return false;
    testing::LiveStamps stamps;
    for (int i = 0; i < count; ++i) {
        FrameOptions options;
        // Only the first frame is forced to be a key frame, so the viewer's decoder can start from
        // it.
        options.forceKeyFrame = i == 0;
        const qint64 pts = i * testing::EncodedStream::frameMicroseconds;
        const std::optional<EncodedFrame> frame = testing::encodeOne(stream.session(), quadrants.picture(size, pts), options);
        if (!frame)
            return false;
        // Parameter sets go out just before the frame that brought them.
        if (!frame->parameterSets.isEmpty())
            host_->sendSealed(StreamMessage::parameters, testing::parametersPayload(*frame));
        host_->sendSealed(StreamMessage::frame, stamps.framePayload(*frame));
        // Paces frames one frame time apart, in milliseconds.
        QTest::qWait(int(testing::EncodedStream::frameMicroseconds / 1000));
    }
    return true;
}

} // namespace ryn::test
