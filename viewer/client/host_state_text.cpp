#include "viewer/client/host_state_text.h"

#include "base/whole_part.h"

namespace ryn {

QString HostStateText::of(const RelayDialer::HostState& state)
{
    using Why = RelayDialer::HostState::Why;
    if (state.wakeAt)
        return QStringLiteral("Máy kia đang ngủ — sẽ tự dậy lúc ") + state.wakeAt->toLocalTime().toString(u"HH:mm");
    switch (state.why) {
    case Why::asleep:
        if (state.asleepFor && *state.asleepFor >= 60)
            return QStringLiteral("Máy kia đã ngủ ") + sleepDuration(*state.asleepFor)
                 + QStringLiteral(" rồi — đang chờ nó dậy");
        return QStringLiteral("Máy kia đang ngủ — đang chờ nó dậy");
    case Why::offline:
        return QStringLiteral("Máy kia đang tắt hoặc mất mạng — đang chờ nó xuất hiện");
    case Why::unknown:
        return QStringLiteral("Máy chủ chưa từng thấy ID này — nhiều khả năng gõ nhầm một số");
    case Why::unspecified:
        break;
    }
    return QStringLiteral("Chưa gọi được máy kia — đang thử lại");
}

QString HostStateText::sleepDuration(double seconds)
{
    const qint64 whole = wholePart(seconds);
    const qint64 minutes = whole / 60;
    if (whole <= 3599)
        return QString::number(minutes) + QStringLiteral(" phút");
    if (minutes < 1440)
        return QString::number(minutes / 60) + QStringLiteral(" tiếng");
    return QString::number(minutes / 1440) + QStringLiteral(" ngày");
}

} // namespace ryn
