#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtEndian>

#include <bit>
#include <cstdint>
#include <optional>

namespace ryn {

// Appends big-endian integers and floats to a byte string; every wire format of Ryn is big-endian.
class BigEndianWriter {
public:
    explicit BigEndianWriter(QByteArray& out) : out_(out) {}

    void u8(quint8 v) { out_.append(char(v)); }
    void u16(quint16 v) { put(qToBigEndian(v)); }
    void u32(quint32 v) { put(qToBigEndian(v)); }
    void u64(quint64 v) { put(qToBigEndian(v)); }
    void f32(float v) { u32(std::bit_cast<quint32>(v)); }
    void bytes(QByteArrayView v) { out_.append(v); }

private:
    template <typename T>
    void put(T raw) { out_.append(reinterpret_cast<const char*>(&raw), sizeof raw); }

    QByteArray& out_;
};

// Reads big-endian values from the front of a byte view. A read past the end yields nothing
// and consumes nothing, so a parser can test each field and give up on a short input.
class BigEndianReader {
public:
    explicit BigEndianReader(QByteArrayView in) : in_(in) {}

    std::optional<quint8> u8() { return take<quint8>(); }
    std::optional<quint16> u16() { return take<quint16>(); }
    std::optional<quint32> u32() { return take<quint32>(); }
    std::optional<quint64> u64() { return take<quint64>(); }
    std::optional<float> f32()
    {
        const auto raw = u32();
        return raw ? std::optional<float>(std::bit_cast<float>(*raw)) : std::nullopt;
    }
    std::optional<QByteArrayView> bytes(qsizetype count)
    {
        if (count < 0 || remaining() < count)
            return std::nullopt;
        const QByteArrayView result = in_.sliced(offset_, count);
        offset_ += count;
        return result;
    }

    qsizetype remaining() const { return in_.size() - offset_; }
    bool atEnd() const { return remaining() == 0; }
    QByteArrayView rest() const { return in_.sliced(offset_); }

private:
    template <typename T>
    std::optional<T> take()
    {
        if (remaining() < qsizetype(sizeof(T)))
            return std::nullopt;
        const T v = qFromBigEndian<T>(in_.data() + offset_);
        offset_ += sizeof(T);
        return v;
    }

    QByteArrayView in_;
    qsizetype offset_ = 0;
};

} // namespace ryn
