#pragma once

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace ryn::test {

// What a stream moved in each second of a test, to judge its pace over a stretch of them.
class StreamPace {
public:
    // `bytes` came `elapsedMs` into the test.
    void moved(qint64 elapsedMs, qint64 bytes)
    {
        const auto second = std::size_t(elapsedMs / 1000);
        seconds_.resize(std::max(seconds_.size(), second + 1));
        seconds_[second] += bytes;
    }

    // The most seconds in a row, from second `from` on, in which it moved less than `bytes`.
    qint64 longestRunUnder(qint64 bytes, std::size_t from) const
    {
        qint64 longest = 0;
        for (std::size_t second = from, run = 0; second < seconds_.size(); ++second) {
            run = seconds_[second] < bytes ? run + 1 : 0;
            longest = std::max(longest, qint64(run));
        }
        return longest;
    }

    std::size_t seconds() const { return seconds_.size(); }

    // Each second's pace in MB/s, for a test's log.
    QString text() const
    {
        QStringList paces;
        for (const qint64 bytes : seconds_)
            paces << QString::number(double(bytes) / 1e6, 'f', 1);
        return paces.join(u' ');
    }

private:
    std::vector<qint64> seconds_;
};

} // namespace ryn::test
