/*
 * Writes a HostDescription as a compact JSON object and reads one back. Reading requires "w" and
 * "h" as whole numbers of at least 1; every other key falls back to its default when absent or of
 * another type, and fps and displays are also clamped to their lower bounds. Numbers go through
 * wholeNumber, which accepts only finite, integral JSON numbers.
 */
#include "protocol/session/host_description.h"

#include "base/whole_part.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace ryn {

namespace {

// A whole number, kept within qint64; nothing for anything else (absent, text, a fraction).
std::optional<qint64> wholeNumber(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // Every JSON number is a double here; a fraction such as 8.5 differs from its trunc and is
    // refused.
    if (!value.isDouble() || !std::isfinite(value.toDouble()) || std::trunc(value.toDouble()) != value.toDouble())
        return std::nullopt;
    // wholePart brings a whole value beyond qint64 into range: the test expects 1e300 to read as
    // the qint64 maximum.
    return wholePart(value.toDouble());
}

QString text(const QJsonObject& object, const char* key)
{
    // A value that is not a JSON string, such as 7, reads as an empty string.
    return object.value(QLatin1String(key)).toString();
}

} // namespace

QByteArray HostDescription::encode() const
{
    // The integers are stored as qint64 JSON values, so they are written without a fractional
    // part.
    const QJsonObject object {
        {"w", width},
        {"h", height},
        {"fps", fps},
        {"displays", displays},
        {"current", current},
        {"app", app},
        {"mac", mac},
        {"lan", lan},
        {"wakeEvery", wakeEvery},
        {"heldByLink", heldByLink},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<HostDescription> HostDescription::decode(QByteArrayView payload)
{
    // Text that is not valid JSON gives a null document, which fails isObject just as an array
    // does.
    const QJsonDocument document = QJsonDocument::fromJson(payload.toByteArray());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const std::optional<qint64> w = wholeNumber(object, "w");
    const std::optional<qint64> h = wholeNumber(object, "h");
    if (!w || !h || *w < 1 || *h < 1)
        return std::nullopt;
    HostDescription description;
    description.width = *w;
    description.height = *h;
    // A negative or missing fps becomes 0 and displays below 1 become 1; current is taken as sent.
    description.fps = std::max<qint64>(0, wholeNumber(object, "fps").value_or(0));
    description.displays = std::max<qint64>(1, wholeNumber(object, "displays").value_or(1));
    description.current = wholeNumber(object, "current").value_or(0);
    description.app = text(object, "app");
    description.mac = text(object, "mac");
    description.lan = text(object, "lan");
    description.wakeEvery = wholeNumber(object, "wakeEvery").value_or(0);
    // Anything but a JSON true or false, including the string "true", reads as false.
    description.heldByLink = object.value(QLatin1String("heldByLink")).toBool(false);
    return description;
}

} // namespace ryn
