/*
 * Measures how long a burst of calls takes to get through. For each host ID, a ticket socket sends
 * a call; on a ticket reply, a second socket joins the viewer side of the returned session, while
 * the fleet reports when hosts join their side. Calls lives on the loop and is reached only
 * through weak pointers from socket callbacks and from the fleet's hook, so replies that arrive
 * after it is gone are dropped. The two joins may come in either order, so checkThrough runs from
 * both and stamps the later one. run waits up to `patience`, then detaches the hook, closes
 * everything on the loop and collects the times.
 */
#include "bench/pairing/call_burst.h"

#include "bench/pairing/load_socket.h"
#include "bench/pairing/loopback_addresses.h"
#include "pairing/server_message.h"
#include "pairing/viewer_messages.h"

#include <QHash>

#include <future>
#include <optional>

namespace ryn::bench {

namespace {

using Clock = std::chrono::steady_clock;

// The burst's calls on the loop: each call's sockets and when each side of its pipe was joined.
class Calls : public std::enable_shared_from_this<Calls> {
public:
    // calls_ is sized here for the whole burst and never grows, so indexing by call number stays
    // valid.
    Calls(boost::asio::io_context& loop, const boost::asio::ip::tcp::endpoint& server, int count)
        : loop_(loop), server_(server), calls_(size_t(count))
    {
    }

    std::future<void> allThrough() { return through_.get_future(); }

    void start(const QStringList& ids)
    {
        // Every reported time is measured from here, before any ticket is requested.
        start_ = Clock::now();
        for (int number = 0; number < ids.size(); ++number)
            requestTicket(number, ids[number]);
    }

    // A host's side joined: the session may not be known yet, its ticket still on its way.
    void hostJoined(const QString& session)
    {
        // Kept by session even when no call knows that session yet; joinPipe's later checkThrough
        // then finds it.
        hostJoinedAt_.insert(session, Clock::now());
        if (const auto call = callOf_.constFind(session); call != callOf_.cend())
            checkThrough(*call);
    }

    std::vector<double> throughMs() const
    {
        std::vector<double> times;
        for (const Call& call : calls_)
            if (call.through)
                times.push_back(std::chrono::duration<double, std::milli>(*call.through - start_).count());
        return times;
    }

    void close()
    {
        for (Call& call : calls_)
            for (const LoadSocket::Ptr& socket : {call.ticket, call.pipe})
                if (socket)
                    socket->close();
    }

private:
    struct Call {
        LoadSocket::Ptr ticket;
        LoadSocket::Ptr pipe;
        QString session;
        std::optional<Clock::time_point> viewerJoined;
        std::optional<Clock::time_point> through;
    };

    // The call number picks the caller address, so each call connects from a loopback address of
    // its own.
    LoadRoute route(int number) const { return {LoopbackAddresses::caller(number), server_}; }

    void requestTicket(int number, const QString& id)
    {
        const std::weak_ptr<Calls> weak = weak_from_this();
        calls_[size_t(number)].ticket = LoadSocket::open(
            loop_, route(number),
            {[id](LoadSocket& socket) { socket.send(ViewerMessages::call(id, {})); },
             [weak, number](const QByteArray& content) {
                 const auto reply = ServerMessage::read(content);
                 // Any reply other than a ticket with a session string is ignored, which leaves
                 // that call without a pipe and never through.
                 const auto session = reply && reply->type() == u"ticket" ? reply->text(QLatin1StringView("session"))
                                                                          : std::nullopt;
                 if (const auto self = weak.lock(); self && session)
                     self->joinPipe(number, *session);
             },
             {}});
    }

    void joinPipe(int number, const QString& session)
    {
        calls_[size_t(number)].session = session;
        // The session is mapped before the pipe opens, so a host join arriving in the meantime can
        // reach checkThrough.
        callOf_.insert(session, number);
        const std::weak_ptr<Calls> weak = weak_from_this();
        calls_[size_t(number)].pipe = LoadSocket::open(
            loop_, route(number),
            {[session](LoadSocket& socket) { socket.send(ViewerMessages::join(session)); },
             [weak, number](const QByteArray& content) {
                 const auto reply = ServerMessage::read(content);
                 const auto self = weak.lock();
                 if (!self || !reply || reply->type() != u"ok")
                     return;
                 self->calls_[size_t(number)].viewerJoined = Clock::now();
                 self->checkThrough(number);
             },
             {}});
    }

    void checkThrough(int number)
    {
        Call& call = calls_[size_t(number)];
        const auto hostJoined = hostJoinedAt_.constFind(call.session);
        // Returns early if the call was already counted, so a repeated ok or host join cannot
        // count it twice.
        if (call.through || !call.viewerJoined || hostJoined == hostJoinedAt_.cend())
            return;
        // For example, viewer joined 40 ms after the start and host 55 ms after it: the call is
        // through at 55 ms.
        call.through = std::max(*call.viewerJoined, *hostJoined);
        // The promise is set once, when the last call gets through; if any never does, run's wait
        // ends by timeout instead.
        if (++throughCount_ == int(calls_.size()))
            through_.set_value();
    }

    boost::asio::io_context& loop_;
    const boost::asio::ip::tcp::endpoint server_;
    std::vector<Call> calls_;
    QHash<QString, int> callOf_;
    QHash<QString, Clock::time_point> hostJoinedAt_;
    Clock::time_point start_;
    int throughCount_ = 0;
    std::promise<void> through_;
};

} // namespace

std::vector<double> CallBurst::run(LoadLoop& loop, HostFleet& fleet, const boost::asio::ip::tcp::endpoint& server,
                                   const QStringList& ids, std::chrono::milliseconds patience)
{
    if (ids.isEmpty())
        return {};
    auto calls = std::make_shared<Calls>(loop.context(), server, int(ids.size()));
    auto through = calls->allThrough();
    fleet.onJoined([weak = std::weak_ptr<Calls>(calls)](const QString& session) {
        if (const auto self = weak.lock())
            self->hostJoined(session);
    });
    loop.sync([&] { calls->start(ids); });
    // The wait's result is not checked: after a timeout, the calls through so far are still
    // reported.
    through.wait_for(patience);
    fleet.onJoined(nullptr);
    fleet.closePipes();
    // The calls' sockets belong to the loop, and go there.
    return loop.sync([&] {
        calls->close();
        // exchange drops run's reference inside the loop call, so Calls can be destroyed on the
        // loop rather than on the caller's thread.
        return std::exchange(calls, nullptr)->throughMs();
    });
}

} // namespace ryn::bench
