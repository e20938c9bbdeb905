#include "host/server/session_start.h"

#include "base/stream_log.h"
#include "host/server/host_description.h"
#include "host/server/stream_server.h"

#include <QTimer>

namespace ryn {

namespace {

constexpr qint64 startBitrate = 2000000;

} // namespace

void SessionStart::beginSession(const Ptr& connection)
{
    PhienKhach& phien = *server_.phien();
    phien.encoder.resetLTR();
    installEncoderOutputs();
    // A viewer that joins a running capture gets its parameter sets before any frame.
    if (const QByteArray parameterSets = phien.encoder.parameterSets(); !parameterSets.isEmpty())
        server_.send(StreamMessage::parameters, parameterSets, connection);
    phien.droppedFrames = 0;
    phien.bitrateCap = PhienKhach::defaultBitrate;
    phien.currentBitrate = startBitrate;
    server_.setDesiredConfig(ScreenEncoderConfig{});
    phien.daNhanLinkProfile = false;
    QMetaObject::invokeMethod(&phien, [&phien] { phien.setQualityNote({}); }, Qt::QueuedConnection);
    phien.encoder.setBitrate(startBitrate);
    startAdaptTimer();
    server_.startServices(connection);
    streamLog(QStringLiteral("bắt đầu phục vụ khách, đã bật đồng bộ clipboard"));
    phien.encoder.clearWindowCapture();
    arrival_.begin();
}

void SessionStart::installEncoderOutputs()
{
    ScreenEncoder& encoder = server_.phien()->encoder;
    SendPath& path = server_.sendPath();
    // Every viewer decodes the same stream, so every viewer gets its parameter sets.
    encoder.setOnParameters([&path](const QByteArray& parameterSets) { path.broadcast(StreamMessage::parameters, parameterSets); });
    encoder.setOnFrame([&path](const QByteArray& accessUnit, qint64 pts, bool keyFrame) {
        path.forwardVideoFrame(accessUnit, pts, keyFrame);
    });
    encoder.audio().setOnPacket([&path](const QByteArray& packet, quint64 pts) { path.forwardAudio(packet, pts); });
    encoder.setOnError([this](const UserText& text) { server_.reportEncoderError(text); });
    encoder.setShouldSkipFrame([&path] { return path.encoderCongested(); });
}

void SessionStart::startAdaptTimer()
{
    PhienKhach& phien = *server_.phien();
    phien.stopAdaptTimer();
    auto* timer = new QTimer(server_.queue().context());
    timer->setInterval(server_.timing().adaptTick);
    QObject::connect(timer, &QTimer::timeout, timer, [this] { server_.adaptationTick(); });
    timer->start();
    phien.adaptTimer = timer;
}

void SessionStart::sendHello()
{
    const HostDescription description = HostDescription::of(server_.phien()->encoder, WakeOnLAN::primaryInterface(),
                                                            server_.wakeIntervalMinutes());
    server_.sendPath().broadcast(StreamMessage::hello, description.toJson());
}

} // namespace ryn
