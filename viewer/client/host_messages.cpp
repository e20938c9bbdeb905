#include "viewer/client/host_messages.h"

#include "base/big_endian.h"
#include "base/utf8.h"
#include "base/whole_part.h"
#include "platform/crypto/base64.h"
#include "protocol/session/wire_packing.h"
#include "protocol/store/icon_cache.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace ryn {

namespace {

// Far longer than any ping waits for its answer.
constexpr quint64 oldestEcho = 60'000'000'000ULL;

// A whole number, or nothing for anything else (absent, text, a fraction).
std::optional<qint64> wholeNumber(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble() || !std::isfinite(value.toDouble()) || std::trunc(value.toDouble()) != value.toDouble())
        return std::nullopt;
    return wholePart(value.toDouble());
}

QString text(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toString();
}

// Packed payloads are unpacked; anything else is taken as it is.
QByteArray unpackedOrBare(QByteArrayView payload)
{
    return unpackFromWire(payload).value_or(payload.toByteArray());
}

void resolveIcon(AppRoster::Entry& entry, IconCache& icons)
{
    if (!entry.iconHash)
        return;
    const std::optional<QByteArray> png = entry.icon ? crypto::decodeBase64(entry.icon->toLatin1()) : std::nullopt;
    if (png && !png->isEmpty()) {
        if (AppRoster::iconHash(*entry.icon) == *entry.iconHash)
            icons.put(*entry.iconHash, *png);
        return;
    }
    if (const auto cached = icons.get(*entry.iconHash))
        entry.icon = QString::fromLatin1(cached->toBase64());
}

} // namespace

std::optional<HostMessages::Hello> HostMessages::readHello(QByteArrayView payload)
{
    const QJsonDocument document = QJsonDocument::fromJson(payload.toByteArray());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const auto w = wholeNumber(object, "w");
    const auto h = wholeNumber(object, "h");
    if (!w || !h || *w < 1 || *h < 1)
        return std::nullopt;
    Hello hello;
    hello.size = QSizeF(double(*w), double(*h));
    hello.displays = std::max<qint64>(1, wholeNumber(object, "displays").value_or(1));
    hello.current = wholeNumber(object, "current").value_or(0);
    hello.app = text(object, "app");
    hello.mac = text(object, "mac");
    hello.lan = text(object, "lan");
    hello.wakeEvery = wholeNumber(object, "wakeEvery").value_or(0);
    if (const auto fps = wholeNumber(object, "fps"); fps && *fps > 0)
        hello.fps = fps;
    return hello;
}

std::optional<double> HostMessages::roundTripMs(QByteArrayView pong, quint64 nowNanoseconds)
{
    quint64 sent = 0;
    for (char byte : pong.first(std::min<qsizetype>(pong.size(), 8)))
        sent = (sent << 8) | quint8(byte);
    if (sent > nowNanoseconds || nowNanoseconds - sent > oldestEcho)
        return std::nullopt;
    return double(nowNanoseconds - sent) / 1e6;
}

UserText HostMessages::kickedText(QByteArrayView reason)
{
    const QString code = decodeUtf8(reason).value_or(QString());
    if (code == u"khach-khac-vao")
        return UserText(QStringLiteral("screen.kicked.replaced"));
    if (code == u"may-dang-ban")
        return UserText(QStringLiteral("screen.kicked.busy"));
    if (code == u"chu-may-ngat")
        return UserText(QStringLiteral("screen.kicked.byOwner"));
    return UserText(QStringLiteral("screen.kicked.other"));
}

std::optional<QString> HostMessages::clipboardText(QByteArrayView payload)
{
    const auto decoded = decodeUtf8(unpackedOrBare(payload));
    if (!decoded || decoded->isEmpty())
        return std::nullopt;
    return decoded;
}

std::optional<AppRoster::Roster> HostMessages::readAppList(QByteArrayView payload, IconCache& icons)
{
    auto roster = AppRoster::decodeRoster(unpackedOrBare(payload));
    if (!roster)
        return std::nullopt;
    for (auto* entries : {&roster->running, &roster->installed}) {
        for (AppRoster::Entry& entry : *entries)
            resolveIcon(entry, icons);
    }
    return roster;
}

} // namespace ryn
