#pragma once

#include "bench/pairing/load_host.h"
#include "bench/pairing/load_loop.h"

#include <QMap>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace ryn::bench {

// The load's hosts at one pairing server, each with a key and a loopback address of its own. Their
// first registrations are paced, at most so many first attempts at once, as machines that come
// online over time rather than in one instant; after that each host lives on its own (the
// reconnection waves after a restart are the hosts' own). The counts may be read from any thread;
// everything else runs on the load's loop.
class HostFleet final : private LoadHost::Observer {
public:
    HostFleet(LoadLoop& loop, const boost::asio::ip::tcp::endpoint& server, int count);
    // Stops every host.
    ~HostFleet() override;

    HostFleet(const HostFleet&) = delete;
    HostFleet& operator=(const HostFleet&) = delete;

    void start(int firstAttemptsAtOnce);

    int size() const { return count_; }
    // Hosts registered now.
    int online() const { return online_; }
    // Counts registrations afresh: from now on each host counts once, when it is next registered.
    void mark();
    int registeredSinceMark() const { return sinceMark_; }
    // Registrations since the mark that came back with another ID than the host had.
    int idsChangedSinceMark() const { return idsChanged_; }

    // The IDs of up to `most` registered hosts.
    QStringList onlineIDs(int most);
    // Why connections ended since the last call, with how often.
    QMap<QString, int> takeFailures();
    // Called on the loop for every session pipe a host joins; none by default.
    void onJoined(std::function<void(const QString& session)> joined);
    void closePipes();

private:
    struct Member {
        std::shared_ptr<LoadHost> host;
        bool firstAttemptOver = false;
        bool countedSinceMark = false;
        QString idBefore;
    };

    void launchMore();
    void firstAttemptOver(Member& member);

    void registered(LoadHost& host) override;
    void failed(LoadHost& host, bool wasRegistered, const QString& why) override;
    void joined(const QString& session) override;

    LoadLoop& loop_;
    const boost::asio::ip::tcp::endpoint server_;
    const int count_;
    std::vector<Member> members_;
    int launched_ = 0;
    int attempting_ = 0;
    int attemptsAtOnce_ = 0;
    QMap<QString, int> failures_;
    std::function<void(const QString&)> joined_;
    std::atomic<int> online_ = 0;
    std::atomic<int> sinceMark_ = 0;
    std::atomic<int> idsChanged_ = 0;
};

} // namespace ryn::bench
