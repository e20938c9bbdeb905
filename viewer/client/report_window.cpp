#include "viewer/client/report_window.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <limits>

namespace ryn {

namespace {

// A window closed moments after the last one still counts as this long, so that its frame rate
// stays sane.
constexpr double shortestWindow = 0.05;

} // namespace

std::optional<QByteArray> ReportWindow::close(double now, double rttMs, double jitterMs, quint64 pts)
{
    const double elapsed = std::max(now - start_, shortestWindow);
    const qint64 received = std::exchange(received_, 0);
    const qint64 lost = std::exchange(lost_, 0);
    start_ = now;
    const qint64 total = received + lost;
    if (total == 0 && !(rttMs > 0))
        return std::nullopt;
    const QJsonObject report{
        {"rtt", rttMs},
        {"jitter", jitterMs},
        {"loss", total > 0 ? double(lost) / double(total) : 0.0},
        {"fps", double(received) / elapsed},
        {"pts", qint64(std::min<quint64>(pts, std::numeric_limits<qint64>::max()))},
    };
    return QJsonDocument(report).toJson(QJsonDocument::Compact);
}

} // namespace ryn
