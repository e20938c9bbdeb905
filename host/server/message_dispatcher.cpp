/*
 * Routes each message from a viewer connection on the server queue. An unauthorised connection
 * reaches only the admission, through its proof. An authorised one is stamped as active, and types
 * ordered before `mouseMove` are dropped. Interaction types stamp the encoder. `dispatch` then
 * picks a handler by type. An input batch is unpacked, and each item goes back through
 * `handleMessage`, so each one passes the same gate.
 */
#include "host/server/message_dispatcher.h"

#include "base/stream_log.h"
#include "host/capture/screen_encoder.h"
#include "host/server/admission.h"
#include "host/server/phien_khach.h"
#include "host/server/rtc_upgrade.h"
#include "host/server/send_path.h"
#include "host/server/session_service.h"
#include "protocol/session/input_batch.h"

#include <algorithm>

namespace ryn {

namespace {

// Position in case order: the types before mouseMove are the host's own and `auth`.
qsizetype caseIndex(StreamMessage::Type type)
{
    const auto& cases = StreamMessage::allCases;
    // A type missing from `allCases` gets the index `cases.size()`, which places it after every
    // case, so it is not cut.
    return std::find(cases.begin(), cases.end(), type) - cases.begin();
}

} // namespace

bool MessageDispatcher::isInteraction(Type type)
{
    switch (type) {
    case StreamMessage::text:
    case StreamMessage::clipboard:
    case StreamMessage::action:
    case StreamMessage::appCommand:
    case StreamMessage::windowCommand:
        return true;
    default:
        // Every other type counts as interaction exactly when an input batch may carry it.
        return InputBatch::carries(type);
    }
}

void MessageDispatcher::handleMessage(Type type, const QByteArray& payload, const Ptr& connection)
{
    Q_ASSERT(queue_.isCurrent());
    // Anything other than a proof from an unauthorised connection is dropped silently.
    if (!sessions_.isAuthorized(connection.get())) {
        if (type == StreamMessage::authProof)
            parts_.admission.receiveProof(payload, connection);
        return;
    }
    // The stamp comes before the case-order cut, so even a message dropped next counts as
    // activity.
    parts_.guestSession.stampClientMessage(owner_.now());
    if (caseIndex(type) < caseIndex(StreamMessage::mouseMove))
        return;
    if (isInteraction(type))
        owner_.encoder().stampInteraction();
    dispatch(type, payload, connection);
}

void MessageDispatcher::dispatch(Type type, const QByteArray& payload, const Ptr& connection)
{
    switch (type) {
    case StreamMessage::ping:
        parts_.sendPath.send(StreamMessage::pong, payload, connection);
        return;
    case StreamMessage::requestIDR:
        pictures_.requestRepair();
        return;
    case StreamMessage::selectDisplay:
        pictures_.selectDisplay(payload);
        return;
    case StreamMessage::inputBatch:
        unpackBatch(payload, connection);
        return;
    case StreamMessage::rtcSignal:
        parts_.rtcUpgrade.handleRTCSignal(payload, connection);
        return;
    // A proof from an authorised connection, and an `encrypted` frame, are dropped here rather
    // than passed on to a service.
    case StreamMessage::authProof:
    case StreamMessage::encrypted:
        return;
    default:
        // A type that no service handles is dropped.
        if (SessionService* service = owner_.serviceFor(type))
            service->handleMessage(type, payload, connection);
    }
}

void MessageDispatcher::unpackBatch(const QByteArray& payload, const Ptr& connection)
{
    const auto items = unpackInputBatch(payload);
    // One malformed batch drops all of its items; none are handled.
    if (!items) {
        streamLog(QStringLiteral("khung gộp sự kiện sai khuôn — bỏ cả khung"));
        return;
    }
    // Item types the batch may not carry are skipped silently. The others go through
    // authorisation, stamping and the cut again.
    for (const StreamMessage::Frame& item : *items)
        if (InputBatch::carries(item.type))
            handleMessage(item.type, item.payload, connection);
}

} // namespace ryn
