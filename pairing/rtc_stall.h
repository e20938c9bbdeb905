#pragma once

#include <QString>

namespace ryn {

// Why a browser's WebRTC link did not open, from what the two sides offered: the addresses each
// gave as candidates and whether ICE found a path. A side reaches beyond its own network only
// through an address that is not one of its network's own (a public one, or one a STUN server or
// a relay handed it); two sides behind routers need one each, as a punched pipe does.
class RtcStall {
public:
    enum class Reason {
        // The host cannot make WebRTC links at all.
        noWebrtc,
        // The browser sent no candidate.
        noViewerCandidates,
        // Neither side offered more than its own network's addresses.
        noPublicAddress,
        hostNoPublicAddress,
        viewerNoPublicAddress,
        // Both offered public addresses and no check crossed between them.
        blocked,
        // ICE found a path and the channel did not open over it.
        notOpened,
        // The link broke on this machine (the answer or the WebRTC library failed).
        failedHere,
    };

    void viewerCandidate(const QString& candidate) { seen(viewer_, candidate); }
    void hostCandidate(const QString& candidate) { seen(host_, candidate); }
    void iceConnected() { iceConnected_ = true; }

    Reason reason() const;

    // The reason as the viewer is told it, in the "failed" signal.
    static QString code(Reason reason);
    // The reason in the program's log.
    static QString logText(Reason reason);

    // Whether a candidate line ("candidate:... <address> <port> typ <type> ...") offers an address
    // from beyond its side's own network: a server-reflexive, peer-reflexive or relayed one, or a
    // host address that is public.
    static bool reachesBeyond(const QString& candidate);

private:
    struct Side {
        int candidates = 0;
        bool beyond = false;
    };

    static void seen(Side& side, const QString& candidate);

    Side viewer_;
    Side host_;
    bool iceConnected_ = false;
};

} // namespace ryn
