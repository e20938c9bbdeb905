#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <Qt>

#include <array>
#include <optional>

namespace ryn {

// The kinds of pointer the host tells a viewer that draws the pointer itself. The raw value is
// the case's position in this list and travels as the one byte of a `cursorShape` payload, so
// the order never changes.
struct CursorKind {
    enum Kind : quint8 {
        arrow,
        iBeam,
        iBeamVertical,
        pointingHand,
        openHand,
        closedHand,
        resizeLeftRight,
        resizeUpDown,
        crosshair,
        notAllowed,
        dragCopy,
        dragLink,
        contextMenu,
        disappearing,
        unknown,
        resizeDiagonalNWSE,
        resizeDiagonalNESW,
    };

    static const std::array<Kind, 17> allCases;

    // Nothing for 17 and above.
    static std::optional<Kind> fromRawValue(quint8 raw);

    // The `cursorShape` payload: exactly the kind's byte.
    static QByteArray payload(Kind kind);
    // The kind a payload names: its first byte; nothing when it is empty or names no kind.
    static std::optional<Kind> fromPayload(QByteArrayView payload);

    // The pointer a viewer shows for the kind: the arrow for an unknown one, the left-right
    // arrows for both diagonals, the nearest shape where the toolkit has no exact one.
    static Qt::CursorShape viewerShape(Kind kind);
};

} // namespace ryn
