#pragma once

#include "platform/codec/decoded_picture.h"

#include <QMutex>
#include <QSize>

#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace ryn::bench {

// Reads the frame stamp of every picture the viewer decodes and keeps when each number was
// first shown, and which of the host's pictures (by their time stamps) were shown.
class StampWatch {
public:
    explicit StampWatch(QSize screen) : screen_(screen) {}

    // The layer's thread.
    void picture(const DecodedPicture& picture, double decodedAt);

    // Any thread.
    std::optional<double> firstShown(quint16 stamp) const;
    // Whether the host's picture of that time stamp (microseconds) was shown.
    bool showedPicture(qint64 pts) const;
    int pictures() const;
    // Pictures in which no stamp read.
    int unreadable() const;
    // The narrowest picture decoded since the last call, 0 when none was.
    int takeNarrowest();

private:
    const QSize screen_;
    mutable QMutex lock_;
    std::unordered_map<quint16, double> firstShown_;
    std::unordered_set<qint64> shownPictures_;
    int pictures_ = 0;
    int unreadable_ = 0;
    int narrowest_ = 0;
};

} // namespace ryn::bench
