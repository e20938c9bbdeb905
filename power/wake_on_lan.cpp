/*
 * Finds the machine's IPv4 interfaces that can carry a Wake-on-LAN broadcast, picks the primary
 * one, tests whether an address is on one of their subnets, and builds and sends magic packets.
 * interfacesFrom joins two kinds of system entries by interface name: IPv4 entries give address,
 * broadcast and mask, and link entries give the hardware address, so an interface needs both to be
 * listed. send builds the packet once and gathers a set of targets from the limited broadcast, the
 * interfaces' broadcasts and the caller's extras. It hands each target to a Sender on ports 9 and
 * 7 and then logs the sorted targets. No state is kept between calls.
 */
#include "power/wake_on_lan.h"

#include "base/control_characters.h"
#include "base/file_descriptor.h"
#include "base/stream_log.h"

#include <QFile>
#include <QMap>
#include <QSet>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace ryn {

namespace {

QString ipv4Text(const sockaddr_storage& address)
{
    // Returns empty text both for a non-IPv4 address and for a failed conversion; callers treat
    // empty as no address.
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
    if (address.ss_family != AF_INET || !inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
        return {};
    return QString::fromLatin1(text);
}

std::optional<QByteArray> macBytes(QStringView mac)
{
    QByteArray bytes;
    // Splits on ':' and then on '-', dropping empty parts, so the two separators may be mixed and
    // doubled.
    for (const QStringView part : mac.tokenize(u':', Qt::SkipEmptyParts)) {
        for (const QStringView piece : part.tokenize(u'-', Qt::SkipEmptyParts)) {
            // Only the hexadecimal digits themselves: no sign, prefix or blanks that a number
            // parser would let through.
            const bool hexOnly = std::all_of(piece.begin(), piece.end(), [](QChar c) {
                // The < 128 test keeps std::isxdigit within its defined argument range.
                return c.unicode() < 128 && std::isxdigit(c.unicode());
            });
            bool ok = false;
            const uint value = piece.toUInt(&ok, 16);
            // A bad piece is skipped rather than treated as an error, and only the final count
            // decides: "a1:b2:zz:c3:d4:e5:f6" loses zz and still has 6 bytes, while "a1b2c3d4e5f6"
            // is a single piece above 255 and gives none.
            if (hexOnly && ok && value <= 255)
                bytes.append(char(value));
        }
    }
    if (bytes.size() != 6)
        return std::nullopt;
    return bytes;
}

} // namespace

std::optional<QString> WakeOnLAN::macText(QByteArrayView hardwareAddress)
{
    if (hardwareAddress.size() != 6)
        return std::nullopt;
    QStringList parts;
    for (const char byte : hardwareAddress)
        parts.append(QStringLiteral("%1").arg(uchar(byte), 2, 16, QLatin1Char('0')));
    return parts.join(QLatin1Char(':'));
}

QList<WakeOnLAN::Interface> WakeOnLAN::interfacesFrom(const QList<net::InterfaceEntry>& entries)
{
    QMap<QString, QList<Interface>> byName; // sorted by name, as the list must be
    QMap<QString, QString> macs;
    for (const net::InterfaceEntry& entry : entries) {
        // Every entry is checked here, link entries too, so the hardware address of a down,
        // loopback, side or tunnel interface is never collected.
        if (entry.family == AF_UNSPEC || !entry.isUp() || entry.isLoopback() || net::isSideInterface(entry.name)
            || net::isTunnelInterface(entry.name))
            continue;
        if (entry.family == AF_INET) {
            // An address without IFF_BROADCAST, as on a point-to-point link, is skipped.
            if (!(entry.flags & IFF_BROADCAST))
                continue;
            const QString ip = ipv4Text(entry.address);
            if (ip.isEmpty() || ip == QLatin1String("0.0.0.0"))
                continue;
            const auto* mask = reinterpret_cast<const sockaddr_in*>(&entry.netmask);
            // The mask is turned to host order so it can be applied directly to parseIPv4 values;
            // mac is filled in after the loop.
            byName[entry.name].append(Interface{
                entry.name, ip, entry.hasBroadcast ? ipv4Text(entry.broadcast) : QString(), QString(),
                entry.netmask.ss_family == AF_INET ? ntohl(mask->sin_addr.s_addr) : 0u});
        } else if (entry.family == AF_PACKET) {
            // A later link entry of the same name replaces an earlier one; a hardware address that
            // is not 6 bytes long is ignored.
            if (const auto text = macText(entry.hardwareAddress))
                macs[entry.name] = *text;
        }
    }
    QList<Interface> result;
    // Joining after the loop makes the order of link and IPv4 entries irrelevant; addresses whose
    // interface had no usable hardware address are dropped here.
    for (QList<Interface>& addresses : byName) {
        for (Interface& item : addresses) {
            item.mac = macs.value(item.name);
            if (!item.mac.isEmpty())
                result.append(item);
        }
    }
    return result;
}

QList<WakeOnLAN::Interface> WakeOnLAN::interfaces()
{
    return interfacesFrom(net::listInterfaces());
}

std::optional<WakeOnLAN::Interface> WakeOnLAN::primaryAmong(const QList<Interface>& list,
                                                             const QString& defaultRouteInterface)
{
    // The list keeps an interface's addresses in system order, so the match is the first address
    // of the route's interface.
    for (const Interface& item : list) {
        if (item.name == defaultRouteInterface)
            return item;
    }
    // With no match, an empty or unknown route interface falls back to the first listed.
    if (list.isEmpty())
        return std::nullopt;
    return list.first();
}

std::optional<WakeOnLAN::Interface> WakeOnLAN::primaryInterface()
{
    return primaryAmong(interfaces(), defaultRouteInterface());
}

QString WakeOnLAN::defaultRouteInterface()
{
    // The thread's own view, so that a thread moved into another network namespace sees that
    // namespace's routes.
    QFile routes(QStringLiteral("/proc/thread-self/net/route"));
    if (!routes.open(QIODevice::ReadOnly))
        return {};
    QString best;
    long bestMetric = -1;
    // Discards the header line before the loop.
    routes.readLine(); // column titles
    // readLine returns empty at the end of the file, which ends the loop.
    for (QByteArray line = routes.readLine(); !line.isEmpty(); line = routes.readLine()) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Iface Destination Gateway Flags RefCnt Use Metric Mask ...
        if (fields.size() < 8 || fields[1] != "00000000" || fields[7] != "00000000")
            continue;
        // Only rows whose destination and mask are both 00000000, the default routes, reach here;
        // the metric column is decimal.
        const long metric = fields[6].toLong();
        // The lowest metric wins and an equal one keeps the earlier row: eth0 at 100 and then
        // wlan0 at 600 gives eth0.
        if (bestMetric < 0 || metric < bestMetric) {
            best = QString::fromLatin1(fields[0]);
            bestMetric = metric;
        }
    }
    // Empty when the file cannot be read or holds no default route.
    return best;
}

std::optional<quint32> WakeOnLAN::parseIPv4(QStringView text)
{
    // Empty parts are skipped, so "10..1.0.1" and "10.1.0.1." both parse as 10.1.0.1.
    const QList<QStringView> parts = text.split(u'.', Qt::SkipEmptyParts);
    if (parts.size() != 4)
        return std::nullopt;
    quint32 value = 0;
    for (const QStringView part : parts) {
        bool ok = false;
        const uint octet = part.toUInt(&ok, 10);
        if (!ok || octet > 255)
            return std::nullopt;
        value = (value << 8) | octet;
    }
    return value;
}

bool WakeOnLAN::isOnSubnetOf(QStringView ip, const QList<Interface>& list)
{
    const auto address = parseIPv4(ip);
    if (!address)
        return false;
    for (const Interface& item : list) {
        const auto own = parseIPv4(item.ip);
        if (!own)
            continue;
        // An interface without a mask is compared as a /24.
        const quint32 mask = item.mask != 0 ? item.mask : 0xFFFFFF00u;
        if (((*own ^ *address) & mask) == 0)
            return true;
    }
    return false;
}

bool WakeOnLAN::isOnLocalSubnet(QStringView ip)
{
    return isOnSubnetOf(ip, interfaces());
}

std::optional<QByteArray> WakeOnLAN::magicPacket(QStringView mac)
{
    const auto bytes = macBytes(mac);
    if (!bytes)
        return std::nullopt;
    // 6 bytes of 0xFF and 16 copies of the address make 6 + 96 = 102 bytes, which is packetSize.
    return QByteArray(6, char(0xFF)) + bytes->repeated(16);
}

bool WakeOnLAN::sendDatagram(const QString& target, quint16 port, const QByteArray& packet)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // inet_pton reads only up to a NUL.
    if (hasControlCharacter(target) || inet_pton(AF_INET, target.toLatin1().constData(), &address.sin_addr) != 1)
        return false;
    const FileDescriptor socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket.isOpen())
        return false;
    const int on = 1;
    // Without SO_BROADCAST the kernel refuses a send to a broadcast address.
    if (::setsockopt(socket.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
        return false;
    // Any positive byte count is success; an error returns -1.
    return ::sendto(socket.get(), packet.constData(), size_t(packet.size()), 0, reinterpret_cast<sockaddr*>(&address),
                    sizeof address) > 0;
}

int WakeOnLAN::send(QStringView mac, const QStringList& extra)
{
    // Uses the interfaces as read at this call and the real socket sender.
    return send(mac, extra, interfaces(), &WakeOnLAN::sendDatagram);
}

int WakeOnLAN::send(QStringView mac, const QStringList& extra, const QList<Interface>& list, const Sender& sender)
{
    const auto packet = magicPacket(mac);
    // A MAC that does not give 6 bytes sends nothing and logs nothing.
    if (!packet)
        return 0;
    // The set drops duplicates, so an extra equal to an interface's broadcast is sent to once; the
    // set's order is unspecified.
    QSet<QString> targets(extra.begin(), extra.end());
    targets.insert(QStringLiteral("255.255.255.255"));
    for (const Interface& item : list) {
        if (!item.broadcast.isEmpty())
            targets.insert(item.broadcast);
    }
    int count = 0;
    for (const QString& target : targets) {
        // count includes only the datagrams the sender accepted: 4 targets give 8 calls, and a
        // count of 6 if one target fails on both ports.
        for (const quint16 port : {quint16(9), quint16(7)})
            count += sender(target, port, *packet) ? 1 : 0;
    }
    QStringList listed(targets.begin(), targets.end());
    // Sorting makes the log line independent of the set's order; quotedForLog quotes each target.
    listed.sort();
    std::transform(listed.begin(), listed.end(), listed.begin(), quotedForLog);
    // The address is read back from the packet, so the log shows the normal lower-case form
    // whatever spelling came in; macText cannot fail on those 6 bytes.
    streamLog(QStringLiteral("gửi magic packet tới %1: %2 gói qua [%3]")
                  .arg(*macText(packet->mid(6, 6)))
                  .arg(count)
                  .arg(listed.join(QStringLiteral(", "))));
    return count;
}

} // namespace ryn
