/*
 * Parses candidate lines and sends low-reach empty UDP datagrams from the ICE agent's socket.
 * readCandidate splits a line on spaces and picks fields by position. openRouterToward turns the
 * target text into a socket address, then scans /proc/self/fd for descriptors bound as datagram
 * sockets of the same family to the wanted port. It sends from each such socket through sendmsg,
 * with the hop limit carried as ancillary data.
 */
#include "platform/rtc/router_opening.h"

#include <QDir>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace ryn::rtc {

namespace {

quint16 boundPort(int fd, int family)
{
    int type = 0;
    socklen_t typeSize = sizeof type;
    sockaddr_storage bound{};
    socklen_t boundSize = sizeof bound;
    // A descriptor that is not a datagram socket of the target's family, or that fails either
    // query, gives port 0.
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeSize) != 0 || type != SOCK_DGRAM
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundSize) != 0 || bound.ss_family != family)
        return 0;
    return ntohs(family == AF_INET ? reinterpret_cast<const sockaddr_in&>(bound).sin_port
                                   : reinterpret_cast<const sockaddr_in6&>(bound).sin6_port);
}

void sendEmpty(int fd, const sockaddr_storage& to, socklen_t toSize, int hops)
{
    // The TTL or hop limit travels as a per-message control header, so the socket's own setting is
    // left unchanged.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_name = const_cast<sockaddr_storage*>(&to);
    message.msg_namelen = toSize;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    const bool v4 = to.ss_family == AF_INET;
    header->cmsg_level = v4 ? IPPROTO_IP : IPPROTO_IPV6;
    header->cmsg_type = v4 ? IP_TTL : IPV6_HOPLIMIT;
    header->cmsg_len = CMSG_LEN(sizeof hops);
    std::memcpy(CMSG_DATA(header), &hops, sizeof hops);
    ::sendmsg(fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
}

} // namespace

std::optional<CandidateAddress> readCandidate(const QString& line)
{
    const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
    bool portRead = false;
    if (fields.size() < 8 || fields.at(6) != u"typ")
        return std::nullopt;
    const uint port = fields.at(5).toUInt(&portRead);
    if (!portRead || port == 0 || port > 65535)
        return std::nullopt;
    CandidateAddress read{fields.at(2).toLower(), fields.at(4), quint16(port), fields.at(7)};
    // rport is looked for only after the type field; a missing or unreadable value leaves basePort
    // at 0.
    const qsizetype rport = fields.indexOf(QStringLiteral("rport"), 8);
    bool basePortRead = false;
    const uint basePort = rport > 0 && rport + 1 < fields.size() ? fields.at(rport + 1).toUInt(&basePortRead) : 0;
    if (basePortRead && basePort <= 65535)
        read.basePort = quint16(basePort);
    return read;
}

void openRouterToward(quint16 localPort, const CandidateAddress& to, int hops)
{
    const QByteArray text = to.address.toLatin1();
    sockaddr_storage target{};
    socklen_t targetSize = 0;
    auto& v4 = reinterpret_cast<sockaddr_in&>(target);
    auto& v6 = reinterpret_cast<sockaddr_in6&>(target);
    // Only numeric IPv4 or IPv6 text is accepted; a host name sends nothing.
    if (::inet_pton(AF_INET, text.constData(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(to.port);
        targetSize = sizeof v4;
    } else if (::inet_pton(AF_INET6, text.constData(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(to.port);
        targetSize = sizeof v6;
    } else {
        return;
    }
    const QStringList descriptors = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString& name : descriptors) {
        bool isNumber = false;
        const int fd = name.toInt(&isNumber);
        if (isNumber && boundPort(fd, target.ss_family) == localPort)
            sendEmpty(fd, target, targetSize, hops);
    }
}

} // namespace ryn::rtc
