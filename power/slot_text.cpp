/*
 * Converts between instants and slot texts in a given zone: formatting goes through Qt, and
 * parsing through the helper's own parser.
 */
#include "power/slot_text.h"

#include "power/helper/helper_request.h"

namespace ryn {

QString SlotText::of(const QDateTime& instant, const QTimeZone& zone)
{
    return instant.toTimeZone(zone).toString(QStringLiteral("MM/dd/yy HH:mm:ss"));
}

std::optional<QDateTime> SlotText::parse(const QString& text, const QTimeZone& zone)
{
    const std::optional<helper::SlotTime> time = helper::parseSlotText(text.toStdString());
    if (!time)
        return std::nullopt;
    const QDateTime instant(QDate(time->year, time->month, time->day), QTime(time->hour, time->minute, time->second),
                            zone);
    // Fields the parser accepts but QDate or QTime reject, such as a 31st of February, leave the
    // instant invalid, and nothing is returned.
    if (!instant.isValid())
        return std::nullopt;
    return instant;
}

} // namespace ryn
