/*
 * Parses a browser's signal JSON into an offer, an ICE candidate or nothing, and builds the host's
 * answer, ice and failed signals as compact JSON objects. read requires a top-level object,
 * branches on the "kind" text and checks the fields that kind needs; the three writers share one
 * compact serialiser.
 */
#include "pairing/rtc_signal.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace ryn {

namespace {

// The m-line index of a candidate: 0 when absent or not an integer, nothing when it is an integer
// a 32-bit signed index cannot hold, or a negative one.
std::optional<quint32> mLineIndex(const QJsonValue& value)
{
    // A missing key reads as undefined and any non-number fails isDouble, so both fall through to
    // index 0.
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    // A fraction such as 1.5 differs from its floor and reads 0 rather than being refused.
    if (number != std::floor(number))
        return 0;
    // Refuses anything below 0 or above 2147483647, so the cast below cannot wrap: 2147483648 or
    // 1e30 give nothing and the candidate is dropped.
    if (number < 0 || number > double(std::numeric_limits<qint32>::max()))
        return std::nullopt;
    return quint32(number);
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

RtcSignal::Read RtcSignal::read(const QByteArray& signal)
{
    const QJsonDocument document = QJsonDocument::fromJson(signal);
    if (!document.isObject())
        return {};
    const QJsonObject object = document.object();
    const QJsonValue kind = object.value(u"kind");
    if (kind == QLatin1StringView("offer")) {
        const QJsonValue sdp = object.value(u"sdp");
        if (sdp.isString())
            return Offer{sdp.toString()};
    } else if (kind == QLatin1StringView("ice")) {
        const QJsonValue candidate = object.value(u"candidate");
        const auto index = mLineIndex(object.value(u"sdpMLineIndex"));
        if (candidate.isString() && index)
            return Ice{candidate.toString(), *index};
    }
    return {};
}

QByteArray RtcSignal::answer(const QString& sdp)
{
    return compact({{"kind", "answer"}, {"sdp", sdp}});
}

QByteArray RtcSignal::ice(const QString& candidate, quint32 sdpMLineIndex, const std::optional<QString>& sdpMid)
{
    QJsonObject object{{"kind", "ice"}, {"candidate", candidate}, {"sdpMLineIndex", qint64(sdpMLineIndex)}};
    if (sdpMid)
        object.insert(u"sdpMid", *sdpMid);
    return compact(object);
}

QByteArray RtcSignal::failed(const QString& reason)
{
    return compact({{"kind", "failed"}, {"reason", reason}});
}

} // namespace ryn
