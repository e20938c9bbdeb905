/*
 * Formats the link summary's figures into the one line shown on the panel. It also picks which
 * numbered summaries are logged.
 */
#include "host/server/adaptation/link_summary.h"

namespace ryn {

QString LinkSummary::text() const
{
    // A missing loss prints as 0.0 %, and the link rate rounds to whole kbps. The two queues are
    // integer-divided by 1024, so 4095 bytes shows as 3 KB.
    return QString::asprintf("%s · trễ %.0f ms · nhấp nhô %.0f ms · mất %.1f%% · %.0f kbps · %.0f/%lld fps · bỏ %lld tĩnh/%lld "
                             "nén-bận · khách giữ %.0f ms · hàng đợi %lld KB/%lld gói · khách xếp %lld KB · đang nén "
                             "%lld · trượt %lld",
                             source.toUtf8().constData(), rttMs, jitterMs, loss.value_or(0.0) * 100,
                             double(linkBitsPerSecond) / 1000.0, fpsNhan, qlonglong(captureFps), qlonglong(soKhungBoViTinh),
                             qlonglong(soKhungBoViNenBan), giuKhungMs, qlonglong(pendingBytes / 1024),
                             qlonglong(pendingCount), qlonglong(hangDoiKhachByte / 1024), qlonglong(khungDangNen),
                             qlonglong(soLanNenTruot));
}

QString LinkSummary::logLine(qint64 demNhipGhiSo, const QString& text)
{
    // Only positive counts that are multiples of logEvery are logged. The 40th and 80th summaries
    // give a line, while the 0th and 39th give an empty string.
    if (demNhipGhiSo <= 0 || demNhipGhiSo % logEvery != 0)
        return {};
    return QStringLiteral("đường truyền: ") + text;
}

} // namespace ryn
