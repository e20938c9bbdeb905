#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// The viewer's jitter-buffer policy: how much the user wants the picture smoothed at the cost of
// delay, and how long that holds a received frame.
namespace ryn::BoDemJitter {

enum class CheDo {
    tuDong, // buffer only while the jitter is noticeable
    nhay,   // never buffer
    muot,   // always buffer in proportion to the jitter
};

inline constexpr std::array<CheDo, 3> allCheDo{CheDo::tuDong, CheDo::nhay, CheDo::muot};

// "tuDong", "nhay", "muot": the stored form of the choice.
QString rawValue(CheDo cheDo);
// Exactly one of the three raw values (case matters); nothing for any other text.
std::optional<CheDo> cheDoFromRawValue(QStringView raw);

// Seconds to hold a frame, from the measured arrival jitter. `buffering` is whether the previous
// frame was held at all: the automatic mode starts above 15 ms of jitter and keeps buffering down
// to 10 ms; jitter that is not a positive number holds nothing.
double delay(CheDo cheDo, bool buffering, double jitterMs);

} // namespace ryn::BoDemJitter
