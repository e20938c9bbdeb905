/*
 * Reads a viewer's clientStats JSON payload into a ClientStatsReport and judges how far its loss
 * can be trusted. parseClientStats returns a Failure with a default report for unparsable or
 * non-object JSON. Otherwise each key passes through number, integer or frameTime, each of which
 * turns a missing or ill-typed value into 0. windowLoss then weighs the parsed nhan and mat counts
 * against the reported loss.
 */
#include "host/server/adaptation/client_stats_report.h"

#include "base/json_number.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtNumeric>

namespace ryn {

namespace {

double number(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // Only a JSON number is read; a string, bool, null or missing key gives 0.
    return value.isDouble() ? value.toDouble() : 0;
}

qint64 integer(const QJsonObject& object, const char* key)
{
    // Whatever jsonInteger cannot give as a whole number reads as 0.
    return jsonInteger(object.value(QLatin1String(key))).value_or(0);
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
    // !(time >= 0) also rejects NaN. Values of 2^64 and above cannot convert to quint64, so they
    // read as 0 too.
    if (!value.isDouble() || !(time >= 0) || time >= 0x1p64)
        return 0;
    return quint64(time);
}

} // namespace

ClientStatsReport::WindowLoss ClientStatsReport::windowLoss() const
{
    qint64 total = 0;
    // When nhan + mat overflows, the report's own loss is kept as it came.
    if (qAddOverflow(nhan, mat, &total))
        return {loss, {}};
    // A total under 1, or of 10 frames or more, keeps the reported loss. For example, nhan 8 and
    // mat 1 give a total of 9, so the loss reads as 0.
    if (total < 1 || total > 9)
        return {loss, {}};
    // A small window with nothing lost gives 0 with no note.
    if (mat <= 0)
        return {0, {}};
    return {0, QStringLiteral("bỏ qua tỉ lệ mất khung: cửa sổ chỉ có %1 khung (%2 mất) — quá ít để nói lên điều gì")
                   .arg(total)
                   .arg(mat)};
}

ParsedClientStats parseClientStats(QByteArrayView payload)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError)
        return {ClientStatsReport::Failure::notJson, {}};
    if (!document.isObject())
        return {ClientStatsReport::Failure::notObject, {}};
    const QJsonObject object = document.object();
    ClientStatsReport report;
    report.rtt = number(object, "rtt");
    report.jitter = number(object, "jitter");
    report.loss = number(object, "loss");
    report.fps = number(object, "fps");
    report.pts = frameTime(object, "pts");
    report.nhan = integer(object, "nhan");
    report.mat = integer(object, "mat");
    report.giu = number(object, "giu");
    report.dau = number(object, "dau");
    report.hangdoi = integer(object, "hangdoi");
    return {std::nullopt, report};
}

} // namespace ryn
