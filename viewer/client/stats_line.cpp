#include "viewer/client/stats_line.h"

namespace ryn {

std::optional<QString> StatsLine::refresh(double now, QSizeF remoteSize, double rttMs)
{
    const double elapsed = now - lastReport_;
    if (elapsed < refreshSeconds)
        return std::nullopt;
    const double fps = double(frames_.exchange(0)) / elapsed;
    const double kilobytesPerSecond = double(bytes_.exchange(0)) / 1024 / elapsed;
    lastReport_ = now;
    return QString::asprintf("%.0f×%.0f · %.1f fps · %.0f KB/s · trễ %.0f ms", remoteSize.width(),
                             remoteSize.height(), fps, kilobytesPerSecond, rttMs);
}

} // namespace ryn
