/*
 * Fills the hello description from the encoder's current state and the primary network interface,
 * then writes it as one compact JSON object.
 */
#include "host/server/host_description.h"

#include "base/whole_part.h"
#include "host/capture/screen_encoder.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace ryn {

HostDescription HostDescription::of(const ScreenEncoder& encoder, const std::optional<WakeOnLAN::Interface>& primary,
                                    qint64 wakeIntervalMinutes)
{
    HostDescription description;
    description.outputSize = QSizeF(encoder.outputSize());
    description.fps = encoder.config().fps;
    description.displays = encoder.displayIDs().size();
    description.current = encoder.currentDisplayIndex();
    // With no focused application app stays empty, marking a whole display as captured.
    description.app = encoder.focusedApp().value_or(QString());
    // Without a primary interface mac and lan stay empty strings in the JSON.
    if (primary) {
        description.mac = primary->mac;
        description.lan = primary->ip;
    }
    description.wakeEvery = wakeIntervalMinutes;
    return description;
}

QByteArray HostDescription::toJson() const
{
    // Width and height go out as their whole parts; every other field is written as it is held.
    const QJsonObject object {
        {"w", wholePart(outputSize.width())},
        {"h", wholePart(outputSize.height())},
        {"fps", fps},
        {"displays", displays},
        {"current", current},
        {"app", app},
        {"mac", mac},
        {"lan", lan},
        {"wakeEvery", wakeEvery},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace ryn
