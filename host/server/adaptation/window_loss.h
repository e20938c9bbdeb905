#pragma once

#include "protocol/session/client_stats_report.h"

#include <QString>

#include <optional>

namespace ryn {

// The loss the adaptation may trust from one viewer report. A window of 1 to 9 frames is too small
// to say anything (one frame lost in three is no 33 % loss), so its loss counts as 0, and `note`
// then holds the log line when frames were lost in it. A report with the window's counts ("nhan",
// "mat") is judged by them; one without, by the frames its rate comes to over the time since the
// viewer's previous report (`windowSeconds`; a tick's half second when unknown), which tells the
// size of the window the loss was counted over.
struct WindowLoss {
    // The smallest window whose loss counts.
    static constexpr qint64 smallestWindow = 10;
    // How often a viewer reports: the window of a report without a previous one.
    static constexpr double reportSeconds = 0.5;

    double loss = 0;
    QString note;

    static WindowLoss of(const ClientStatsReport& report, std::optional<double> windowSeconds);
};

} // namespace ryn
