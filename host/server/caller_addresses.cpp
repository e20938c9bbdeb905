/*
 * Keeps each caller's last-seen address in a bounded list, newest last, with one entry per caller.
 */
#include "host/server/caller_addresses.h"

namespace ryn {

void CallerAddresses::remember(const QString& caller, const QString& address)
{
    // Removing the caller's old entry first makes a repeat caller the newest entry instead of a
    // duplicate.
    seen_.removeIf([&caller](const QPair<QString, QString>& entry) { return entry.first == caller; });
    if (seen_.size() >= kept)
        seen_.removeFirst();
    seen_.append({caller, address});
}

std::optional<QString> CallerAddresses::addressOf(const QString& caller) const
{
    for (const auto& [name, address] : seen_) {
        if (name == caller)
            return address;
    }
    return std::nullopt;
}

} // namespace ryn
