/*
 * Maps cursor kinds to and from their one-byte payload, and to the shape a Qt viewer shows. The
 * byte is the kind's raw value, so fromRawValue has only to check that it is below the number of
 * kinds.
 */
#include "protocol/session/cursor_kind.h"

namespace ryn {

// Listed in declaration order, so allCases[i] holds the kind whose raw value is i.
const std::array<CursorKind::Kind, 17> CursorKind::allCases = {
    arrow,        iBeam,    iBeamVertical, pointingHand, openHand,    closedHand, resizeLeftRight,
    resizeUpDown, crosshair, notAllowed,   dragCopy,     dragLink,    contextMenu, disappearing,
    unknown,      resizeDiagonalNWSE,      resizeDiagonalNESW,
};

std::optional<CursorKind::Kind> CursorKind::fromRawValue(quint8 raw)
{
    // This works because the raw values run from 0 without gaps: 16 is the last kind, and 17 and
    // above name none.
    if (raw >= allCases.size())
        return std::nullopt;
    return Kind(raw);
}

QByteArray CursorKind::payload(Kind kind) { return QByteArray(1, char(kind)); }

std::optional<CursorKind::Kind> CursorKind::fromPayload(QByteArrayView payload)
{
    if (payload.isEmpty())
        return std::nullopt;
    // The cast keeps bytes above 127 positive, so 0xff reads as 255 and is refused.
    return fromRawValue(quint8(payload.front()));
}

Qt::CursorShape CursorKind::viewerShape(Kind kind)
{
    switch (kind) {
    case iBeam:
    case iBeamVertical:
        return Qt::IBeamCursor;
    case pointingHand:
        return Qt::PointingHandCursor;
    case openHand:
        return Qt::OpenHandCursor;
    case closedHand:
        return Qt::ClosedHandCursor;
    case resizeLeftRight:
    // Both diagonals share the left-right arrows.
    case resizeDiagonalNWSE:
    case resizeDiagonalNESW:
        return Qt::SizeHorCursor;
    case resizeUpDown:
        return Qt::SizeVerCursor;
    case crosshair:
        return Qt::CrossCursor;
    case notAllowed:
        return Qt::ForbiddenCursor;
    case dragCopy:
        return Qt::DragCopyCursor;
    case dragLink:
        return Qt::DragLinkCursor;
    // These kinds, and any value outside the enum, fall through to the arrow.
    case arrow:
    case contextMenu:
    case disappearing:
    case unknown:
        break;
    }
    return Qt::ArrowCursor;
}

} // namespace ryn
