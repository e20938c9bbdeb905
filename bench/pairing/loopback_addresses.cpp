/*
 * Maps a host or caller number to a loopback address: 254 numbers to each /24 above a base.
 */
#include "bench/pairing/loopback_addresses.h"

namespace ryn::bench {

namespace {

using boost::asio::ip::address_v4;

constexpr address_v4::uint_type hostBase = 0x7F010000;   // 127.1.0.0
constexpr address_v4::uint_type callerBase = 0x7FFA0000; // 127.250.0.0
constexpr int perBlock = 254;                             // .1 to .254 of each /24

address_v4 numbered(address_v4::uint_type base, int number)
{
    // For number 300: block 1 and last 300 % 254 + 1 = 47, so host 300 gets 127.1.1.47.
    const auto block = address_v4::uint_type(number / perBlock);
    const auto last = address_v4::uint_type(number % perBlock + 1);
    return address_v4(base + block * 256 + last);
}

} // namespace

address_v4 LoopbackAddresses::host(int number) { return numbered(hostBase, number); }

address_v4 LoopbackAddresses::caller(int number) { return numbered(callerBase, number); }

} // namespace ryn::bench
