#pragma once

#include <QString>

#include <optional>

namespace ryn {

struct SteadinessWatchTimes {
    // The viewer's jitter must stay on the other side of the steadiness threshold this long.
    double settleSeconds = 5.0;
    // Re-applications of the quality preset are at least this far apart.
    double spacingSeconds = 30.0;
};

// Decides, after each of the viewer's reports, when the link has changed between steady and
// unsteady for long enough that the quality preset should be applied again (60 fps and the highest
// direct ceiling depend on it). Server queue only; times are seconds on the monotonic clock.
class SteadinessWatch {
public:
    explicit SteadinessWatch(SteadinessWatchTimes times = {});

    // The log line when the preset is to be applied again now; nothing otherwise. `jitterMs`: the
    // viewer's latest; `duongDeuDaAp`: the steadiness last applied; `hasConnection`: a guest is
    // connected to apply it to.
    std::optional<QString> reapplyOnLinkChange(double jitterMs, std::optional<bool> duongDeuDaAp, bool hasConnection,
                                               double now);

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
    // Since when the jitter has disagreed with the steadiness applied.
    std::optional<double> mocDuongDeuOnDinh_;
    std::optional<double> lanDoiNhipGanNhat_;
};

} // namespace ryn
