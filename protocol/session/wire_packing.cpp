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
        // Only a form shorter than the data is used, so the encoder gets no more room than that:
        // data that does not shrink stops it early instead of filling a larger buffer.
        const auto compressed = compression::deflateRaw(data, WirePacking::compressionLevel, data.size() - 1);
        if (compressed)
            return flagged(WirePacking::deflatedFlag, *compressed);
    }
    return flagged(WirePacking::plainFlag, data);
}

std::optional<QByteArray> unpackFromWire(QByteArrayView packed)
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
        auto data = compression::inflateRaw(body, WirePacking::maxUnpacked);
        if (!data || data->isEmpty())
            return std::nullopt;
        return data;
    }
    default:
        return std::nullopt;
    }
}

} // namespace ryn
