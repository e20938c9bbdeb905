#pragma once

#include <QThread>

#include <atomic>

namespace ryn {

// The one thread a part of an object runs on when that thread is not known ahead, as a capture
// stream's or a compressor's: the first call after a start binds it, later calls check that they
// come from it (`Q_ASSERT(affinity.isCurrent())`), and `release` lets the next caller bind anew, as
// the part moves to another stream's thread.
class ThreadAffinity {
public:
    bool isCurrent()
    {
        QThread* bound = nullptr;
        QThread* const here = QThread::currentThread();
        return owner_.compare_exchange_strong(bound, here) || bound == here;
    }
    void release() { owner_ = nullptr; }

private:
    std::atomic<QThread*> owner_ = nullptr;
};

} // namespace ryn
