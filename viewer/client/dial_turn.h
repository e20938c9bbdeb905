#pragma once

#include <QtGlobal>

#include <atomic>

namespace ryn {

// The user's dials and disconnects, counted: work handed to the main thread under one turn is
// dropped once a newer turn began, so that no late report of an ended attempt overwrites what the
// user started since. Any thread.
class DialTurn {
public:
    // A new dial or disconnect of the user's.
    void begin() { turn_.fetch_add(1); }
    quint64 now() const { return turn_.load(); }
    bool isCurrent(quint64 turn) const { return turn_.load() == turn; }

private:
    std::atomic<quint64> turn_{0};
};

} // namespace ryn
