#pragma once

#include "protocol/session/stream_message.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// The payloads around a file the viewer sends the host: `fileStart` announces it, `fileData`
// carries its next bytes as they are, `fileEnd` closes it. Each is written and read here and
// nowhere else; what the host makes of a name or a size is the receiver's to judge.
namespace ryn::file {

// The file's name (the sender puts its last path component) and its length in bytes (0 when the
// sender cannot tell), as a compact JSON object {"name", "size"}. Refused when it is no object or
// its "name" is no text; a "size" that is missing or no whole number reads as none, which the
// receiver refuses with its own words. Other keys are ignored.
struct Start {
    static constexpr StreamMessage::Type type = StreamMessage::fileStart;
    QString name;
    std::optional<qint64> size;

    QByteArray encode() const;
    static std::optional<Start> decode(QByteArrayView payload);
    bool operator==(const Start&) const = default;
};

// The file is complete (an empty payload), or the sender gave it up (any other payload; one byte
// 0x01 is written).
struct End {
    static constexpr StreamMessage::Type type = StreamMessage::fileEnd;
    bool cancelled = false;

    QByteArray encode() const;
    static std::optional<End> decode(QByteArrayView payload);
    bool operator==(const End&) const = default;
};

} // namespace ryn::file
