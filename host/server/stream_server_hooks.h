#pragma once

#include "protocol/udp/direct_pipe.h"

#include <QString>

#include <functional>
#include <optional>

namespace ryn {

// Every field has an initializer, so that a caller may name only those it sets.

// What the application hears of the stream server, on the main queue; installed before `start`.
struct StreamServerEvents {
    std::function<void(bool active)> onSessionChange{};
    // `tookOver`: the viewer took the place of another, whose session it ended.
    std::function<void(const QString& peer, bool viaRelay, bool tookOver)> onClientArrived{};
    std::function<void(bool viaRelay)> onClientPathChanged{};
    std::function<void(int recentWrongCodes)> onDoMa{};
};

// What the pairing link lends the stream server's sessions, called on the server queue.
struct StreamServerPairing {
    // The end-of-session report: path, rtt, jitter, loss, kbps, seconds, punch ms.
    std::function<void(const QString&, double, double, double, double, double, double)> guiBaoCaoChatLuong{};
    std::function<std::optional<DirectPipe::Health>()> sucKhoeOngThang{};
    std::function<QString()> layStun{};
    std::function<double()> ducLoMs = [] { return 0.0; };
    std::function<void(qint64 bitsPerSecond)> capNhatPacing{};
    std::function<void(bool on)> capNhatChanLe{};
    std::function<int()> tranNguoiXem = [] { return 1; };
};

} // namespace ryn
