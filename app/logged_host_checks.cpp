/*
 * At launch, asks for screen capture and then for input control through QuyenHeThong. Writes one
 * log line with the verdict for each.
 */
#include "app/logged_host_checks.h"

#include "base/stream_log.h"
#include "platform/x11/quyen_he_thong.h"

namespace ryn {

namespace {

// The verdict word appended to the log line after each permission's label.
QString verdict(bool granted)
{
    return granted ? QStringLiteral("có") : QStringLiteral("thiếu");
}

} // namespace

void LoggedHostChecks::checkAtLaunch()
{
    const bool screen = QuyenHeThong::requestIfNeeded(false);
    // Called with true for input control after false for screen capture, matching the order of the
    // labels in the log line.
    const bool input = QuyenHeThong::requestIfNeeded(true);
    streamLog(QStringLiteral("quyền: thu màn hình X11 (MIT-SHM, DAMAGE) ") + verdict(screen)
              + QStringLiteral("; điều khiển chuột, bàn phím (XTEST) ") + verdict(input));
}

} // namespace ryn
