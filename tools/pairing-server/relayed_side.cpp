/*
 * Decides how much of each relayed message a pipe's side may read now, and whether its reading
 * must wait. room asks MessageRoom for the next room; when none is given it marks the side as
 * waiting, points its clocks at the total only when the budget says full, and logs the kind of
 * wait. roomMade undoes both once the budget calls retry. isHeldBack joins that wait with the
 * linked peer being behind.
 */
#include "tools/pairing-server/relayed_side.h"

#include "tools/pairing-server/client_connection.h"
#include "tools/pairing-server/refusal_tally.h"

namespace ryn::pairing_server {

void RelayedSide::linkTo(const std::shared_ptr<ClientConnection>& peer, const RelayBudget::Network& reader)
{
    peer_ = peer;
    // From here on, what this side reads counts against the reader's network as well.
    room_.readBy(reader);
}

bool RelayedSide::isHeldBack() const
{
    if (awaitingRoom_)
        return true;
    // The peer is held weakly: once it is gone, only the wait for room holds reading back.
    const auto peer = peer_.lock();
    return peer && peer->isBehind();
}

std::optional<std::size_t> RelayedSide::room(MessageBuffer& buffer, qint64 frameRest, qint64 limit, const QString& source)
{
    const MessageRoom::Room room = room_.next(buffer, frameRest, limit, retry_);
    if (room.bytes > 0)
        return room.bytes;
    awaitingRoom_ = true;
    // Share, part and reader waits pass false here, so only a full relay counts as waiting on the
    // total.
    clocks_.waitForTheTotal(room.outcome == RelayBudget::Outcome::full);
    noteWait(room.outcome, source);
    return std::nullopt;
}

void RelayedSide::roomMade()
{
    awaitingRoom_ = false;
    clocks_.waitForTheTotal(false);
}

void RelayedSide::noteWait(RelayBudget::Outcome outcome, const QString& source) const
{
    // Any outcome other than the three named here falls to the last branch, the full relay's note.
    if (outcome == RelayBudget::Outcome::shareFull)
        tally_.note(QStringLiteral("một địa chỉ giữ đủ phần chuyển tiếp"),
                    QStringLiteral("máy chủ ghép nối: %1 giữ đủ phần bộ đệm chuyển tiếp của địa chỉ mình — chờ đọc tiếp")
                        .arg(source));
    else if (outcome == RelayBudget::Outcome::readerFull)
        tally_.note(QStringLiteral("bên đọc giữ đủ phần chuyển tiếp"),
                    QStringLiteral("máy chủ ghép nối: địa chỉ bên đọc của %1 còn đủ phần bộ đệm chuyển tiếp chờ lấy — "
                                   "chờ bên đọc lấy bớt")
                        .arg(source));
    else if (outcome == RelayBudget::Outcome::partFull)
        tally_.note(QStringLiteral("một bên giữ đủ phần khi bộ đệm chật"),
                    QStringLiteral("máy chủ ghép nối: %1 giữ đủ phần của mình khi bộ đệm chuyển tiếp chật — chờ bên đọc "
                                   "lấy bớt")
                        .arg(source));
    else
        tally_.note(QStringLiteral("bộ đệm chuyển tiếp đầy"),
                    QStringLiteral("máy chủ ghép nối: bộ đệm chuyển tiếp đầy — %1 chờ đọc tiếp").arg(source));
}

} // namespace ryn::pairing_server
