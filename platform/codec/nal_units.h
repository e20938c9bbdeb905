#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <functional>

namespace ryn {

// NAL units as the encoders write them (each behind a 4-byte big-endian length) and as viewers
// read them (each behind the start code 00 00 00 01).
struct NalUnits {
    static constexpr char startCode[4] = {0, 0, 0, 1};

    // Calls `visit` with each NAL unit in order; stops at a zero length or one running past the end.
    static void forEachLengthPrefixed(QByteArrayView data, const std::function<void(QByteArrayView)>& visit);

    // The same units, each behind a start code instead of its length; a malformed tail is cut off.
    static QByteArray toStartCodes(QByteArrayView lengthPrefixed);
    // Bare units (parameter sets), each behind a start code.
    static QByteArray withStartCodes(const QList<QByteArray>& units);

    // Calls `visit` with each unit behind a 4-byte start code, in order (the 3-byte start code
    // 00 00 01 is not one). Bytes before the first start code are skipped; two start codes in a
    // row enclose an empty unit; a start code at the very end begins none.
    static void forEachStartCoded(QByteArrayView data, const std::function<void(QByteArrayView)>& visit);

    // The units found by `forEachStartCoded`, each behind its length instead; empty units, which
    // decoders refuse, are left out. Empty when no start code is found.
    static QByteArray toLengthPrefixed(QByteArrayView startCoded);

    // The unit's type: the low 5 bits of its first byte for H.264, bits 1..6 for HEVC; -1 when empty.
    static int type(QByteArrayView nal, quint32 codec);
    static bool isParameterSet(QByteArrayView nal, quint32 codec);

    // The parameter sets among length-prefixed units, bare, in order.
    static QList<QByteArray> parameterSets(QByteArrayView lengthPrefixed, quint32 codec);
};

} // namespace ryn
