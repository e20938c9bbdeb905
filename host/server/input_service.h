#pragma once

#include "host/server/capture_area_source.h"
#include "host/server/session_service.h"
#include "platform/x11/input_injector.h"

#include <memory>

namespace ryn {

class StreamServer;

// Plays the controlling viewer's mouse, wheel, keys, modifiers and typed text on this desktop
// through an InputInjector, positions placed inside the capture area. Whatever the viewer still
// holds when its session ends (buttons, keys, modifiers) is let go, so that every session starts
// with nothing held. Numbers that are not finite drop their message. Runs on the server queue.
class InputService final : public SessionService {
public:
    using Ptr = net::SessionConnection::Ptr;

    explicit InputService(StreamServer& server, SpareKeys::Timing spareKeys = {});
    ~InputService() override;

    QList<StreamMessage::Type> messageTypes() const override;
    void handleMessage(StreamMessage::Type type, const QByteArray& payload, const Ptr& from) override;
    void sessionStarted(const Ptr&) override;
    void sessionEnded() override;
    void serverStopped() override;

private:
    // The injector once input control is allowed; otherwise the viewer's input is dropped and
    // the missing permission shown.
    InputInjector* permittedInjector();
    void moveTo(InputInjector& injector, const QByteArray& payload);
    void moveBy(InputInjector& injector, const QByteArray& payload);
    void button(InputInjector& injector, const QByteArray& payload);
    void scroll(InputInjector& injector, const QByteArray& payload);
    void key(InputInjector& injector, const QByteArray& payload);
    void typeText(InputInjector& injector, const QByteArray& payload);
    void releaseHeld();

    StreamServer& server_;
    const SpareKeys::Timing spareKeys_;
    CaptureAreaSource area_;
    std::unique_ptr<InputInjector> injector_;
};

} // namespace ryn
