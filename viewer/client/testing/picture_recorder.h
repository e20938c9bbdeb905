#pragma once

#include "platform/codec/decoded_picture.h"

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

private:
    mutable QMutex lock_;
    QList<DecodedPicture> pictures_;
    QThread* lastThread_ = nullptr;
};

} // namespace ryn::testing
