#include "viewer/client/stats_line.h"

namespace ryn {

std::optional<UserText> StatsLine::refresh(double now, QSizeF remoteSize, double rttMs)
{
    const double elapsed = now - lastReport_;
    if (elapsed < refreshSeconds)
        return std::nullopt;
    const double fps = double(frames_.exchange(0)) / elapsed;
    const double kilobytesPerSecond = double(bytes_.exchange(0)) / 1024 / elapsed;
    lastReport_ = now;
    const auto figure = [](const char* format, double value) { return QString::asprintf(format, value); };
    return UserText(QStringLiteral("screen.stats"),
                    {figure("%.0f", remoteSize.width()), figure("%.0f", remoteSize.height()), figure("%.1f", fps),
                     figure("%.0f", kilobytesPerSecond), figure("%.0f", rttMs)});
}

} // namespace ryn
