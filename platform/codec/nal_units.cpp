#include "platform/codec/nal_units.h"

#include "base/big_endian.h"
#include "platform/codec/compression_types.h"

namespace ryn {

namespace {

// H.264: SPS 7, PPS 8. HEVC: VPS 32, SPS 33, PPS 34.
bool isParameterSetType(int type, quint32 codec)
{
    return codec == VideoCodec::hevc ? type >= 32 && type <= 34 : type == 7 || type == 8;
}

} // namespace

void NalUnits::forEachLengthPrefixed(QByteArrayView data, const std::function<void(QByteArrayView)>& visit)
{
    BigEndianReader reader(data);
    while (const auto length = reader.u32()) {
        if (*length == 0)
            return;
        const auto nal = reader.bytes(qsizetype(*length));
        if (!nal)
            return;
        visit(*nal);
    }
}

QByteArray NalUnits::toStartCodes(QByteArrayView lengthPrefixed)
{
    QByteArray out;
    out.reserve(lengthPrefixed.size() + 64);
    forEachLengthPrefixed(lengthPrefixed, [&out](QByteArrayView nal) {
        out.append(startCode, sizeof startCode);
        out.append(nal);
    });
    return out;
}

int NalUnits::type(QByteArrayView nal, quint32 codec)
{
    if (nal.isEmpty())
        return -1;
    const auto first = quint8(nal[0]);
    return codec == VideoCodec::hevc ? (first >> 1) & 0x3f : first & 0x1f;
}

bool NalUnits::isParameterSet(QByteArrayView nal, quint32 codec)
{
    return isParameterSetType(type(nal, codec), codec);
}

QList<QByteArray> NalUnits::parameterSets(QByteArrayView lengthPrefixed, quint32 codec)
{
    QList<QByteArray> sets;
    forEachLengthPrefixed(lengthPrefixed, [&](QByteArrayView nal) {
        if (isParameterSet(nal, codec))
            sets.append(nal.toByteArray());
    });
    return sets;
}

} // namespace ryn
