pragma Singleton
import QtQuick

// Colours, gradient and fonts shared by every window of the application.
QtObject {
    readonly property color brandBlue: Qt.rgba(0.30, 0.44, 0.97, 1)
    readonly property color brandViolet: Qt.rgba(0.45, 0.26, 0.96, 1)

    // Semantic tints.
    readonly property color green: Qt.rgba(0.20, 0.78, 0.35, 1)
    readonly property color orange: Qt.rgba(1.00, 0.58, 0.00, 1)
    readonly property color red: Qt.rgba(1.00, 0.23, 0.19, 1)
    readonly property color yellow: Qt.rgba(1.00, 0.80, 0.00, 1)
    readonly property color teal: Qt.rgba(0.19, 0.69, 0.78, 1)
    readonly property color purple: Qt.rgba(0.69, 0.32, 0.87, 1)
    readonly property color pink: Qt.rgba(1.00, 0.18, 0.33, 1)
    readonly property color indigo: Qt.rgba(0.35, 0.34, 0.84, 1)
    readonly property color gray: Qt.rgba(0.56, 0.56, 0.58, 1)
    readonly property color cyan: Qt.rgba(0.20, 0.68, 0.90, 1)
    readonly property color white: Qt.rgba(1, 1, 1, 1)

    // Text and surfaces.
    readonly property color primaryText: Qt.rgba(0.11, 0.11, 0.12, 1)
    readonly property color secondaryText: Qt.rgba(0.24, 0.24, 0.26, 0.60)
    readonly property color tertiaryText: Qt.rgba(0.24, 0.24, 0.26, 0.30)
    readonly property color panelBackground: Qt.rgba(0.96, 0.96, 0.97, 1)
    readonly property color separator: Qt.rgba(0.24, 0.24, 0.26, 0.18)

    // The translucent material of controls laid over a remote picture, and what is drawn on it.
    readonly property color overlayFill: Qt.rgba(0.13, 0.13, 0.14, 0.78)
    readonly property color overlayStroke: Qt.rgba(1, 1, 1, 0.12)
    readonly property color overlayText: Qt.rgba(1, 1, 1, 0.92)
    readonly property color overlaySecondaryText: Qt.rgba(1, 1, 1, 0.62)
    readonly property color overlayTertiaryText: Qt.rgba(1, 1, 1, 0.42)
    readonly property color overlayQuaternary: Qt.rgba(1, 1, 1, 0.24)

    readonly property string fontFamily: "Noto Sans"
    readonly property string monoFamily: "Noto Sans Mono"
    readonly property string iconFamily: "Material Icons"

    // The brand gradient runs from brandBlue at the top-leading corner to brandViolet at the
    // bottom-trailing one; BrandFill draws it.

    // The colour with its alpha multiplied by `opacity`: the translucent fills and strokes drawn
    // over the panel.
    function alpha(color, opacity) {
        return Qt.rgba(color.r, color.g, color.b, color.a * opacity)
    }

    // The colour `amount` of the way from `from` to `to`, channel by channel.
    function mix(from, to, amount) {
        return Qt.rgba(from.r + (to.r - from.r) * amount, from.g + (to.g - from.g) * amount,
                       from.b + (to.b - from.b) * amount, from.a + (to.a - from.a) * amount)
    }
}
