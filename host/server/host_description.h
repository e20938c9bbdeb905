#pragma once

#include "power/wake_on_lan.h"

#include <QByteArray>
#include <QSizeF>
#include <QString>

#include <optional>

namespace ryn {

class ScreenEncoder;

// What the host tells a viewer about itself in `hello`: the picture it sends, its displays, the
// application captured alone, and how the viewer can wake this machine later. Sent after a guest
// is admitted and whenever the picture changes shape.
struct HostDescription {
    // The encoded picture in pixels; its whole parts are sent.
    QSizeF outputSize;
    qint64 fps = 0;
    // Displays that can be captured, and the index of the captured one (sent as it is, also when
    // it lies outside the list).
    qint64 displays = 0;
    qint64 current = 0;
    // The application captured alone; empty while a whole display is captured.
    QString app;
    // The primary interface's hardware and IPv4 address; empty when the machine has none.
    QString mac;
    QString lan;
    // Minutes between scheduled wake slots; 0 while no wake schedule is active.
    qint64 wakeEvery = 0;

    // Reads the encoder's picture size, frame rate, displays and captured application.
    static HostDescription of(const ScreenEncoder& encoder, const std::optional<WakeOnLAN::Interface>& primary,
                              qint64 wakeIntervalMinutes);

    // The `hello` payload: one UTF-8 JSON object.
    QByteArray toJson() const;
};

} // namespace ryn
