#pragma once

#include "protocol/session/stream_message.h"

#include <QByteArray>
#include <QByteArrayView>

namespace ryn {

// The bytes one way into a session brings (a connection, or the data channel beside it), cut into
// frames where they lie, in whatever pieces they come. Frames of unknown type are skipped. Used on
// one queue only.
class FrameReader {
public:
    struct Next {
        // frame: `type` and `payload` name it; badFrame: a length no frame has, or one above the
        // limit, and nothing after it can be framed any more.
        StreamMessage::Decode outcome = StreamMessage::Decode::needMoreBytes;
        StreamMessage::Type type{};
        // Where the payload lies in the reader's buffer: good until the buffer is next lent or
        // appended to.
        QByteArrayView payload;
    };

    // The buffer for the next read to append to, holding the bytes not framed yet; they move to
    // its front once less than `room` bytes of capacity are left behind them, so the buffer keeps
    // its storage from read to read. The reader holds no bytes until `received`.
    QByteArray lend(qsizetype room);
    // The lent buffer back, with the read's bytes appended.
    void received(QByteArray buffer);
    // Bytes from elsewhere, appended as a read would.
    void append(QByteArrayView bytes);

    // The frame at the front. Each frame's length field decides on its own whether it is above
    // `limit`, also for a frame of unknown type, so nothing larger is ever waited for.
    Next next(quint32 limit = StreamMessage::maxLength);

    qsizetype buffered() const { return buffer_.size() - from_; }

private:
    // Frames are cut where they lie in the buffer, from `from_` on.
    QByteArray buffer_;
    qsizetype from_ = 0;
};

} // namespace ryn
