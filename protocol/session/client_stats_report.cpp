#include "protocol/session/client_stats_report.h"

#include "base/json_number.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <limits>

namespace ryn {

namespace {

double number(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isDouble() ? value.toDouble() : 0;
}

std::optional<qint64> count(const QJsonObject& object, const char* key)
{
    return jsonInteger(object.value(QLatin1String(key)));
}

// A frame time is unsigned. A negative one, or one past 64 bits, acknowledges nothing: wrapped or
// saturated it would acknowledge every reference the encoder holds, including frames the viewer
// never received.
quint64 frameTime(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (const std::optional<qint64> whole = jsonInteger(value))
        return *whole > 0 ? quint64(*whole) : 0;
    const double time = value.toDouble(-1);
    if (!value.isDouble() || !(time >= 0) || time >= 0x1p64)
        return 0;
    return quint64(time);
}

} // namespace

QByteArray ClientStatsReport::encode() const
{
    // JSON numbers are read back as doubles: a frame time beyond 2^63 is written as the largest
    // signed one, which still acknowledges every frame up to it.
    QJsonObject object {
        {"rtt", rtt},
        {"jitter", jitter},
        {"loss", loss},
        {"fps", fps},
        {"pts", qint64(std::min<quint64>(pts, std::numeric_limits<qint64>::max()))},
    };
    if (nhan)
        object.insert(QStringLiteral("nhan"), *nhan);
    if (mat)
        object.insert(QStringLiteral("mat"), *mat);
    if (giu != 0)
        object.insert(QStringLiteral("giu"), giu);
    if (dau != 0)
        object.insert(QStringLiteral("dau"), dau);
    if (hangdoi != 0)
        object.insert(QStringLiteral("hangdoi"), hangdoi);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<ClientStatsReport> ClientStatsReport::decode(QByteArrayView payload)
{
    const QJsonDocument document = QJsonDocument::fromJson(payload.toByteArray());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    ClientStatsReport report;
    report.rtt = number(object, "rtt");
    report.jitter = number(object, "jitter");
    report.loss = number(object, "loss");
    report.fps = number(object, "fps");
    report.pts = frameTime(object, "pts");
    report.nhan = count(object, "nhan");
    report.mat = count(object, "mat");
    report.giu = number(object, "giu");
    report.dau = number(object, "dau");
    report.hangdoi = count(object, "hangdoi").value_or(0);
    return report;
}

} // namespace ryn
