/*
 * Converts H.264 and HEVC units between the length-prefixed layout and the start-code layout, and
 * picks out parameter sets by unit type. The converters are built on the two visitor walks, which
 * hand each unit over as a view into the input; bytes are copied only when appended to the output.
 */
#include "platform/codec/nal_units.h"

#include "base/big_endian.h"
#include "platform/codec/compression_types.h"

#include <cstring>

namespace ryn {

namespace {

// H.264: SPS 7, PPS 8. HEVC: VPS 32, SPS 33, PPS 34.
bool isParameterSetType(int type, quint32 codec)
{
    return codec == VideoCodec::hevc ? type >= 32 && type <= 34 : type == 7 || type == 8;
}

// Where the next 00 00 00 01 begins at or after `from`; -1 when there is none.
qsizetype findStartCode(QByteArrayView data, qsizetype from)
{
    const char* bytes = data.data();
    // Starting three bytes past `from` lets a code that begins exactly at `from` match, and keeps
    // the three look-backs inside the data.
    for (qsizetype at = from + 3; at < data.size();) {
        const auto* one = static_cast<const char*>(std::memchr(bytes + at, 1, size_t(data.size() - at)));
        if (!one)
            return -1;
        at = one - bytes;
        // Only the byte 1 is searched for; the three bytes before it decide, so 00 00 01 after a
        // non-zero byte is passed over.
        if (bytes[at - 1] == 0 && bytes[at - 2] == 0 && bytes[at - 3] == 0)
            return at - 3;
        ++at;
    }
    return -1;
}

} // namespace

void NalUnits::forEachLengthPrefixed(QByteArrayView data, const std::function<void(QByteArrayView)>& visit)
{
    BigEndianReader reader(data);
    // A length field cut short also ends the walk, because the reader then yields nothing.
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
    // The output is never longer than the input, since each 4-byte length is traded for a 4-byte
    // code.
    out.reserve(lengthPrefixed.size() + 64);
    forEachLengthPrefixed(lengthPrefixed, [&out](QByteArrayView nal) {
        out.append(startCode, sizeof startCode);
        out.append(nal);
    });
    return out;
}

QByteArray NalUnits::withStartCodes(const QList<QByteArray>& units)
{
    QByteArray out;
    for (const QByteArray& unit : units)
        out.append(startCode, sizeof startCode).append(unit);
    return out;
}

void NalUnits::forEachStartCoded(QByteArrayView data, const std::function<void(QByteArrayView)>& visit)
{
    constexpr qsizetype codeSize = sizeof startCode;
    for (qsizetype at = findStartCode(data, 0); at >= 0;) {
        const qsizetype begin = at + codeSize;
        // Searching from `begin` finds a code right after this one, which gives an empty unit.
        // Zeros before the next code stay with this unit, because only the three zeros before its
        // 1 belong to the code.
        const qsizetype next = findStartCode(data, begin);
        const qsizetype end = next >= 0 ? next : data.size();
        // Without a next code, an empty remainder is no unit, so a code at the very end yields
        // nothing.
        if (next >= 0 || begin < end)
            visit(data.sliced(begin, end - begin));
        at = next;
    }
}

QByteArray NalUnits::toLengthPrefixed(QByteArrayView startCoded)
{
    QByteArray out;
    out.reserve(startCoded.size() + 16);
    BigEndianWriter writer(out);
    forEachStartCoded(startCoded, [&writer](QByteArrayView nal) {
        if (nal.isEmpty())
            return;
        writer.u32(quint32(nal.size()));
        writer.bytes(nal);
    });
    return out;
}

int NalUnits::type(QByteArrayView nal, quint32 codec)
{
    if (nal.isEmpty())
        return -1;
    const auto first = quint8(nal[0]);
    // For example, 0x67 gives 7 (H.264 SPS) and 0x42 gives 33 (HEVC SPS); an empty unit's -1 fails
    // both ranges.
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
