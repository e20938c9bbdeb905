#include "viewer/client/stats_line.h"

namespace ryn {

std::optional<UserText> StatsLine::refresh(double now, QSizeF pictureSize, double rttMs)
{
    const double elapsed = now - lastReport_;
    if (elapsed < refreshSeconds)
        return std::nullopt;
    const double fps = double(frames_.exchange(0)) / elapsed;
    const double kilobytesPerSecond = double(bytes_.exchange(0)) / 1024 / elapsed;
    lastReport_ = now;
    const auto figure = [](const char* format, double value) { return QString::asprintf(format, value); };
    return UserText(QStringLiteral("screen.stats"),
                    {figure("%.0f", pictureSize.width()), figure("%.0f", pictureSize.height()), figure("%.1f", fps),
                     figure("%.0f", kilobytesPerSecond), figure("%.0f", rttMs)});
}

void StatsLine::restart(double now)
{
    frames_ = 0;
    bytes_ = 0;
    lastReport_ = now;
}

} // namespace ryn
