/*
 * Paces the first registrations of a fleet of load hosts and tallies what they report. start
 * creates every host, and launchMore starts them in number order while fewer than attemptsAtOnce_
 * first attempts are outstanding. Each host's first registered or failed report frees a slot and
 * launches the next host. The observer callbacks keep the online, since-mark and changed-ID counts
 * and the failure reasons, and pass session joins to the hook set by onJoined.
 */
#include "bench/pairing/host_fleet.h"

namespace ryn::bench {

HostFleet::HostFleet(LoadLoop& loop, const boost::asio::ip::tcp::endpoint& server, int count)
    : loop_(loop), server_(server), count_(count)
{
}

HostFleet::~HostFleet()
{
    loop_.sync([this] {
        for (Member& member : members_)
            member.host->stop();
        // Hosts are stopped and released on the loop, the thread their callbacks run on.
        members_.clear();
    });
}

void HostFleet::start(int firstAttemptsAtOnce)
{
    loop_.sync([this, firstAttemptsAtOnce] {
        attemptsAtOnce_ = firstAttemptsAtOnce;
        members_.reserve(size_t(count_));
        LoadHost::Observer& observer = *this;
        for (int number = 0; number < count_; ++number) {
            Member member;
            member.host = std::make_shared<LoadHost>(loop_.context(), number, server_, observer);
            members_.push_back(std::move(member));
        }
        launchMore();
    });
}

void HostFleet::launchMore()
{
    while (launched_ < count_ && attempting_ < attemptsAtOnce_) {
        ++attempting_;
        // launched_ is the index of the next host to start, since start made the hosts in number
        // order.
        members_[size_t(launched_++)].host->start();
    }
}

void HostFleet::firstAttemptOver(Member& member)
{
    // Only a member's first report counts, so later failures or re-registrations never free a
    // second slot.
    if (std::exchange(member.firstAttemptOver, true))
        return;
    --attempting_;
    launchMore();
}

void HostFleet::mark()
{
    loop_.sync([this] {
        for (Member& member : members_) {
            member.countedSinceMark = false;
            member.idBefore = member.host->id();
        }
        sinceMark_ = 0;
        idsChanged_ = 0;
    });
}

QStringList HostFleet::onlineIDs(int most)
{
    return loop_.sync([this, most] {
        QStringList ids;
        for (const Member& member : members_) {
            // The limit is checked before adding, so a `most` of 0 returns an empty list.
            if (ids.size() == most)
                break;
            if (member.host->isRegistered())
                ids << member.host->id();
        }
        return ids;
    });
}

QMap<QString, int> HostFleet::takeFailures()
{
    return loop_.sync([this] { return std::exchange(failures_, {}); });
}

void HostFleet::onJoined(std::function<void(const QString& session)> joined)
{
    // The sync call waits, so moving from the referenced argument inside it stays valid.
    loop_.sync([this, &joined] { joined_ = std::move(joined); });
}

void HostFleet::closePipes()
{
    loop_.sync([this] {
        for (Member& member : members_)
            member.host->closePipes();
    });
}

void HostFleet::registered(LoadHost& host)
{
    // host.number() indexes members_, matching the number each host was given in start.
    Member& member = members_[size_t(host.number())];
    ++online_;
    if (!std::exchange(member.countedSinceMark, true)) {
        ++sinceMark_;
        // A host with no ID before the mark, or one that gets the same ID again, does not count as
        // changed.
        if (!member.idBefore.isEmpty() && member.idBefore != host.id())
            ++idsChanged_;
    }
    firstAttemptOver(member);
}

void HostFleet::failed(LoadHost& host, bool wasRegistered, const QString& why)
{
    // online_ drops only for a host that was registered, so failures before any registration leave
    // it unchanged.
    if (wasRegistered)
        --online_;
    ++failures_[why];
    firstAttemptOver(members_[size_t(host.number())]);
}

void HostFleet::joined(const QString& session)
{
    if (joined_)
        joined_(session);
}

} // namespace ryn::bench
