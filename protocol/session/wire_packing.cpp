#include "protocol/session/wire_packing.h"

#include "platform/compression/raw_deflate.h"

namespace ryn {

namespace {

QByteArray flagged(char flag, QByteArrayView body)
{
    QByteArray out;
    out.reserve(body.size() + 1);
    out.append(flag);
    out.append(body);
    return out;
}

} // namespace

QByteArray packForWire(QByteArrayView data)
{
    if (data.size() >= WirePacking::compressionThreshold) {
        // The encoder needs room beyond its final size: given only as much as a shorter form takes,
        // it reports a stream that fills that room exactly as not finished.
        const auto compressed = compression::deflateRaw(data, WirePacking::compressionLevel,
                                                        WirePacking::compressionRoom(data.size()));
        if (compressed && compressed->size() < data.size())
            return flagged(WirePacking::deflatedFlag, *compressed);
    }
    return flagged(WirePacking::plainFlag, data);
}

std::optional<QByteArray> unpackFromWire(QByteArrayView packed, qsizetype cap)
{
    if (packed.isEmpty())
        return std::nullopt;
    const QByteArrayView body = packed.sliced(1);
    switch (packed.front()) {
    case WirePacking::plainFlag:
        return body.toByteArray();
    case WirePacking::deflatedFlag: {
        if (body.isEmpty())
            return QByteArray();
        auto data = compression::inflateRaw(body, std::min(cap, WirePacking::maxUnpacked));
        if (!data || data->isEmpty())
            return std::nullopt;
        return data;
    }
    default:
        return std::nullopt;
    }
}

} // namespace ryn
