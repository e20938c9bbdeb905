#pragma once

#include <atomic>
#include <chrono>
#include <optional>

namespace ryn::pairing_server {

// When things happened on one client connection: kept on its thread, read on the server's, where
// they tell a silent host from one that pings and a pipe's side that stalls from one that moves.
// When the client's last message came, and when one was last read whole; when the client last took
// what was sent to it, and since when a write to it has been on its way; since when the connection
// has waited with a message of the relay's in hand, and whether for the relay's total.
class ConnectionClocks {
public:
    using Clock = std::chrono::steady_clock;

    // Every time at now (the accept's); no wait, no write on its way.
    ConnectionClocks();

    // Any thread.
    // When the client's last message was read; the accept's time before any.
    Clock::time_point lastHeard() const { return timeOf(lastHeard_); }
    // When the client's last message was read whole: a pipe's side moves its own messages so.
    Clock::time_point lastRead() const { return timeOf(lastRead_); }
    // When the client last took bytes of what is sent to it: a write done, or, with a write on its
    // way, bytes the kernel sent it. A pipe's other side moves so.
    Clock::time_point lastTaken() const { return timeOf(lastTaken_); }
    // Since when the message being written to the client has been on its way; nothing while no
    // write is. A reader that takes a large message slowly shows here, however often it takes.
    std::optional<Clock::time_point> writingSince() const { return sinceOf(writingSince_); }
    // Since when the connection has waited with a message of the relay's in hand: from the first
    // moment it had to wait, for the relay's room or for the client to send the rest, until that
    // message is read whole. Pieces read meanwhile and room made do not start it again: what the
    // client sent long ago and the connection reads once room comes is no news. Nothing between
    // messages.
    std::optional<Clock::time_point> waitingSince() const { return sinceOf(waitingSince_); }
    // Whether it waits for room because the relay's total is held (not its own share or part).
    bool waitsForTheTotal() const { return waitsForTheTotal_.load(); }

    // The connection's thread.
    void heard() { stamp(lastHeard_); }
    void readWhole() { stamp(lastRead_); }
    void writeBegun() { stamp(writingSince_); }
    void writeEnded() { writingSince_.store(0); }
    // A write done: the client took all of it.
    void taken() { stamp(lastTaken_); }
    // With a write on its way, the kernel last sent the client some of it `ago`, which it does
    // only as the client makes room.
    void sentAgo(std::chrono::milliseconds ago);
    // Whether a message is in hand and waits, for the client's rest or for the relay's room: the
    // clock starts at the first moment it does and runs until it no longer does.
    void waiting(bool inHand);
    void waitForTheTotal(bool total) { waitsForTheTotal_.store(total); }
    // The connection ended: it waits for nothing, and nothing is on its way.
    void ended();

private:
    static void stamp(std::atomic<Clock::rep>& time);
    static Clock::time_point timeOf(const std::atomic<Clock::rep>& time);
    // Nothing for 0.
    static std::optional<Clock::time_point> sinceOf(const std::atomic<Clock::rep>& time);

    std::atomic<Clock::rep> lastHeard_;
    std::atomic<Clock::rep> lastRead_;
    std::atomic<Clock::rep> lastTaken_;
    std::atomic<Clock::rep> writingSince_ = 0; // 0: no write on its way
    std::atomic<Clock::rep> waitingSince_ = 0; // 0: not waiting
    std::atomic<bool> waitsForTheTotal_ = false;
};

} // namespace ryn::pairing_server
