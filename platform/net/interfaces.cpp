/*
 * Copies the system's interface list into owned InterfaceEntry values, one per getifaddrs item. It
 * also answers questions by interface name: whether a scope names a real interface, and whether a
 * prefix marks a side or tunnel interface. listInterfaces frees the system list before returning,
 * so no entry refers to it afterwards.
 */
#include "platform/net/interfaces.h"

#include "base/digits.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

namespace ryn::net {

namespace {

// Names are compared case-sensitively: "Bridge0" is not a sharing bridge.
constexpr QStringView sidePrefixes[] = {
    u"awdl", u"llw", u"ap", u"bridge", u"vmnet", u"anpi", u"gif", u"stf", u"XHC",
    u"docker", u"veth", u"br-", u"virbr", u"tap",
};
constexpr QStringView tunnelPrefixes[] = {u"utun", u"ipsec"};

// N is deduced from the array, so each prefix list is scanned whole without a separate count.
template <std::size_t N>
bool startsWithAny(QStringView name, const QStringView (&prefixes)[N])
{
    return std::any_of(std::begin(prefixes), std::end(prefixes),
                       [&](QStringView prefix) { return name.startsWith(prefix); });
}

// A null source leaves the destination as it was, zero-filled in a new InterfaceEntry. The number
// of bytes copied follows the source's own family: a sockaddr_in6 for AF_INET6, a sockaddr_in
// otherwise.
void copyAddress(const sockaddr* from, sockaddr_storage& to)
{
    if (from == nullptr)
        return;
    const size_t size = from->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    std::memcpy(&to, from, size);
}

InterfaceEntry entryOf(const ifaddrs& item)
{
    InterfaceEntry entry;
    entry.name = QString::fromLocal8Bit(item.ifa_name);
    entry.flags = item.ifa_flags;
    // An item without an address keeps family AF_UNSPEC and zeroed addresses.
    if (item.ifa_addr == nullptr)
        return entry;
    entry.family = item.ifa_addr->sa_family;
    if (entry.family == AF_INET || entry.family == AF_INET6) {
        copyAddress(item.ifa_addr, entry.address);
        copyAddress(item.ifa_netmask, entry.netmask);
        // Only IPv4 entries get a broadcast address, and the flag alone is not enough, since the
        // address pointer may still be null.
        entry.hasBroadcast = entry.family == AF_INET && (item.ifa_flags & IFF_BROADCAST) && item.ifa_broadaddr;
        if (entry.hasBroadcast)
            copyAddress(item.ifa_broadaddr, entry.broadcast);
    } else if (entry.family == AF_PACKET) {
        const auto* link = reinterpret_cast<const sockaddr_ll*>(item.ifa_addr);
        // sll_halen is clamped to the size of sll_addr, so the copy never reads past that array.
        const int length = std::min<int>(link->sll_halen, sizeof link->sll_addr);
        entry.hardwareAddress = QByteArray(reinterpret_cast<const char*>(link->sll_addr), length);
    }
    return entry;
}

} // namespace

bool InterfaceEntry::isUp() const
{
    return flags & IFF_UP;
}

bool InterfaceEntry::isLoopback() const
{
    return flags & IFF_LOOPBACK;
}

QList<InterfaceEntry> listInterfaces()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    QList<InterfaceEntry> entries;
    for (const ifaddrs* item = list; item != nullptr; item = item->ifa_next)
        entries.append(entryOf(*item));
    freeifaddrs(list);
    return entries;
}

bool hasInterface(QStringView nameOrIndex)
{
    if (nameOrIndex.isEmpty())
        return false;
    // Holds the name if_indextoname writes; interface names fit IF_NAMESIZE.
    char name[IF_NAMESIZE];
    // A text made only of digits is read as an index, so "2" asks whether interface 2 exists.
    // toUInt clears fits when the number is too large.
    if (digitsOf(nameOrIndex) == nameOrIndex) {
        bool fits = false;
        const uint index = nameOrIndex.toUInt(&fits);
        return fits && if_indextoname(index, name) != nullptr;
    }
    // The kernel reads a name only up to a NUL, and up to a ':' as an alias of the interface before
    // it ("lo:x" finds lo): the name the index it found has must be the whole name written.
    const QByteArray written = nameOrIndex.toLocal8Bit();
    const unsigned index = if_nametoindex(written.constData());
    // The check compares against the name the kernel returned: "lo:x" finds lo, but "lo:x" differs
    // from "lo".
    return index != 0 && if_indextoname(index, name) != nullptr && written == name;
}

bool isSideInterface(QStringView interfaceName)
{
    return startsWithAny(interfaceName, sidePrefixes);
}

bool isTunnelInterface(QStringView interfaceName)
{
    return startsWithAny(interfaceName, tunnelPrefixes);
}

} // namespace ryn::net
