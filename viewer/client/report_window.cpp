/*
 * Closes a stats window: reads the picture rate, takes and resets the counts, and encodes a
 * clientStats report unless there is nothing to tell.
 */
#include "viewer/client/report_window.h"

#include "protocol/session/client_stats_report.h"

#include <utility>

namespace ryn {

std::optional<QByteArray> ReportWindow::close(double now, double rttMs, double jitterMs, quint64 pts)
{
    const double fps = rate_.read(now);
    // The counts reset even when nothing is reported, so the next window starts from zero.
    const qint64 received = std::exchange(received_, 0);
    const qint64 lost = std::exchange(lost_, 0);
    const qint64 total = received + lost;
    // Written as !(rttMs > 0) so that a NaN round trip also counts as unmeasured.
    if (total == 0 && !(rttMs > 0))
        return std::nullopt;
    ClientStatsReport report;
    report.rtt = rttMs;
    report.jitter = jitterMs;
    // For example, 14 received and 1 lost give 1/15.
    report.loss = total > 0 ? double(lost) / double(total) : 0.0;
    report.fps = fps;
    report.pts = pts;
    report.nhan = received;
    report.mat = lost;
    return report.encode();
}

} // namespace ryn
