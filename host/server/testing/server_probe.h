#pragma once

#include "host/server/stream_server.h"

#include <vector>

namespace ryn::test {

// What the tests and benchmarks read of a server's bookkeeping that nothing outside it shows: the
// connections it holds, whose keys it keeps, how many viewers receive the picture, the handshakes
// each peer holds, the proofs waiting their turn, the budget of wrong proofs, whether a key frame is
// asked for. It reads, on the server queue; what a test wants to happen it brings about as the
// program does, with viewers, proofs and the server's own operations. What it sets stands in for
// what the program would take too much to reach: the encoder's outputs without a capture, and the
// test observers.
class ServerProbe {
public:
    using Ptr = net::SessionConnection::Ptr;

    explicit ServerProbe(StreamServer& server) : server_(server) {}

    // Every connection the server holds, from its acceptance to its clean-up.
    std::vector<Ptr> connections() const
    {
        return server_.queue().sync([this] {
            std::vector<Ptr> open;
            for (const auto& [raw, connection] : server_.openConnections_)
                open.push_back(connection);
            return open;
        });
    }
    // The one connection the server holds; null when it holds none or several.
    Ptr onlyConnection() const
    {
        const std::vector<Ptr> open = connections();
        return open.size() == 1 ? open.front() : nullptr;
    }
    // The connection's peer as the log names it.
    QString peerName(const Ptr& connection) const
    {
        return server_.queue().sync([this, &connection] { return server_.describePeer(*connection); });
    }
    bool holdsKeys(const Ptr& connection) const
    {
        return server_.queue().sync([this, &connection] { return server_.sessions_.holdsKeys(connection.get()); });
    }
    // The viewer whose messages are obeyed; null for none.
    Ptr authorized() const
    {
        return server_.queue().sync([this] { return server_.sessions_.authorized(); });
    }
    // The guest's connection; null between sessions.
    Ptr guest() const
    {
        return server_.queue().sync([this] { return server_.sessions_.guest(); });
    }
    // Viewers that receive the picture, are not cancelled, and have no keys: read at once on the
    // caller's thread, as the encoder's threads read the viewers, so that it may catch the server
    // queue between two steps.
    int keylessViewers() const
    {
        int keyless = 0;
        for (const Ptr& viewer : server_.sessions_.viewers())
            if (!server_.sessions_.holdsKeys(viewer.get()) && viewer->state() != net::SessionConnection::State::cancelled)
                ++keyless;
        return keyless;
    }
    // How many viewers receive the picture, the cancelled ones dropped first.
    int viewerCount() const
    {
        return server_.queue().sync([this] { return server_.sessions_.viewerCount(); });
    }
    qsizetype handshakes(Handshakes::Among among = Handshakes::Among::everyone) const
    {
        return server_.queue().sync([this, among] { return server_.handshakes_.size(among); });
    }
    qsizetype handshakesHeldBy(const QString& peer) const
    {
        return server_.queue().sync([this, &peer] { return server_.handshakes_.heldBy(peer); });
    }
    int wrongCodes(const QString& peer) const
    {
        return server_.queue().sync([this, &peer] { return server_.guard_.wrongCodes(peer); });
    }
    bool proofWaits(const Ptr& connection) const
    {
        return server_.queue().sync([this, &connection] { return server_.admission_.holdsProof(connection.get()); });
    }
    bool anyProofWaits() const
    {
        for (const Ptr& connection : connections())
            if (proofWaits(connection))
                return true;
        return false;
    }
    bool budgetSpent() const
    {
        return server_.queue().sync([this] { return !server_.admission_.turns().budget().lasts(ProofBudget::Clock::now()); });
    }
    // The connection that came over the direct pipe's loopback bridge; null for none.
    Ptr directConnection() const
    {
        return server_.queue().sync([this] { return server_.directConnection(); });
    }
    // The bytes waiting in the guest's data channel while it is open.
    std::optional<quint64> rtcBufferedAmount() const
    {
        return server_.queue().sync([this] { return server_.rtcBufferedAmount(); });
    }
    // The running encoder's configuration, and whether a capture feeds it; any thread.
    ScreenEncoderConfig encoderConfig() const { return server_.phien_.encoder().config(); }
    bool capturing() const { return server_.phien_.encoder().hasStream(); }
    // The frame of the window captured alone, on the screen; nothing while the display is.
    std::optional<QRect> capturedWindowFrame() const { return server_.phien_.encoder().currentWindowFrame(); }
    // What the application installed: its events, and what the pairing link lends the sessions.
    const StreamServerEvents& events() const { return server_.events_; }
    const StreamServerPairing& pairing() const { return server_.pairing_; }

    // What the encoder hands the send path, as the session start installs it: the back-pressure
    // asked before each frame, each frame and each message to every viewer. Any thread.
    bool encoderCongested() const { return server_.sendPath_.encoderCongested(); }
    void forwardVideoFrame(const QByteArray& accessUnit, qint64 pts, bool keyFrame)
    {
        server_.sendPath_.forwardVideoFrame(accessUnit, pts, keyFrame);
    }
    void broadcast(StreamMessage::Type type, QByteArray payload) { server_.sendPath_.broadcast(type, std::move(payload)); }

private:
    StreamServer& server_;
};

} // namespace ryn::test
