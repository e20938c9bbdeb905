#pragma once

#include "protocol/session/stream_message.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace ryn {

// What the host tells a viewer about itself in `hello`, a JSON object: the picture it sends, its
// displays, the application captured alone, and how the viewer can wake that machine later. The
// host writes it after a guest is admitted and whenever the picture changes shape; the viewer
// reads it without trusting it.
struct HostDescription {
    static constexpr StreamMessage::Type type = StreamMessage::hello;
    // The encoded picture in whole pixels ("w", "h").
    qint64 width = 0;
    qint64 height = 0;
    // The frame rate; read as 0 (nothing said) when missing or not above 0.
    qint64 fps = 0;
    // Displays that can be captured, and the index of the captured one (as sent, also outside the
    // list); read as at least 1 display, and display 0 when missing.
    qint64 displays = 1;
    qint64 current = 0;
    // The application captured alone; empty while a whole display is captured.
    QString app;
    // The host's primary interface's hardware and IPv4 address; empty when it has none.
    QString mac;
    QString lan;
    // Minutes between the host's scheduled wake slots; 0 while no wake schedule is active.
    qint64 wakeEvery = 0;
    // The link holds the picture narrower than the viewer's choice of quality gives ("heldByLink");
    // read as false when missing or not true or false.
    bool heldByLink = false;

    QByteArray encode() const;
    // Nothing when the payload is not a JSON object, or "w" or "h" is missing, not a whole number
    // or below 1. Other keys that are missing or of another type read as their defaults.
    static std::optional<HostDescription> decode(QByteArrayView payload);

    bool operator==(const HostDescription&) const = default;
};

} // namespace ryn
