#include "tools/pairing-server/stun_binding.h"

#include "base/big_endian.h"
#include "protocol/udp/socket_address.h"

#include <zlib.h>

namespace ryn::pairing_server::StunBinding {

namespace {

constexpr quint32 fingerprintXor = 0x5354554E;
constexpr qsizetype fingerprintSize = 8;
constexpr quint16 mappedAddress = 0x0001;

enum class Form { none, rfc5389, classic };

// A request as RFC 5389 frames it (the top two bits clear, the length that of the attributes that
// follow, a multiple of four) with the magic cookie, or as RFC 3489 did, without it: libnice asks a
// STUN server for its address that way.
Form requestForm(QByteArrayView message)
{
    BigEndianReader reader(message);
    const auto type = reader.u16();
    const auto length = reader.u16();
    const auto cookie = reader.u32();
    if (!type || !length || !cookie || *type != bindingRequest || *length != message.size() - headerSize
        || *length % 4 != 0)
        return Form::none;
    return *cookie == magicCookie ? Form::rfc5389 : Form::classic;
}

// The address attribute: family, port and address, each XORed with the mask's bytes (port with its
// first two); a mask of zeros leaves them plain.
QByteArray addressAttribute(quint16 type, const P2P::EndpointBytes& seen, QByteArrayView mask)
{
    QByteArray attribute;
    BigEndianWriter writer(attribute);
    writer.u16(type);
    writer.u16(quint16(4 + seen.address.size()));
    writer.u8(0);
    writer.u8(seen.address.size() == 4 ? 0x01 : 0x02);
    writer.u16(quint16(seen.port ^ ((quint8(mask[0]) << 8) | quint8(mask[1]))));
    for (qsizetype i = 0; i < seen.address.size(); ++i)
        writer.u8(quint8(seen.address[i] ^ mask[i]));
    return attribute;
}

// RFC 5389's section 12: a client of RFC 3489 gets its transaction ID back whole and its address
// plain in a MAPPED-ADDRESS, without a FINGERPRINT.
QByteArray classicAnswer(QByteArrayView request, const P2P::EndpointBytes& seen)
{
    const QByteArray attribute = addressAttribute(mappedAddress, seen, QByteArray(16, '\0'));
    QByteArray response;
    BigEndianWriter writer(response);
    writer.u16(bindingSuccess);
    writer.u16(quint16(attribute.size()));
    writer.bytes(request.sliced(4, 4 + transactionSize));
    return response + attribute;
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
    const Form form = requestForm(request);
    const auto seen = P2P::endpointBytes(sender);
    if (form == Form::none || !seen)
        return std::nullopt;
    if (form == Form::classic)
        return classicAnswer(request, *seen);
    const QByteArrayView transaction = request.sliced(8, transactionSize);
    const QByteArray attributes = addressAttribute(xorMappedAddress, *seen, addressMask(transaction));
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
