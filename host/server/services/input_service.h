#pragma once

#include "base/serial_queue.h"
#include "host/server/services/capture_area_source.h"
#include "host/server/session_service.h"
#include "platform/x11/input_injector.h"

#include <QList>

#include <atomic>
#include <memory>

namespace ryn {


// Plays the controlling viewer's mouse, wheel, keys, modifiers and typed text on this desktop
// through an InputInjector, positions placed inside the capture area. Whatever the viewer still
// holds when its session ends (buttons, keys, modifiers) is let go, so that every session starts
// with nothing held. Numbers that are not finite drop their message.
//
// Messages arrive on the server queue and are played, in their order, on a queue of the service's
// own ("ryndo.input"), so that a long text never holds up the server. Text is typed there in
// slices, and a session has at most `maxWaitingCharacters` waiting to be typed: the rest of a text
// is dropped. The typing of a session that ended stops at the next slice.
class InputService final : public SessionService {
public:
    using Ptr = net::SessionConnection::Ptr;

    static constexpr qsizetype maxWaitingCharacters = 4096;
    static constexpr qsizetype sliceCharacters = 16;

    explicit InputService(SessionHost& server, SpareKeys::Timing spareKeys = {});
    ~InputService() override;

    QList<StreamMessage::Type> messageTypes() const override;
    void handleMessage(StreamMessage::Type type, const QByteArray& payload, const Ptr& from) override;
    void sessionStarted(const Ptr&) override;
    void sessionEnded() override;
    void serverStopped() override;

private:
    // On the server queue.
    void queueText(const QByteArray& payload);

    // On the service's queue.
    void play(StreamMessage::Type type, const QByteArray& payload);
    // Types the characters slice by slice while their session lasts.
    void typeText(const QList<uint>& characters, quint64 session);
    // The injector once input control is allowed; otherwise the viewer's input is dropped and
    // the missing permission shown.
    InputInjector* permittedInjector();
    void moveTo(InputInjector& injector, const QByteArray& payload);
    void moveBy(InputInjector& injector, const QByteArray& payload);
    void button(InputInjector& injector, const QByteArray& payload);
    void scroll(InputInjector& injector, const QByteArray& payload);
    void key(InputInjector& injector, const QByteArray& payload);
    void releaseHeld();

    SessionHost& server_;
    const SpareKeys::Timing spareKeys_;
    // Moves on when a session ends or the server stops: the typing of texts sent before stops.
    std::atomic<quint64> session_ = 0;
    // Characters accepted and not yet typed or given up.
    std::atomic<qsizetype> waitingCharacters_ = 0;
    bool droppingText_ = false; // server queue: the last text did not fit whole, and was logged
    // The service's queue.
    CaptureAreaSource area_;
    std::unique_ptr<InputInjector> injector_;
    // Last: it goes first, letting the task it runs end.
    SerialQueue queue_{QStringLiteral("ryndo.input"), SerialQueue::Latency::interactive};
};

} // namespace ryn
