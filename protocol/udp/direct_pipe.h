#pragma once

#include "base/serial_queue.h"
#include "protocol/udp/ack_table.h"
#include "protocol/udp/datagram_reassembler.h"
#include "protocol/udp/message_order.h"
#include "protocol/udp/pacer.h"
#include "protocol/udp/udp_socket.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

#include <sys/socket.h>

namespace ryn {

class LocalListener;
class RelayBox;

// Carries whole messages between this machine and one UDP peer over a punched path, so that a
// session's frames can travel as they would over TCP. Two kinds of message: reliable ones are
// acknowledged, resent and repaired by NACK; unreliable ones of several packets are paced at a
// target bit rate, repaired by NACK and optional parity, and dropped when the pacing queue is full.
// Messages reach the owner in the order they were sent (see MessageOrder): a reliable one always,
// an unreliable one unless it was lost.
//
// Threads: a receive thread reads the socket and handles each datagram; a 5 ms timer on the owner's
// queue paces and, every tenth time, does the housekeeping (resends, NACKs, pings, silence). All
// callbacks run on the owner's queue. One mutex guards the state; it is never held while a datagram
// is sent, the socket is closed or a callback runs. Every time limit is on the monotonic clock.
//
// The owner's queue must outlive the pipe or see it closed first: once close() has returned, the
// pipe posts nothing more to the queue from its receive thread.
class DirectPipe final : public std::enable_shared_from_this<DirectPipe> {
public:
    using Clock = std::chrono::steady_clock;

    struct Times {
        Clock::duration pumpEvery = std::chrono::milliseconds(5);
        int pumpsPerTick = 10;
        Clock::duration resendAfter = std::chrono::milliseconds(150);
        int maxResends = 6;
        Clock::duration pingEvery = std::chrono::milliseconds(500);
        Clock::duration silenceLimit = std::chrono::seconds(12);
        // Reassembly limit; also the longest wait for a missing message seen only behind unpaced
        // ones (see MessageOrder).
        Clock::duration hanGhep = std::chrono::seconds(2);
        // How long a missing message that can be passed over holds up the ones behind it,
        // stretched by two round trips (at most one second more) so that repair has its turn.
        Clock::duration gapWait = std::chrono::milliseconds(300);
        Clock::duration receiveWait = std::chrono::milliseconds(500);
    };

    // The receive thread's name, as `top -H` and /proc show it.
    static constexpr const char* receiveThreadName = "ryn.pipe.recv";

    // Reliable message bytes that may wait for their acks before the owner should stop sending:
    // one file piece of 256 KiB.
    static constexpr qsizetype maxUnackedBytes = 256 * 1024;
    // A reliable message of more packets than this is paced (and never dropped): sent at once, it
    // would overrun a shallow queue on the path or the receiver's socket buffer, losing its tail
    // first, and every whole copy sent again would lose the same tail.
    static constexpr qsizetype maxUnpacedPackets = 4;

    struct Health {
        std::optional<double> rttMs;
        std::optional<double> baseRttMs;
        int retransmits = 0;
        int unacked = 0;
    };

    // Starts the receive thread and the timer. The peer is kept in the form the socket reports
    // senders in (IPv4 peers IPv4-mapped on a dual-stack socket). Every datagram carries `tienTo`
    // ahead of its packet.
    static std::shared_ptr<DirectPipe> create(std::shared_ptr<UDPSocket> socket, const sockaddr_storage& peer,
                                              const SerialQueue& queue, QByteArray tienTo, Times times);
    static std::shared_ptr<DirectPipe> create(std::shared_ptr<UDPSocket> socket, const sockaddr_storage& peer,
                                              const SerialQueue& queue, QByteArray tienTo);
    ~DirectPipe();

    DirectPipe(const DirectPipe&) = delete;
    DirectPipe& operator=(const DirectPipe&) = delete;

    // Sends or queues one message; dropped once the pipe is closed.
    void send(const QByteArray& message, bool needsAck);
    // Idempotent: marks the pipe closed, forgets the messages awaiting acks and closes the socket.
    // Logs why when it closes an open pipe; calls no callback. Except on the receive thread, returns
    // only once that thread has ended, whoever closed the pipe first.
    void close(const QString& reason);

    // Owner callbacks, replaceable at any time; each is looked up when it is about to run.
    // onMessage: each incoming message, in sending order.
    void setOnMessage(std::function<void(const QByteArray&)> handler);
    // onClosed: the pipe closed itself: its peer went silent, a reliable message could not be
    // delivered, or one arrived too late to keep the stream whole.
    void setOnClosed(std::function<void()> handler);
    // onFrameLoss: incoming messages given up.
    void setOnFrameLoss(std::function<void(int)> handler);
    // onSendRoom: the reliable bytes awaiting acks fell back below maxUnackedBytes.
    void setOnSendRoom(std::function<void()> handler);

    void setTocDoMucTieu(int bitsPerSecond);
    void setDungChanLe(bool on);

    // A snapshot; starts the count of retransmits again from 0.
    Health readHealth();
    bool isClosed() const;
    Clock::time_point lastHeard() const;
    // Whether the reliable bytes awaiting acks are below maxUnackedBytes.
    bool hasSendRoom() const;

    // The loopback bridges (loopback_bridge.cpp). All run on the owner's queue except
    // openLocalListener, which must not be called there.
    //
    // Host side, installed as the pipe's first onMessage: the first message opens a TCP connection
    // to 127.0.0.1:port and joins it to the pipe; a message that is not empty is written to it.
    static void relayToLocalPort(const QByteArray& message, const std::shared_ptr<RelayBox>& box, quint16 port,
                                 DirectPipe& pipe, std::function<void()> ended);
    // Host side, installed as the pipe's first onClosed.
    static void closeLocalRelay(const std::shared_ptr<RelayBox>& box, const std::function<void()>& ended);
    // Viewer side: a listener on 127.0.0.1 that joins the one connection it accepts to the pipe.
    // Nothing when it cannot listen within 3 s.
    static std::shared_ptr<LocalListener> openLocalListener(DirectPipe& pipe, const SerialQueue& queue,
                                                            std::function<void()> ended);

private:
    DirectPipe(std::shared_ptr<UDPSocket> socket, const sockaddr_storage& peer, const SerialQueue& queue,
               QByteArray tienTo, Times times);

    void startTimer();
    void timerFired();
    void pump();
    void releaseExpired();
    void tick();
    // Under lock_: the reliable messages due again. Large ones go back into the pacer; the others
    // are returned, to be sent at once.
    QList<QList<QByteArray>> dueResends(Clock::time_point now, int& givenUp);
    static void receiveLoop(const std::weak_ptr<DirectPipe>& weak);
    void takeDatagram(const UDPSocket::Datagram& datagram);
    void handlePacket(const QByteArray& packet);
    void serveNack(quint32 messageID, QByteArrayView payload);
    void receiveFragment(const DatagramPipe::Header& header, const QByteArray& packet, Clock::time_point now);
    void handleControl(quint32 messageID, QByteArrayView payload);
    void sendPacket(const QByteArray& packet);
    void sendPackets(const QList<QByteArray>& packets);
    void closeForFailure(const QString& line);
    // Closes without a word; whether the pipe was open until now.
    bool shut();
    void joinReceiver();

    // Called under lock_: posts the release's messages and losses to the owner's queue, in order.
    void postRelease(MessageOrder::Release& release);
    Clock::duration extraGapWait() const;
    // Runs on the owner's queue the callback installed by then, while the pipe still exists.
    template <typename... Args>
    void postCallback(std::function<void(Args...)> DirectPipe::*field, std::type_identity_t<std::decay_t<Args>>... args);

    const std::shared_ptr<UDPSocket> socket_;
    const sockaddr_storage peer_;
    const SerialQueue& queue_;
    const QByteArray tienTo_;
    const Times times_;

    mutable std::mutex lock_;
    DatagramPipe::Reassembler reasm_;
    MessageOrder order_;
    AckTable choAck_;
    Pacer pacer_;
    quint32 nextID_ = 1;
    bool closed_ = false;
    Clock::time_point lastHeard_;
    std::optional<double> rttMs_;
    std::optional<double> baseRttMs_;
    int retransmits_ = 0;
    bool dungChanLe_ = false;
    int demNhipCanh_ = 0;
    std::optional<Clock::time_point> lastPing_;

    std::function<void(const QByteArray&)> onMessage_;
    std::function<void()> onClosed_;
    std::function<void(int)> onFrameLoss_;
    std::function<void()> onSendRoom_;

    std::mutex joinLock_;
    std::thread receiver_;
    // Set by the receive thread itself before it reads anything, so that it never waits for itself.
    std::atomic<std::thread::id> receiverID_;
};

} // namespace ryn
