#pragma once

namespace ryn {

// The arrival rhythm of video frames: a smoothed interval between arrivals and a smoothed
// deviation from it (both in milliseconds), the figure the jitter buffer sizes its delay by.
// Pure; times are media-clock seconds.
struct ArrivalJitter {
    // Arrivals further apart than this are a pause, not jitter.
    static constexpr double pauseMs = 2000;
    // Weight of each new interval: 1/16.
    static constexpr double smoothing = 16;

    // Arrival time of the previous frame; 0 before the first.
    double khungTruocLuc = 0;
    // Smoothed interval; 0 until the first one is measured.
    double khoangKhungTB = 0;
    double jitterMs = 0;

    void frameArrived(double now);
};

} // namespace ryn
