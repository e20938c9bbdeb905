#pragma once

#include "platform/rtc/data_channel.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace ryn::rtc {

// The state of the ICE transport that carries the data channels, numbered as webrtcbin numbers it.
enum class IceState { fresh = 0, checking = 1, connected = 2, completed = 3, failed = 4, disconnected = 5, closed = 6 };

// A local candidate, as the far end adds it.
struct IceCandidate {
    QString candidate;            // the candidate line, "candidate:..."
    quint32 sdpMLineIndex = 0;    // the m-line of the local description it belongs to
    std::optional<QString> sdpMid; // that m-line's "mid", when it has one
};

struct Configuration {
    // The STUN server as host:port; empty for none (host candidates only).
    QString stun;
};

// The answering side of one WebRTC peer connection: it takes the far end's offer and candidates,
// answers, trickles its own candidates, and announces the data channels the far end opens.
// Events come on the library's own threads (a candidate held back for a while, on the
// application's), never under a lock of the caller's, and must not wait for the peer connection. After close() nothing more is reported.
class PeerConnection {
public:
    struct Events {
        std::function<void(const IceCandidate& candidate)> onIceCandidate;
        // A channel the far end opened; the answer is what the channel reports to, installed before
        // it reports anything.
        std::function<DataChannel::Events(const std::shared_ptr<DataChannel>& channel)> onDataChannel;
        std::function<void(IceState state)> onIceState;
        // The peer connection broke down (an error of the library's own); it reports nothing more.
        std::function<void(const QString& reason)> onFailure;
    };

    // The answer's SDP text, or nothing when the offer, the answer or its setting failed.
    using Answered = std::function<void(const std::optional<QString>& answerSdp)>;
    // The remote address of the candidate pair in use, or nothing.
    using AddressFound = std::function<void(const std::optional<QString>& address)>;

    virtual ~PeerConnection() = default;

    // Sets the offer as the remote description, creates an answer and sets it as the local one.
    virtual void answer(const QString& offerSdp, Answered answered) = 0;
    // A remote candidate for the m-line `sdpMLineIndex`; before the offer it is kept until then.
    virtual void addIceCandidate(quint32 sdpMLineIndex, const QString& candidate) = 0;
    virtual void selectedRemoteAddress(AddressFound found) = 0;
    // Closes the open channels, then the connection, on a thread of the layer's own; returns at
    // once, from any thread. `whenDone` runs on that thread once everything is released, and
    // what it holds stays alive until then.
    virtual void close(std::function<void()> whenDone = {}) = 0;
};

// Makes a peer connection, or nothing when this machine cannot make one.
using PeerFactory = std::function<std::shared_ptr<PeerConnection>(const Configuration&, PeerConnection::Events)>;

} // namespace ryn::rtc
