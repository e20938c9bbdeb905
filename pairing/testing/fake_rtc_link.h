#pragma once

#include "pairing/rtc_link.h"

#include <QList>

namespace ryn::test {

// A link the test drives: it records what the server sends and signals, and the test sets the
// channel's state, opens and closes it and feeds bytes in as a browser would.
class FakeRTCLink final : public RTCLink {
public:
    explicit FakeRTCLink(QString stun = QString()) : stun_(std::move(stun)) {}

    Status status() const override
    {
        QMutexLocker lock(&lock_);
        return status_;
    }

    bool send(const QByteArray& bytes) override
    {
        QMutexLocker lock(&lock_);
        if (!status_.channelOpen() || refuseSends_)
            return false;
        sent_.append(bytes);
        if (holdsSent_)
            status_.dc->bufferedAmount += quint64(bytes.size());
        return true;
    }

    void handleSignal(const QByteArray& signal) override
    {
        QMutexLocker lock(&lock_);
        signals_.append(signal);
    }

    void close() override
    {
        {
            QMutexLocker lock(&lock_);
            if (status_.dongRoi)
                return;
            status_ = Status{false, true, std::nullopt};
        }
        if (const auto onClose = callbacks().onClose)
            onClose();
    }

    // Records that the link's time was over; closes it unless its channel is open.
    void giveUpUnlessOpen() override
    {
        {
            QMutexLocker lock(&lock_);
            ++timesUp_;
            if (status_.channelOpen())
                return;
        }
        close();
    }

    // The test's side.
    QString stun() const { return stun_; }
    int timesUp() const
    {
        QMutexLocker lock(&lock_);
        return timesUp_;
    }
    QList<QByteArray> sent() const
    {
        QMutexLocker lock(&lock_);
        return sent_;
    }
    QList<QByteArray> signalsReceived() const
    {
        QMutexLocker lock(&lock_);
        return signals_;
    }
    bool isClosed() const { return status().dongRoi; }
    void setBufferedAmount(quint64 bytes)
    {
        QMutexLocker lock(&lock_);
        if (status_.dc)
            status_.dc->bufferedAmount = bytes;
    }
    // A channel whose browser never reads: everything sent stays buffered.
    void setHoldsSent(bool holds)
    {
        QMutexLocker lock(&lock_);
        holdsSent_ = holds;
    }
    void setRefuseSends(bool refuse)
    {
        QMutexLocker lock(&lock_);
        refuseSends_ = refuse;
    }
    // The channel opens, as after a successful negotiation.
    void open()
    {
        {
            QMutexLocker lock(&lock_);
            status_.moRoi = true;
            status_.dc = DataChannel{ReadyState::open, 0};
        }
        if (const auto onOpen = callbacks().onOpen)
            onOpen();
    }
    void emitSignal(const QByteArray& signal) const
    {
        if (const auto onSignal = callbacks().onSignal)
            onSignal(signal);
    }
    void receive(const QByteArray& bytes) const
    {
        if (const auto onData = callbacks().onData)
            onData(bytes);
    }
    void reachSelf() const
    {
        if (const auto onTuNoi = callbacks().onTuNoi)
            onTuNoi();
    }

private:
    const QString stun_;
    mutable QMutex lock_;
    Status status_;
    bool refuseSends_ = false;
    bool holdsSent_ = false;
    int timesUp_ = 0;
    QList<QByteArray> sent_;
    QList<QByteArray> signals_;
};

} // namespace ryn::test
