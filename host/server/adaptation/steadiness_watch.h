#pragma once

#include "host/server/adaptation/link_verdict.h"

#include <QString>

#include <optional>

namespace ryn {

struct SteadinessWatchTimes {
    // The viewer's figures must keep to another verdict this long.
    double settleSeconds = 5.0;
    // Re-applications of the quality preset are at least this far apart.
    double spacingSeconds = 30.0;
};

// Decides, after each of the viewer's reports, when the link's verdict (`LinkVerdict`: steady or
// not, the highest direct ceiling or not) has differed from the one applied for long enough that the
// quality preset should be applied again. Server queue only; times are seconds on the monotonic
// clock.
class SteadinessWatch {
public:
    explicit SteadinessWatch(SteadinessWatchTimes times = {});

    // The log line when the preset is to be applied again now; nothing otherwise. `figures`: the
    // viewer's latest; `applied`: the verdict last applied, none before the first; `hasConnection`:
    // a guest is connected to apply it to. A report without a jitter tells nothing.
    std::optional<QString> reapplyOnLinkChange(const SteadinessFigures& figures, std::optional<LinkVerdict> applied,
                                               bool hasConnection, double now);

    // A new guest: nothing of the previous guest's link holds its re-application back or hurries it.
    void restart()
    {
        mocDuongDeuOnDinh_.reset();
        lanDoiNhipGanNhat_.reset();
    }

    std::optional<double> mocDuongDeuOnDinh() const { return mocDuongDeuOnDinh_; }
    std::optional<double> lanDoiNhipGanNhat() const { return lanDoiNhipGanNhat_; }

private:
    const SteadinessWatchTimes times_;
    // Since when the figures have disagreed with the verdict applied.
    std::optional<double> mocDuongDeuOnDinh_;
    std::optional<double> lanDoiNhipGanNhat_;
};

} // namespace ryn
