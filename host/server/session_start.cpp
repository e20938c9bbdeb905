/*
 * Starts serving a newly admitted viewer on the server queue, in a fixed order. The encoder's
 * outputs are wired to the send path, a running capture's parameter sets go to the newcomer, and
 * the guest session starts. The desired configuration returns to its defaults before the tick
 * timer starts and the services hear of the session. Only after that does the guest's arrival
 * begin. `sendHello` broadcasts the host description, with the guest session's link hold.
 */
#include "host/server/session_start.h"

#include "base/stream_log.h"
#include "host/server/phien_khach.h"
#include "host/server/self_description.h"

#include <QTimer>

namespace ryn {

void SessionStart::beginSession(const Ptr& connection)
{
    Q_ASSERT(queue_.isCurrent());
    ScreenEncoder& encoder = guestSession_.encoder();
    encoder.resetLTR();
    installEncoderOutputs();
    // A viewer that joins a running capture gets its parameter sets before any frame.
    if (const QByteArray parameterSets = encoder.parameterSets(); !parameterSets.isEmpty())
        sendPath_.send(StreamMessage::parameters, parameterSets, connection);
    guestSession_.startGuest();
    // Reset before the services start, so each session's adaptation begins from the defaults
    // rather than from the last session's settings.
    owner_.setDesiredConfig(ScreenEncoderConfig{});
    startAdaptTimer();
    owner_.startServices(connection);
    streamLog(QStringLiteral("bắt đầu phục vụ khách, đã bật đồng bộ clipboard"));
    encoder.clearWindowCapture();
    // Last, once the outputs, tick and services are in place for whatever the arrival sets going.
    arrival_.begin();
}

void SessionStart::installEncoderOutputs()
{
    ScreenEncoder& encoder = guestSession_.encoder();
    SendPath& path = sendPath_;
    // Every viewer decodes the same stream, so every viewer gets its parameter sets.
    encoder.setOnParameters([&path](const QByteArray& parameterSets) { path.broadcast(StreamMessage::parameters, parameterSets); });
    encoder.setOnFrame([&path](const QByteArray& accessUnit, qint64 pts, bool keyFrame) {
        path.forwardVideoFrame(accessUnit, pts, keyFrame);
    });
    encoder.audio().setOnPacket([&path](const QByteArray& packet, quint64 pts) { path.forwardAudio(packet, pts); });
    encoder.setOnError([this](const UserText& text) { owner_.reportEncoderError(text); });
    // The encoder skips a frame while the send path reports congestion.
    encoder.setShouldSkipFrame([&path] { return path.encoderCongested(); });
}

void SessionStart::startAdaptTimer()
{
    // Parented to the queue's context object, so its timeouts are delivered in that object's
    // thread.
    auto* timer = new QTimer(queue_.context());
    timer->setInterval(adaptTick_);
    QObject::connect(timer, &QTimer::timeout, timer, [this] { owner_.adaptationTick(); });
    timer->start();
    guestSession_.adoptAdaptTimer(timer);
}

void SessionStart::sendHello()
{
    HostDescription description =
        describeHost(guestSession_.encoder(), WakeOnLAN::primaryInterface(), owner_.wakeIntervalMinutes());
    // Read when the description is built, so each hello carries the hold as it stands at that
    // moment.
    description.heldByLink = guestSession_.pictureHeldByLink();
    sendPath_.broadcast(HostDescription::type, description.encode());
}

} // namespace ryn
