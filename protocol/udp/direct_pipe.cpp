/*
 * Carries messages over UDP to a single peer: create starts a receive thread and a periodic timer
 * on the owner's serial queue. The receive thread keeps only datagrams from the peer that carry
 * the expected tienTo_ bytes, decodes each header and routes it to NACK serving, to reassembly and
 * ordering, or to control handling of acks, pings and pongs. Sending fragments a message, keeps
 * reliable packets in choAck_ for resends, and pushes larger messages through the pacer. The timer
 * pumps the pacer, releases ordering gaps that timed out, and every pumpsPerTick-th firing runs
 * tick for silence checks, resends, NACKs, probes and pings. Shared state sits under lock_, while
 * socket sends and posted callbacks happen outside it, and the pipe must be shut before its
 * owner's queue goes away.
 */
#include "protocol/udp/direct_pipe.h"

#include "base/big_endian.h"
#include "base/stream_log.h"
#include "protocol/udp/message_ids.h"
#include "protocol/udp/socket_address.h"

#include <QTimer>

#include <algorithm>

#include <pthread.h>

namespace ryn {

namespace {

using Clock = DirectPipe::Clock;

// A ping carries a u64 timestamp; a pong echoes exactly these 8 bytes back.
constexpr qsizetype timestampSize = 8;
// However slow the path, a missing message is not waited for longer than this beyond gapWait.
constexpr auto maxExtraGapWait = std::chrono::seconds(1);

// Nanoseconds on the steady clock; a pong's stamp is compared only with this same clock, so clocks
// on the two hosts never meet.
quint64 monotonicNanoseconds()
{
    return quint64(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
}

double seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

QString logLine(const QString& text)
{
    return QStringLiteral("ống thẳng: ") + text;
}

} // namespace

// The pipe has to be owned by a shared_ptr before the thread and the timer start, since both reach
// it only through weak pointers and weak_from_this is empty inside the constructor.
std::shared_ptr<DirectPipe> DirectPipe::create(std::shared_ptr<UDPSocket> socket, const sockaddr_storage& peer,
                                               const SerialQueue& queue, QByteArray tienTo, Times times)
{
    std::shared_ptr<DirectPipe> pipe(new DirectPipe(std::move(socket), peer, queue, std::move(tienTo), times));
    pipe->receiver_ = std::thread(receiveLoop, std::weak_ptr<DirectPipe>(pipe));
    pipe->startTimer();
    return pipe;
}

std::shared_ptr<DirectPipe> DirectPipe::create(std::shared_ptr<UDPSocket> socket, const sockaddr_storage& peer,
                                               const SerialQueue& queue, QByteArray tienTo)
{
    return create(std::move(socket), peer, queue, std::move(tienTo), Times());
}

// On a dual-stack socket the peer is stored in its v4-mapped form, the form that takeDatagram
// compares senders against. The reassembler and the message order share hanGhep and the
// reassembler's default NACK delay.
DirectPipe::DirectPipe(std::shared_ptr<UDPSocket> socket, const sockaddr_storage& peer, const SerialQueue& queue,
                       QByteArray tienTo, Times times)
    : socket_(std::move(socket))
    , peer_(socket_->dualStack() ? P2P::v4Mapped(peer) : peer)
    , queue_(queue)
    , tienTo_(std::move(tienTo))
    , times_(times)
    , reasm_(DatagramPipe::Reassembler::Times{times.hanGhep, DatagramPipe::Reassembler::Times{}.nackDelay})
    , order_(MessageOrder::Times{times.gapWait, times.hanGhep, DatagramPipe::Reassembler::Times{}.nackDelay})
    , choAck_(AckTable::Times{times.resendAfter, times.maxResends})
    , pacer_(Clock::now(), tienTo_.size(), times.pumpEvery)
    , lastHeard_(Clock::now())
{
}

// Args comes only from the field's type, because std::type_identity_t blocks deduction from the
// call. The handler is copied under lock_ and called without it, so a handler may call back into
// the pipe; once the pipe is destroyed, queued callbacks do nothing.
template <typename... Args>
void DirectPipe::postCallback(std::function<void(Args...)> DirectPipe::*field,
                              std::type_identity_t<std::decay_t<Args>>... args)
{
    queue_.async([weak = weak_from_this(), field, ... args = std::move(args)] {
        const auto pipe = weak.lock();
        if (!pipe)
            return;
        std::function<void(Args...)> handler;
        {
            std::lock_guard guard(pipe->lock_);
            handler = (*pipe).*field;
        }
        if (handler)
            handler(args...);
    });
}

// Runs under lock_ but only queues work: the loss count goes first, then the released messages in
// their order, moved out of release.
void DirectPipe::postRelease(MessageOrder::Release& release)
{
    if (release.lost > 0)
        postCallback(&DirectPipe::onFrameLoss_, release.lost);
    for (QByteArray& message : release.messages)
        postCallback(&DirectPipe::onMessage_, std::move(message));
}

DirectPipe::~DirectPipe()
{
    close(QStringLiteral("không còn ai giữ ống"));
    // Only the receive thread itself can still own it here: it ends as soon as this returns.
    std::lock_guard guard(joinLock_);
    // Destroying a joinable std::thread terminates the program, so the receive thread, which
    // cannot join itself, is detached.
    if (receiver_.joinable())
        receiver_.detach();
}

// A reliable message is registered in choAck_ before any packet leaves, so an ack or NACK that
// comes back at once finds it. Reliable messages go through the pacer only above
// maxUnpacedPackets; unreliable ones whenever they have two or more packets, the same rule
// receiveFragment applies to incoming messages. Parity is added only to paced unreliable messages,
// and only when dungChanLe_ is on.
void DirectPipe::send(const QByteArray& message, bool needsAck)
{
    std::unique_lock guard(lock_);
    if (closed_)
        return;
    // Refused before it takes a number: the peer would wait for a number that never comes.
    if (DatagramPipe::fragmentCount(message.size()) > DatagramPipe::maxTotal)
        return;
    const quint32 id = std::exchange(nextID_, MessageIDs::after(nextID_));
    QList<QByteArray> packets = DatagramPipe::fragment(message, id, needsAck);
    if (needsAck)
        choAck_.add(id, packets, message.size(), Clock::now(), pacer_.rate());
    const bool paced = needsAck ? packets.size() > maxUnpacedPackets : packets.size() >= 2;
    if (!paced) {
        guard.unlock();
        sendPackets(packets);
        return;
    }
    if (needsAck) {
        pacer_.enqueueKept(id, std::move(packets));
    } else {
        const auto parity = dungChanLe_ ? DatagramPipe::parityFragments(packets, id) : QList<QByteArray>();
        pacer_.enqueue(id, std::move(packets), parity);
    }
    guard.unlock();
    pump();
}

// Logs only on the call that actually closed the pipe.
void DirectPipe::close(const QString& reason)
{
    if (shut())
        streamLog(logLine(QStringLiteral("đóng — ") + reason));
}

// Safe to call repeatedly: closed_ flips only once, and clearing choAck_ stops any further
// resends. The socket is closed outside lock_, and the return value tells whether this call did
// the closing.
bool DirectPipe::shut()
{
    bool wasOpen = false;
    {
        std::lock_guard guard(lock_);
        wasOpen = !std::exchange(closed_, true);
        choAck_.clear();
    }
    if (wasOpen)
        socket_->close();
    // Also when the receive thread closed the pipe first: it may still be posting to the owner's
    // queue, which the owner is free to destroy once this returns.
    joinReceiver();
    return wasOpen;
}

// The receive thread closing the pipe itself cannot wait for itself; it ends at its next round.
void DirectPipe::joinReceiver()
{
    // receiverID_ is set by the thread itself when it starts, so a close reached from inside
    // receiveLoop returns here instead of deadlocking.
    if (std::this_thread::get_id() == receiverID_.load())
        return;
    // joinLock_ keeps the destructor and concurrent closes from joining the same thread twice.
    std::lock_guard guard(joinLock_);
    if (receiver_.joinable())
        receiver_.join();
}

void DirectPipe::setOnMessage(std::function<void(const QByteArray&)> handler)
{
    std::lock_guard guard(lock_);
    onMessage_ = std::move(handler);
}

void DirectPipe::setOnClosed(std::function<void()> handler)
{
    std::lock_guard guard(lock_);
    onClosed_ = std::move(handler);
}

void DirectPipe::setOnFrameLoss(std::function<void(int)> handler)
{
    std::lock_guard guard(lock_);
    onFrameLoss_ = std::move(handler);
}

void DirectPipe::setOnSendRoom(std::function<void()> handler)
{
    std::lock_guard guard(lock_);
    onSendRoom_ = std::move(handler);
}

// The pacer's rate also feeds choAck_ when it registers and times resends, so this changes resend
// timing as well.
void DirectPipe::setTocDoMucTieu(int bitsPerSecond)
{
    std::lock_guard guard(lock_);
    pacer_.setRate(bitsPerSecond);
}

void DirectPipe::setDungChanLe(bool on)
{
    std::lock_guard guard(lock_);
    dungChanLe_ = on;
}

// retransmits_ resets on every read, so each Health reports resends since the previous read.
DirectPipe::Health DirectPipe::readHealth()
{
    std::lock_guard guard(lock_);
    return Health{rttMs_, baseRttMs_, std::exchange(retransmits_, 0), choAck_.count()};
}

bool DirectPipe::isClosed() const
{
    std::lock_guard guard(lock_);
    return closed_;
}

DirectPipe::Clock::time_point DirectPipe::lastHeard() const
{
    std::lock_guard guard(lock_);
    return lastHeard_;
}

// Pairs with onSendRoom_, which handleControl posts when an ack brings unacked bytes back under
// maxUnackedBytes.
bool DirectPipe::hasSendRoom() const
{
    std::lock_guard guard(lock_);
    return choAck_.bytes() < maxUnackedBytes;
}

void DirectPipe::startTimer()
{
    const std::weak_ptr<DirectPipe> weak = weak_from_this();
    const Clock::duration every = times_.pumpEvery;
    QObject* context = queue_.context();
    // The timer is created on the queue's thread and parented to its context, so it fires there;
    // the interval is cut to whole milliseconds.
    queue_.async([weak, every, context] {
        auto* timer = new QTimer(context);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, timer, [weak, timer] {
            const auto pipe = weak.lock();
            // A closed pipe has nothing left to pace or check.
            if (!pipe || pipe->isClosed()) {
                timer->deleteLater();
                return;
            }
            pipe->timerFired();
        });
        timer->start(std::chrono::duration_cast<std::chrono::milliseconds>(every));
    });
}

void DirectPipe::timerFired()
{
    pump();
    releaseExpired();
    // demNhipCanh_ counts timer firings; with pumpsPerTick at 5, tick runs on every fifth one.
    if (++demNhipCanh_ % times_.pumpsPerTick == 0)
        tick();
}

void DirectPipe::pump()
{
    QList<QByteArray> due;
    {
        std::lock_guard guard(lock_);
        if (closed_)
            return;
        due = pacer_.pump(Clock::now());
    }
    sendPackets(due);
}

void DirectPipe::releaseExpired()
{
    std::optional<quint32> broken;
    {
        std::lock_guard guard(lock_);
        if (closed_)
            return;
        MessageOrder::Release release;
        // The wait for a missing message is gapWait plus extraGapWait, so it grows with the
        // measured round trip.
        order_.expire(Clock::now(), extraGapWait(), release);
        postRelease(release);
        broken = release.brokenReliable;
    }
    // closeForFailure takes lock_ again through shut, so it may run only after the guard above has
    // ended.
    if (broken)
        closeForFailure(logLine(QStringLiteral("quá nhiều khung chờ sau khung cần báo nhận %1 → bỏ ống").arg(*broken)));
}

void DirectPipe::tick()
{
    const auto now = Clock::now();
    std::unique_lock guard(lock_);
    if (closed_)
        return;
    // The silence check comes before any resend or probe: a peer gone quiet closes the pipe
    // without more traffic.
    if (now - lastHeard_ > times_.silenceLimit) {
        guard.unlock();
        closeForFailure(logLine(QStringLiteral("bên kia im %1 giây → bỏ ống").arg(seconds(times_.silenceLimit))));
        return;
    }
    int givenUp = 0;
    const QList<QList<QByteArray>> resendNow = dueResends(now, givenUp);
    // lastPing_ starts empty, so the first tick always sends a ping and RTT measuring starts at
    // once.
    const bool pingDue = !lastPing_ || now - *lastPing_ > times_.pingEvery;
    if (pingDue)
        lastPing_ = now;
    const auto missing = reasm_.missingIndices(now);
    const auto probes = order_.probesDue(now);
    guard.unlock();

    // A reliable message that cannot get through would leave a hole in the stream: end the pipe
    // so that the session falls back or reconnects instead.
    if (givenUp > 0) {
        closeForFailure(logLine(QStringLiteral("%1 khung gửi lại %2 lần vẫn không tới")
                                    .arg(givenUp)
                                    .arg(times_.maxResends)));
        return;
    }
    for (const auto& request : missing)
        sendPackets(DatagramPipe::nackPackets(request.messageID, request.indices));
    for (const quint32 id : probes)
        sendPacket(DatagramPipe::nackPacket(id, {0}));
    for (const QList<QByteArray>& message : resendNow)
        sendPackets(message);
    if (pingDue) {
        QByteArray stamp;
        BigEndianWriter(stamp).u64(monotonicNanoseconds());
        sendPacket(DatagramPipe::controlPacket(MessageIDs::ping, stamp));
    }
}

// Called with lock_ held. retransmits_ counts messages, not packets. Large resends go back through
// the pacer like large sends, while small ones are returned so tick can send them once the lock is
// released.
QList<QList<QByteArray>> DirectPipe::dueResends(Clock::time_point now, int& givenUp)
{
    AckTable::Due due = choAck_.due(now, pacer_.rate());
    retransmits_ += int(due.resend.size());
    givenUp = due.givenUp;
    QList<QList<QByteArray>> sendNow;
    for (auto& [id, packets] : due.resend) {
        if (packets.size() > maxUnpacedPackets)
            pacer_.enqueueKept(id, std::move(packets));
        else
            sendNow.append(std::move(packets));
    }
    return sendNow;
}

void DirectPipe::closeForFailure(const QString& line)
{
    // The line says why.
    if (shut())
        streamLog(line);
    postCallback(&DirectPipe::onClosed_);
}

// The pipe is held only for one round at a time, so it can be destroyed between rounds; each
// receive waits at most receiveWait, which bounds how long the loop takes to notice a close.
void DirectPipe::receiveLoop(const std::weak_ptr<DirectPipe>& weak)
{
    pthread_setname_np(pthread_self(), receiveThreadName);
    if (const auto pipe = weak.lock())
        pipe->receiverID_ = std::this_thread::get_id();
    for (;;) {
        const auto pipe = weak.lock();
        // A socket its owner closed under the pipe returns from every receive at once; nothing
        // can arrive any more, and the silence check closes the pipe in its time.
        if (!pipe || pipe->isClosed() || pipe->socket_->isClosed())
            return;
        if (const auto datagram = pipe->socket_->receive(seconds(pipe->times_.receiveWait)))
            pipe->takeDatagram(*datagram);
    }
}

void DirectPipe::takeDatagram(const UDPSocket::Datagram& datagram)
{
    // Datagrams from any other endpoint are dropped before they can touch lastHeard_.
    if (!P2P::sameEndpoint(datagram.sender, peer_))
        return;
    if (tienTo_.isEmpty()) {
        handlePacket(datagram.bytes);
        return;
    }
    // A datagram no longer than tienTo_ is dropped too: with a 4-byte tienTo_, a 4-byte datagram
    // would carry no packet at all.
    if (datagram.bytes.size() > tienTo_.size() && datagram.bytes.startsWith(tienTo_))
        handlePacket(datagram.bytes.sliced(tienTo_.size()));
}

void DirectPipe::handlePacket(const QByteArray& packet)
{
    const auto now = Clock::now();
    {
        std::lock_guard guard(lock_);
        // Any packet from the peer counts as heard, even one that fails to decode, which keeps the
        // silence check from firing.
        lastHeard_ = now;
    }
    const auto decoded = DatagramPipe::Header::decode(packet);
    if (!decoded)
        return;
    const auto& [header, payload] = *decoded;
    // A NACK flag wins; otherwise a nonzero total marks a fragment and a zero total a control
    // packet.
    if (header.isNack)
        serveNack(header.messageID, payload);
    else if (header.total != 0)
        receiveFragment(header, packet, now);
    else
        handleControl(header.messageID, payload);
}

// Answers from the packets kept for repair: a recent paced message, or a reliable one that still
// awaits its ack, so that a large reliable message is repaired fragment by fragment.
void DirectPipe::serveNack(quint32 messageID, QByteArrayView payload)
{
    const QList<quint16> indices = DatagramPipe::nackIndices(payload);
    QList<QByteArray> repairs;
    {
        std::lock_guard guard(lock_);
        // The pacer's kept packets are tried first, then choAck_; indices past the end of the kept
        // list are skipped.
        const QList<QByteArray>* kept = pacer_.keptPackets(messageID);
        if (!kept)
            kept = choAck_.packets(messageID);
        if (!kept)
            return;
        for (const quint16 index : indices) {
            if (index < kept->size())
                repairs.append(kept->at(index));
        }
    }
    sendPackets(repairs);
}

void DirectPipe::receiveFragment(const DatagramPipe::Header& header, const QByteArray& packet, Clock::time_point now)
{
    std::optional<quint32> ackID;
    std::optional<quint32> broken;
    {
        std::lock_guard guard(lock_);
        // Must match the rule send uses to decide pacing, so the message order sees each message
        // the way its sender treated it.
        const bool paced = !header.needsAck && header.total >= 2;
        const auto arrival = order_.arrived(header.messageID, header.needsAck, paced, now);
        // A fragment outside the order window is dropped without an ack.
        if (arrival == MessageOrder::Arrival::outsideWindow)
            return;
        MessageOrder::Release release;
        if (arrival == MessageOrder::Arrival::lateReliable) {
            release.brokenReliable = header.messageID;
        } else {
            // The reassembler also returns an ack ID for recently completed messages, so a repeat
            // whose ack was lost gets acknowledged again.
            auto result = reasm_.receive(packet, now);
            ackID = result.ackID;
            release.lost = reasm_.takeSoKhungMat();
            if (result.message)
                order_.completed(header.messageID, std::move(*result.message), result.ackID.has_value(), release);
        }
        postRelease(release);
        broken = release.brokenReliable;
    }
    if (ackID)
        sendPacket(DatagramPipe::controlPacket(*ackID, {}));
    if (broken)
        closeForFailure(logLine(QStringLiteral("khung cần báo nhận %1 tới sau khi đã bị bỏ qua → bỏ ống").arg(*broken)));
}

void DirectPipe::handleControl(quint32 messageID, QByteArrayView payload)
{
    if (messageID == MessageIDs::pong) {
        // RTT comes from the stamp our own ping carried; a missing stamp or one not earlier than
        // now is ignored. For example, sent at 1,000,000,000 ns and read at 1,025,000,000 ns gives
        // 25.0 ms, and baseRttMs_ keeps the smallest sample seen.
        const auto sent = BigEndianReader(payload).u64();
        const quint64 now = monotonicNanoseconds();
        if (!sent || now <= *sent)
            return;
        const double sample = double(now - *sent) / 1'000'000.0;
        std::lock_guard guard(lock_);
        rttMs_ = sample;
        baseRttMs_ = std::min(baseRttMs_.value_or(sample), sample);
    } else if (messageID != MessageIDs::ping) {
        std::lock_guard guard(lock_);
        const bool hadRoom = choAck_.bytes() < maxUnackedBytes;
        if (choAck_.acknowledge(messageID) && !hadRoom && choAck_.bytes() < maxUnackedBytes)
            postCallback(&DirectPipe::onSendRoom_);
    } else if (payload.size() >= timestampSize) {
        sendPacket(DatagramPipe::controlPacket(MessageIDs::pong, payload.first(timestampSize)));
    }
}

// Zero until the first pong, then twice the latest RTT capped at maxExtraGapWait: 30 ms gives 60
// ms, while 700 ms gives 1400 ms, capped at 1 s.
DirectPipe::Clock::duration DirectPipe::extraGapWait() const
{
    if (!rttMs_)
        return Clock::duration::zero();
    const auto twoRoundTrips = std::chrono::duration<double, std::milli>(2 * *rttMs_);
    return std::min<Clock::duration>(std::chrono::duration_cast<Clock::duration>(twoRoundTrips), maxExtraGapWait);
}

void DirectPipe::sendPacket(const QByteArray& packet)
{
    // tienTo_ goes in front of every packet, matching what takeDatagram strips from incoming
    // datagrams.
    if (tienTo_.isEmpty())
        socket_->send(packet, peer_);
    else
        socket_->send(tienTo_ + packet, peer_);
}

void DirectPipe::sendPackets(const QList<QByteArray>& packets)
{
    for (const QByteArray& packet : packets)
        sendPacket(packet);
}

} // namespace ryn
