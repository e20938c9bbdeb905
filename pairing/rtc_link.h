#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace ryn {

// One WebRTC peer connection with its data channel, answering one browser viewer inside a session
// the stream server already runs: the server hands it the browser's signals, sends frames through
// the channel while it is open and takes the frames the browser sends through it. Implementations
// keep their own lock over the channel's state; the callbacks run on the link's own threads and
// must not call back into the link under a lock of the caller's.
class RTCLink {
public:
    // The data channel's ready state, numbered as browsers number it.
    enum class ReadyState { connecting = 0, open = 1, closing = 2, closed = 3 };

    struct DataChannel {
        ReadyState readyState = ReadyState::connecting;
        // Bytes queued in the channel and not yet sent.
        quint64 bufferedAmount = 0;
    };

    // The link's state, read in one step under its lock.
    struct Status {
        bool moRoi = false;   // the channel was opened
        bool dongRoi = false; // the link is closed
        std::optional<DataChannel> dc; // absent until a channel exists

        bool channelOpen() const { return moRoi && dc && dc->readyState == ReadyState::open; }
    };

    struct Callbacks {
        std::function<void(const QByteArray& signal)> onSignal; // a signal to pass to the viewer
        std::function<void(const QByteArray& bytes)> onData;    // bytes that came through the channel
        std::function<void()> onOpen;                           // the channel opened
        std::function<void()> onClose;                          // the link closed
        std::function<void()> onTuNoi;                          // the far end is this machine itself
    };

    // A new link for one viewer; `stun` is the STUN server's "host:port", or empty for none.
    // Nothing when this machine cannot make one: the viewer then stays on the relay.
    using Factory = std::function<std::shared_ptr<RTCLink>(const QString& stun)>;

    // Largest piece of a message the channel carries.
    static constexpr qsizetype maxPiece = 61440;

    virtual ~RTCLink() = default;

    virtual Status status() const = 0;
    // False unless the channel is open; otherwise sends the bytes in pieces of at most maxPiece.
    virtual bool send(const QByteArray& bytes) = 0;
    // A JSON signal from the viewer: "kind" "offer" with its "sdp", or "kind" "ice" with a
    // "candidate" and its "sdpMLineIndex". The link's own signals go out through onSignal as
    // "answer" and "ice".
    virtual void handleSignal(const QByteArray& signal) = 0;
    // Once only: marks the link closed, closes the channel and the peer connection, then onClose.
    virtual void close() = 0;
    // The link's time to open is over: unless its channel is open (or it is closed already), it
    // says why it stays on the relay, in the log and to the viewer as a "failed" signal, and closes.
    virtual void giveUpUnlessOpen() = 0;

    // Installed before the first signal is handed over.
    void setCallbacks(Callbacks callbacks)
    {
        QMutexLocker lock(&callbacksLock_);
        callbacks_ = std::move(callbacks);
    }

protected:
    Callbacks callbacks() const
    {
        QMutexLocker lock(&callbacksLock_);
        return callbacks_;
    }

private:
    mutable QMutex callbacksLock_;
    Callbacks callbacks_;
};

} // namespace ryn
