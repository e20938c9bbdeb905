#pragma once

#include "platform/codec/decoded_picture.h"
#include "platform/codec/testing/encoded_stream.h"

#include <QList>
#include <QMutex>
#include <QThread>

#include <functional>
#include <optional>

namespace ryn::testing {

// Keeps every picture a display layer hands on, from whichever thread it comes.
class PictureRecorder {
public:
    std::function<void(const DecodedPicture&)> handler();

    QList<DecodedPicture> pictures() const;
    qsizetype count() const;
    // The numbers drawn in the pictures, in arrival order (-1 where none reads).
    QList<int> numbers() const;
    // The thread the last picture came on.
    QThread* lastThread() const;
    // Waits (processing events) until `count` pictures have come, at most `timeoutMs`.
    bool waitFor(qsizetype count, int timeoutMs = 20000) const;
    // Waits until the picture numbered `number` has come.
    bool waitForNumber(int number, int timeoutMs = 20000) const;

    // A picture as it went out, with the number drawn in it.
    struct Sent {
        int number = 0;
        Picture picture;
    };
    // Pictures first..last of a stream, as they went out.
    static QList<Sent> sent(const EncodedStream& stream, int first, int last);

    // The pictures went out a frame time apart, in the order given: they were shown in that
    // order, each close to its source, the last one among them. A loaded machine may hold frames
    // up so long that the playback passes over some of them; unless `mayPassOver`, every one was
    // shown. Says what differs through a warning.
    bool showsInOrder(const QList<Sent>& sent, bool mayPassOver) const;

private:
    mutable QMutex lock_;
    QList<DecodedPicture> pictures_;
    QThread* lastThread_ = nullptr;
};

} // namespace ryn::testing
