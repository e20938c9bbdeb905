#include "tools/pairing-server/stun_binding.h"

#include "base/big_endian.h"
#include "protocol/udp/socket_address.h"

#include <zlib.h>

namespace ryn::pairing_server::StunBinding {

namespace {

constexpr quint32 fingerprintXor = 0x5354554E;
constexpr qsizetype fingerprintSize = 8;

// A request as RFC 5389 frames it: the top two bits clear, the length that of the attributes that
// follow, a multiple of four, and the magic cookie.
bool isBindingRequest(QByteArrayView message)
{
    BigEndianReader reader(message);
    const auto type = reader.u16();
    const auto length = reader.u16();
    const auto cookie = reader.u32();
    return type && length && cookie && *type == bindingRequest && *length == message.size() - headerSize
        && *length % 4 == 0 && *cookie == magicCookie;
}

} // namespace

QByteArray header(quint16 type, qsizetype length, QByteArrayView transaction)
{
    QByteArray out;
    BigEndianWriter writer(out);
    writer.u16(type);
    writer.u16(quint16(length));
    writer.u32(magicCookie);
    writer.bytes(transaction.first(transactionSize));
    return out;
}

quint32 fingerprintOf(QByteArrayView message)
{
    return quint32(crc32(0, reinterpret_cast<const Bytef*>(message.data()), uInt(message.size()))) ^ fingerprintXor;
}

QByteArray addressMask(QByteArrayView transaction)
{
    QByteArray mask;
    BigEndianWriter(mask).u32(magicCookie);
    return mask + transaction.toByteArray();
}

std::optional<QByteArray> answer(QByteArrayView request, const sockaddr_storage& sender)
{
    if (!isBindingRequest(request))
        return std::nullopt;
    const auto seen = P2P::endpointBytes(sender);
    if (!seen)
        return std::nullopt;
    const QByteArrayView transaction = request.sliced(8, transactionSize);
    const QByteArray mask = addressMask(transaction);

    QByteArray attributes;
    BigEndianWriter writer(attributes);
    writer.u16(xorMappedAddress);
    writer.u16(quint16(4 + seen->address.size()));
    writer.u8(0);
    writer.u8(seen->address.size() == 4 ? 0x01 : 0x02);
    writer.u16(seen->port ^ quint16(magicCookie >> 16));
    for (qsizetype i = 0; i < seen->address.size(); ++i)
        writer.u8(quint8(seen->address[i] ^ mask[i]));

    // The length counts the fingerprint, which covers everything before it.
    QByteArray response = header(bindingSuccess, attributes.size() + fingerprintSize, transaction) + attributes;
    const quint32 check = fingerprintOf(response);
    BigEndianWriter tail(response);
    tail.u16(fingerprint);
    tail.u16(4);
    tail.u32(check);
    return response;
}

} // namespace ryn::pairing_server::StunBinding
