#pragma once

// The client's half of a STUN Binding exchange (RFC 5389), for tests of the probe port.

#include "base/big_endian.h"
#include "tools/pairing-server/stun_binding.h"

#include <QHostAddress>
#include <QString>

#include <optional>

namespace ryn::test {

namespace Stun = pairing_server::StunBinding;

// A Binding request without attributes.
inline QByteArray stunRequest(QByteArrayView transaction)
{
    return Stun::header(Stun::bindingRequest, 0, transaction);
}

// The XOR-MAPPED-ADDRESS of a Binding success response to `transaction` that ends in a valid
// FINGERPRINT, as "address:port" ("[address]:port" for IPv6); nothing for anything else.
inline std::optional<QString> stunMappedAddress(QByteArrayView response, QByteArrayView transaction)
{
    constexpr qsizetype fingerprintSize = 8;
    if (response.size() < Stun::headerSize + fingerprintSize
        || response.first(Stun::headerSize)
               != Stun::header(Stun::bindingSuccess, response.size() - Stun::headerSize,
                                      transaction))
        return std::nullopt;
    const qsizetype fingerprintAt = response.size() - fingerprintSize;
    BigEndianReader tail(response.sliced(fingerprintAt));
    if (tail.u16() != Stun::fingerprint || tail.u16() != 4
        || tail.u32() != Stun::fingerprintOf(response.first(fingerprintAt)))
        return std::nullopt;
    const QByteArray mask = Stun::addressMask(transaction);
    BigEndianReader attributes(response.sliced(Stun::headerSize, fingerprintAt - Stun::headerSize));
    while (!attributes.atEnd()) {
        const auto type = attributes.u16();
        const auto length = attributes.u16();
        const auto value = length ? attributes.bytes((*length + 3) / 4 * 4) : std::nullopt;
        if (!type || !value)
            return std::nullopt;
        if (*type != Stun::xorMappedAddress)
            continue;
        BigEndianReader field(*value);
        field.u8();
        const auto family = field.u8();
        const auto port = field.u16();
        const qsizetype size = family == 0x01 ? 4 : 16;
        const auto address = field.bytes(size);
        if (!port || !address)
            return std::nullopt;
        QByteArray plain(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            plain[i] = char((*address)[i] ^ mask[i]);
        const quint16 realPort = *port ^ quint16(Stun::magicCookie >> 16);
        if (size == 4)
            return QStringLiteral("%1:%2").arg(QHostAddress(qFromBigEndian<quint32>(plain.constData())).toString()).arg(realPort);
        return QStringLiteral("[%1]:%2")
            .arg(QHostAddress(reinterpret_cast<const quint8*>(plain.constData())).toString())
            .arg(realPort);
    }
    return std::nullopt;
}

// A Binding request of RFC 3489, without the magic cookie: its transaction ID is 16 bytes.
inline QByteArray classicStunRequest(QByteArrayView transaction)
{
    QByteArray request;
    BigEndianWriter writer(request);
    writer.u16(Stun::bindingRequest);
    writer.u16(0);
    writer.bytes(transaction.first(16));
    return request;
}

// The plain MAPPED-ADDRESS of an RFC 3489 success response to `transaction`, the response's only
// attribute, as "address:port" (IPv4); nothing for anything else.
inline std::optional<QString> classicMappedAddress(QByteArrayView response, QByteArrayView transaction)
{
    BigEndianReader reader(response);
    const auto type = reader.u16();
    const auto length = reader.u16();
    const auto echoed = reader.bytes(16);
    const auto attribute = reader.u16();
    const auto size = reader.u16();
    reader.u8();
    const auto family = reader.u8();
    const auto port = reader.u16();
    const auto address = reader.u32();
    if (type != Stun::bindingSuccess || length != 12 || !echoed || echoed->toByteArray() != transaction.first(16).toByteArray() || attribute != 0x0001
        || size != 8 || family != 0x01 || !port || !address || !reader.atEnd())
        return std::nullopt;
    return QStringLiteral("%1:%2").arg(QHostAddress(*address).toString()).arg(*port);
}

} // namespace ryn::test
