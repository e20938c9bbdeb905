#pragma once

#include "pairing/relay_dialer.h"
#include "viewer/client/client_input.h"
#include "viewer/client/client_session.h"
#include "viewer/client/client_state.h"
#include "viewer/client/dial_turn.h"
#include "viewer/client/file_sender.h"
#include "viewer/client/host_dialer.h"
#include "viewer/client/stream_client_times.h"

#include <memory>

namespace ryn {

class ClipboardShare;
class IconCache;
class L10n;
class SerialQueue;
class SessionOutbox;
class UserDefaults;
class VideoDisplayLayer;
class VideoPlayer;
class VideoReceiver;
class X11Clipboard;

// What a client works with; each absent one is the process's shared instance.
struct StreamClientServices {
    UserDefaults* defaults = nullptr;
    L10n* l10n = nullptr;
    IconCache* icons = nullptr;
    // The pairing server; without one, machines can only be dialled by address.
    std::shared_ptr<RelayDialer> dialer;
    // The desktop's clipboard; without one, no clipboard text is exchanged.
    std::shared_ptr<X11Clipboard> clipboard;
    StreamClientTimes times;
};

// The controlling machine's session with one host, one per remote-screen window: the front QML
// and the window hold, on the main thread, with the state they read (ClientState).
//
// Threads. The front and its state live on the main thread. The receive queue
// "ryndo.stream.client" owns the dialer (HostDialer: finding a path) and the session on that path
// (ClientSession: the handshake, the host's messages, the statistics); they reach the front only
// through their Owner interfaces, and their changes of the state come to the main thread as
// published changes, dropped once the user dialled anew or disconnected (DialTurn). The send queue
// "ryndo.remote.send" owns the send path (SessionOutbox); the window's input goes there through
// ClientInput. The parts are made, used and let go of on their queue. The front alone owns the
// receive queue, so that it ends here, on the main thread, waiting for its thread.
//
// Made by create(); the window calls disconnect() before it lets go.
class StreamClient final : public ClientState,
                           public std::enable_shared_from_this<StreamClient>,
                           private HostDialer::Owner,
                           private ClientSession::Owner {
    Q_OBJECT

public:
    using Times = StreamClientTimes;
    using Services = StreamClientServices;
    using Connection = net::SessionConnection;

    static std::shared_ptr<StreamClient> create(Services services = {});
    ~StreamClient() override;

    // The user's choices, main thread. Every assignment is stored, also of the current value; a new
    // quality mode also goes to the host.
    void setQualityMode(QualityMode mode);
    void setCheDoMuot(BoDemJitter::CheDo cheDo);

    // The video view's layer, held weakly: the host's pictures play into it, from a key frame asked
    // for at once. Main thread.
    void setDisplayLayer(std::weak_ptr<VideoDisplayLayer> layer);
    // Takes the host's pictures in place of the client's own player (tests, benchmarks).
    // Installed once, before connecting.
    void setVideoReceiver(std::shared_ptr<VideoReceiver> receiver);
    // The client's own player, for a receiver that watches the pictures on their way to it.
    const std::shared_ptr<VideoPlayer>& videoPlayer() const { return player_; }

    // Dials a host by its machine ID through the pairing server. Main thread.
    void connect(const QString& id, const QString& passcode);
    // Dials a host at a known address, with the machine ID and passcode its handshake binds (the ID
    // is empty for a host that has none from a pairing server). Main thread.
    void connectDirect(const QString& host, quint16 port, const QString& id, const QString& passcode);
    // Dials the last target again. Main thread.
    void redial();
    // Ends the session for good; nothing restarts it. Main thread.
    void disconnect();
    // Asks for the picture again; dials again when none comes within the check time. Main thread.
    // True when the session was down and the client dialled again at once.
    bool refreshVideo();

    // What the window sends the host. Any thread.
    ClientInput& input() const { return *input_; }

    // Sends a file to the host, in the background; false, sending nothing, unless the session is
    // connected and the file opens for reading. The transfer belongs to this session and stops,
    // unfinished, when it ends. Main thread; the reports come on the main thread.
    bool sendFile(const QString& path, FileSender::Report report = {});

    // The dial's attempt; a new one with every path searched for. Any thread.
    int generation() const { return dialer_->generation(); }

private:
    explicit StreamClient(Services services);

    // From the receive queue, for both parts.
    void publish(std::function<void(ClientState&)> change) override;

    // HostDialer::Owner.
    void takePath(Connection::Ptr connection, const UserText& text) override;
    void takeBridge(Connection::Ptr connection) override;
    void dropPath() override;
    bool sessionUp() const override;
    bool holdsPath(const Connection::Ptr& connection) const override;
    void countLost(int frames) override;

    // ClientSession::Owner.
    ClientSession::Credentials credentials() const override;
    bool pathEnded(PathEnd end) override;
    void stopDialling() override;

    UserDefaults& defaults_;
    IconCache& icons_;
    const Times times_;
    DialTurn dials_;
    const std::shared_ptr<SerialQueue> queue_;
    std::shared_ptr<HostDialer> dialer_;
    const std::shared_ptr<SessionOutbox> outbox_;
    const std::shared_ptr<ClientInput> input_;
    std::unique_ptr<ClipboardShare> clipboard_;
    std::shared_ptr<ClientSession> session_;
    // The client's own video, the session's receiver unless replaced.
    std::shared_ptr<VideoPlayer> player_;
};

} // namespace ryn
