#pragma once

#include "tools/pairing-server/relay_budget.h"

namespace ryn::test {

constexpr qint64 mebibyte = 1024 * 1024;

// A relay's budget small enough to fill in a test: 16 MiB in all, 8 MiB a network's share, so that
// the last 1 MiB is kept for networks that hold at most 512 KiB, a take is at most 1 MiB, and past
// 7.5 MiB a network grows only within its part of 15 MiB, shared among the holders and one more.
inline pairing_server::RelayBudget::Limits smallRelay()
{
    return pairing_server::RelayBudget::Limits{16 * mebibyte, 8 * mebibyte};
}

} // namespace ryn::test
