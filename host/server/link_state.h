#pragma once

#include "protocol/session/link_profile.h"
#include "host/server/adaptation/so_lieu_may_khach.h"
#include "host/server/pending_writes.h"
#include "protocol/store/user_text.h"

#include <QDateTime>
#include <QString>

namespace ryn {

// What the link adaptation reads and moves of the guest session: the viewer's reports and link
// profile, the bit rate and its ceiling, the figures of what was sent, and the notes the panel
// shows. The guest session implements it. On the server queue unless said otherwise.
class LinkState {
public:
    virtual ~LinkState() = default;

    // What the viewer reports of its link.
    virtual SoLieuMayKhach& soLieuKhach() = 0;
    // The viewer's latest link profile.
    virtual const LinkProfile& linkProfile() const = 0;
    // A new profile sets the ceiling and the rate; one that frees the resolution steps lets the next
    // one come at once.
    virtual void adoptLinkProfile(const LinkProfile& profile, qint64 bitrateCap, qint64 linkBitsPerSecond,
                                  bool freeResolutionSteps) = 0;
    // The profile is applied: the first `hello` waits no longer. Any thread.
    virtual void linkProfileApplied() = 0;

    // Any thread.
    virtual qint64 linkBitsPerSecond() const = 0;
    virtual void setLinkBitsPerSecond(qint64 bitsPerSecond) = 0;
    virtual qint64 bitrateCap() const = 0;
    // When the resolution steps last changed the width, in media-time seconds.
    virtual double lanDoiBacPhanGiai() const = 0;
    virtual void widthStepped(double at) = 0;

    // What was sent: the pending writes, the encoder's output handed to the viewers, the frames
    // dropped on a congested path since the last report. Any thread.
    virtual PendingWrites::Figures pendingFigures() const = 0;
    virtual qint64 videoBytesForwarded() const = 0;
    // The bytes of video forwarded up to and with the frame stamped `pts` (microseconds); nothing
    // when that frame is too old to be known.
    virtual std::optional<qint64> videoBytesThrough(qint64 pts) const = 0;
    virtual qint64 droppedFrames() const = 0;
    virtual void dropsReported(qint64 frames) = 0;
    // The latest queueing delay the tick measured; -1 when unknown. Any thread.
    virtual void setQueueingMsGanNhat(double ms) = 0;
    // The link holds the picture narrower than the guest's choice of quality. Any thread.
    virtual void setPictureHeldByLink(bool held) = 0;
    virtual bool pictureHeldByLink() const = 0;
    // The last message dispatched from the controlling viewer; invalid for none.
    virtual QDateTime lastClientMessage() const = 0;

    // Main thread.
    virtual void setQualityNote(const UserText& note) = 0;
    virtual void setGhiChuDuongTruyen(const QString& note) = 0;
};

} // namespace ryn
