#include "tools/pairing-server/relay_budget.h"

namespace ryn::pairing_server {

void RelayBudget::remove(qint64 bytes)
{
    const qint64 after = held_.fetch_sub(bytes, std::memory_order_relaxed) - bytes;
    if (after <= low_ && awaited_.exchange(false))
        freed_();
}

bool RelayBudget::awaitRoom()
{
    awaited_.store(true);
    // The total may have fallen before the flag was up: then nobody else will call.
    return held() <= low_ && awaited_.exchange(false);
}

} // namespace ryn::pairing_server
