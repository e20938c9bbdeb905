#pragma once

#include "protocol/session/stream_message.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>

namespace ryn {

// The viewer's description of its link and its wishes, the JSON payload of `linkProfile`: the
// viewer writes it, the host picks its quality preset, codec, frame rate and ceilings from it.
struct LinkProfile {
    static constexpr StreamMessage::Type type = StreamMessage::linkProfile;
    // On a cellular link: in mode "auto" the mobile preset.
    bool cell = false;
    // Saving data: the low-data preset in every mode but "high".
    bool constrained = false;
    // "high", "saver" or "auto"; any other text gives the balanced preset.
    QString mode = QStringLiteral("auto");
    // Can decode HEVC.
    bool hevc = false;
    // Wants the host's sound.
    bool audio = false;
    // Understands wire-packed clipboard payloads.
    bool squeeze = false;
    // Icon hashes already held ("iconHave"); the application list leaves those icons out.
    QStringList iconDaCo;
    // Draws the pointer itself: it is left out of the picture and its shape is reported instead.
    bool localCursor = false;
    // Accepts parity packets on the direct pipe.
    bool fec = false;
    // The video view's width in pixels ("viewWidth"); 0 when unknown.
    qint64 beRongXem = 0;

    // Every key is optional (absent or null keeps the default); a key holding a value of another
    // type refuses the whole profile, as does anything but a JSON object.
    static std::optional<LinkProfile> decode(QByteArrayView json);
    // All ten keys; a peer that leaves one out means its default.
    QByteArray encode() const;

    friend bool operator==(const LinkProfile&, const LinkProfile&) = default;
};

} // namespace ryn
