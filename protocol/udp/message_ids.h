#pragma once

#include <QtGlobal>

namespace ryn {

// The numbering of a direct pipe's messages. Data messages take 1 … 0xFFFFFFFE in turn and wrap
// back to 1; 0 and 0xFFFFFFFF stay free for the round-trip probe and its answer.
struct MessageIDs {
    static constexpr quint32 first = 1;
    static constexpr quint32 last = 0xFFFFFFFE;
    static constexpr quint32 ping = 0;
    static constexpr quint32 pong = 0xFFFFFFFF;
    static constexpr qint64 cycle = qint64(last) - first + 1;

    static constexpr bool isData(quint32 id) { return id != ping && id != pong; }

    static constexpr quint32 after(quint32 id) { return id >= last ? first : id + 1; }

    // The data ID `steps` places after `id` (steps from 0 to one cycle).
    static constexpr quint32 advanced(quint32 id, qint64 steps)
    {
        return quint32((qint64(id) - first + steps) % cycle + first);
    }

    // How many places `to` lies after `from`, or before it when negative: the nearer way round
    // the cycle, so that numbering goes on across the wrap.
    static constexpr qint64 distance(quint32 from, quint32 to)
    {
        const qint64 ahead = ((qint64(to) - qint64(from)) % cycle + cycle) % cycle;
        return ahead > cycle / 2 ? ahead - cycle : ahead;
    }
};

} // namespace ryn
