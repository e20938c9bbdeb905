#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

#include <sys/socket.h>

// The STUN Binding exchange of RFC 5389 that WebRTC's "stun:" servers answer: a request is
// answered with the address and port it came from in a XOR-MAPPED-ADDRESS, then a FINGERPRINT; a
// request of RFC 3489, without the magic cookie (libnice's, the host's WebRTC link), as that RFC
// has it answered, in a plain MAPPED-ADDRESS.
namespace ryn::pairing_server::StunBinding {

inline constexpr quint32 magicCookie = 0x2112A442;
inline constexpr qsizetype headerSize = 20;
inline constexpr qsizetype transactionSize = 12;
inline constexpr quint16 bindingRequest = 0x0001;
inline constexpr quint16 bindingSuccess = 0x0101;
inline constexpr quint16 xorMappedAddress = 0x0020;
inline constexpr quint16 fingerprint = 0x8028;

// The success response to a Binding request of either form from `sender`; nothing for any other
// datagram.
std::optional<QByteArray> answer(QByteArrayView request, const sockaddr_storage& sender);

// A message's header: its type, the length of its attributes, the cookie and the transaction ID.
QByteArray header(quint16 type, qsizetype length, QByteArrayView transaction);
// The value of a FINGERPRINT over everything before it.
quint32 fingerprintOf(QByteArrayView message);
// What an address is XORed with: the cookie, then the transaction ID.
QByteArray addressMask(QByteArrayView transaction);

} // namespace ryn::pairing_server::StunBinding
