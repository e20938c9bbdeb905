#pragma once

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace ryn::test {

// What a stream moved in each second of a test, to judge its pace over a stretch of them. Seconds
// set aside are not judged: they neither lengthen a run nor end one.
class StreamPace {
public:
    // `bytes` came `elapsedMs` into the test.
    void moved(qint64 elapsedMs, qint64 bytes)
    {
        const auto second = std::size_t(elapsedMs / 1000);
        grow(second);
        seconds_[second].bytes += bytes;
    }

    // The stream's pace in `second` says nothing of what a test judges.
    void setAside(std::size_t second)
    {
        grow(second);
        seconds_[second].judged = false;
    }

    // The most judged seconds in a row, from second `from` on, in which it moved less than `bytes`.
    qint64 longestRunUnder(qint64 bytes, std::size_t from) const
    {
        qint64 longest = 0;
        for (std::size_t second = from, run = 0; second < seconds_.size(); ++second) {
            if (!seconds_[second].judged)
                continue;
            run = seconds_[second].bytes < bytes ? run + 1 : 0;
            longest = std::max(longest, qint64(run));
        }
        return longest;
    }

    std::size_t seconds() const { return seconds_.size(); }
    qint64 movedIn(std::size_t second) const { return second < seconds_.size() ? seconds_[second].bytes : 0; }
    // The judged seconds from second `from` on.
    std::size_t judged(std::size_t from) const
    {
        return std::size_t(std::count_if(seconds_.begin() + std::ptrdiff_t(std::min(from, seconds_.size())),
                                         seconds_.end(), [](const Second& second) { return second.judged; }));
    }

    // Each second's pace in MB/s, for a test's log; those set aside in brackets.
    QString text() const
    {
        QStringList paces;
        for (const Second& second : seconds_) {
            const QString pace = QString::number(double(second.bytes) / 1e6, 'f', 1);
            paces << (second.judged ? pace : QStringLiteral("(%1)").arg(pace));
        }
        return paces.join(u' ');
    }

private:
    struct Second {
        qint64 bytes = 0;
        bool judged = true;
    };

    void grow(std::size_t second) { seconds_.resize(std::max(seconds_.size(), second + 1)); }

    std::vector<Second> seconds_;
};

} // namespace ryn::test
