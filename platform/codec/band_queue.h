#pragma once

#include <QRect>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace ryn {

// Bands of a picture to convert, taken in order by whichever thread asks, each once the source rows
// it reads hold their final pixels: so that several threads convert a picture while its source is
// still coming in from the top.
class BandQueue {
public:
    struct Band {
        QRect area;
        // The source rows above this one must be final before the band is converted.
        int needs = 0;
    };

    // New work, in order of `needs`, for `workers` calls of work() (on as many threads); the last
    // work must be done.
    void reset(std::vector<Band> bands, int workers);
    // The source rows above `bottom` are final.
    void rowsReady(int bottom);
    // Converts bands, waiting for their rows, until none is left to take.
    void work(const std::function<void(QRect area)>& convert);
    // Returns once every one of the workers has come and gone, so that nothing of this work runs
    // any more; all rows must have been made ready.
    void waitUntilDone();

private:
    bool nextIsReady() const { return taken_ == bands_.size() || bands_[taken_].needs <= ready_; }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Band> bands_;
    size_t taken_ = 0;
    int ready_ = 0;
    // Calls of work() still to come or under way.
    int workers_ = 0;
};

} // namespace ryn
