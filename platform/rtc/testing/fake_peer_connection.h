#pragma once

#include "platform/rtc/peer_connection.h"

#include <QList>
#include <QMutex>

namespace ryn::rtc::test {

// A data channel the test opens and closes, whose sending refuses every message from the one
// numbered `refuseFrom` (counted from 1) on: what no real channel does on request.
class ScriptedChannel final : public DataChannel {
public:
    explicit ScriptedChannel(int refuseFrom) : refuseFrom_(refuseFrom) {}

    QString label() const override { return QStringLiteral("scripted"); }
    ChannelState readyState() const override
    {
        QMutexLocker lock(&lock_);
        return state_;
    }
    quint64 bufferedAmount() const override { return 0; }
    bool send(QByteArrayView message) override
    {
        QMutexLocker lock(&lock_);
        if (state_ != ChannelState::open || ++attempts_ >= refuseFrom_)
            return false;
        sent_.append(message.toByteArray());
        return true;
    }

    void taken(Events events) { events_ = std::move(events); }
    void open()
    {
        {
            QMutexLocker lock(&lock_);
            state_ = ChannelState::open;
        }
        if (events_.onOpen)
            events_.onOpen();
    }
    QList<QByteArray> sent() const
    {
        QMutexLocker lock(&lock_);
        return sent_;
    }

private:
    const int refuseFrom_;
    mutable QMutex lock_;
    ChannelState state_ = ChannelState::connecting;
    int attempts_ = 0;
    QList<QByteArray> sent_;
    Events events_;
};

// A peer connection that hands its owner the channels the test gives it and records closing.
class FakePeerConnection final : public PeerConnection {
public:
    explicit FakePeerConnection(Events events) : events_(std::move(events)) {}

    void answer(const QString&, Answered) override {}
    void addIceCandidate(quint32, const QString&) override {}
    void selectedRemoteAddress(AddressFound) override {}
    void close(std::function<void()> whenDone) override
    {
        ++closed;
        if (whenDone)
            whenDone();
    }

    void announce(const std::shared_ptr<ScriptedChannel>& channel) { channel->taken(events_.onDataChannel(channel)); }

    int closed = 0;

private:
    Events events_;
};

} // namespace ryn::rtc::test
