#include "viewer/client/stats_line.h"

namespace ryn {

std::optional<QList<UserText>> StatsLine::refresh(double now, QSizeF pictureSize, double rttMs)
{
    const double elapsed = now - lastReport_;
    if (elapsed < refreshSeconds)
        return std::nullopt;
    const double fps = double(frames_.exchange(0)) / elapsed;
    const double kilobytesPerSecond = double(bytes_.exchange(0)) / 1024 / elapsed;
    lastReport_ = now;
    const auto number = [](const char* format, double value) { return QString::asprintf(format, value); };
    return QList<UserText>{
        UserText(QStringLiteral("screen.stats.size"),
                 QStringList{number("%.0f", pictureSize.width()), number("%.0f", pictureSize.height())}),
        UserText(QStringLiteral("screen.stats.fps"), QStringList{number("%.1f", fps)}),
        UserText(QStringLiteral("screen.stats.rate"), QStringList{number("%.0f", kilobytesPerSecond)}),
        UserText(QStringLiteral("screen.stats.latency"), QStringList{number("%.0f", rttMs)}),
    };
}

void StatsLine::restart(double now)
{
    frames_ = 0;
    bytes_ = 0;
    lastReport_ = now;
}

} // namespace ryn
