#pragma once

#include "platform/rtc/peer_connection.h"

#include <QList>

#include <memory>

typedef struct _GstElement GstElement;

namespace ryn::rtc {

// The answer to an offer, through webrtcbin's promises: the offer becomes the remote description,
// an answer is created and becomes the local one. Each step runs on webrtcbin's thread once the one
// before replied, outside webrtcbin's lock. When the local description is set, `answerSet` gets
// the "mid" of each of its m-lines (nothing for an m-line without one) before `answered` gets the
// answer's text; a step that fails gives `answered` nothing.
void answerOffer(const std::shared_ptr<GstElement>& webrtc, const QString& offerSdp,
                 std::function<void(const QList<std::optional<QString>>& mids)> answerSet,
                 PeerConnection::Answered answered);

} // namespace ryn::rtc
