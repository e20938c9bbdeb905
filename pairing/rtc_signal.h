#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <variant>

namespace ryn {

// The signal JSON a browser and the host's WebRTC link exchange inside `rtcSignal` messages:
// one object with "kind" "offer" or "answer" and "sdp", or "kind" "ice" with "candidate",
// "sdpMLineIndex" and, where known, "sdpMid". The host ends a link that will not open with "kind"
// "failed" and the "reason" (RtcStall::code), so that the browser can say why it stays on the relay.
struct RtcSignal {
    struct Offer {
        QString sdp;
    };
    struct Ice {
        QString candidate;
        quint32 sdpMLineIndex = 0;
    };
    using Read = std::variant<std::monostate, Offer, Ice>;

    // What a browser sent; nothing (monostate) for what the link ignores: not a JSON object, no or
    // another "kind", an offer without a text "sdp", an "ice" without a text "candidate", or one
    // whose "sdpMLineIndex" is an integer outside 0 to 2^31-1 (it would wrap into webrtcbin's
    // unsigned index). An absent "sdpMLineIndex", or one that is not an integer, reads 0.
    static Read read(const QByteArray& signal);

    static QByteArray answer(const QString& sdp);
    static QByteArray ice(const QString& candidate, quint32 sdpMLineIndex, const std::optional<QString>& sdpMid);
    static QByteArray failed(const QString& reason);
};

} // namespace ryn
