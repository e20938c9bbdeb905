#pragma once

#include <QList>
#include <QMutex>

#include <deque>
#include <optional>

namespace ryn {

// The frames an encoder still keeps as references since its last key frame, newest last, and
// which of them the viewer has acknowledged. A repair can predict only from a frame in here.
// Safe to use from several threads.
class ReferenceWindow {
public:
    explicit ReferenceWindow(int capacity) : capacity_(capacity) {}

    // Records an encoded frame; a key frame starts the window anew.
    void record(qint64 token, bool keyFrame);
    void acknowledge(const QList<qint64>& tokens);
    // The newest acknowledged frame still held.
    std::optional<qint64> newestAcknowledged() const;
    bool holdsAny(const QList<qint64>& tokens) const;
    void clear();

private:
    struct Entry {
        qint64 token;
        bool acknowledged;
    };

    const int capacity_;
    mutable QMutex mutex_;
    std::deque<Entry> entries_;
};

} // namespace ryn
