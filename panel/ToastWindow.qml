import QtQuick
import QtQuick.Layouts
import Ryn.Panel
import Ryn.Ui

// One toast, 300 × 74: a tinted symbol, a title and a detail, and for an arrival the path it
// took beside the detail. `kind` is "arrival" (with `peer`, `viaRelay` and whether it `tookOver`
// another viewer's place), "guessing" (with `count`) or "kicked" (with `device`). The presenter
// gives the window its flags and its place.
Window {
    id: root

    property string kind
    property string peer
    property bool viaRelay: false
    property bool tookOver: false
    property int count: 0
    property string device

    readonly property var look: {
        switch (kind) {
        case "guessing":
            return {
                tint: Theme.red, symbol: "exclamationmark.shield.fill", title: L10n.t("toast.probe"),
                detail: L10n.format("toast.probe.detail", [String(count)]), border: Theme.alpha(Theme.red, 0.25)
            }
        case "kicked":
            return {
                tint: Theme.orange, symbol: "hand.raised.fill", title: L10n.t("toast.kicked"),
                detail: L10n.format("toast.kicked.detail", [device]), border: Theme.alpha(Theme.primaryText, 0.08)
            }
        }
        return {
            tint: Theme.brandBlue, symbol: "display.and.arrow.down", title: L10n.t(tookOver ? "toast.tookOver" : "toast.connected"),
            detail: peer !== "" ? SessionFigures.line(peer) : L10n.t("toast.unknownPeer"),
            border: Theme.alpha(Theme.primaryText, 0.08)
        }
    }

    width: 300
    height: 74
    color: Theme.panelBackground

    Rectangle {
        anchors.fill: parent
        color: "transparent"
        border.width: 1
        border.color: root.look.border
    }

    RowLayout {
        x: 13
        width: parent.width - 26
        anchors.verticalCenter: parent.verticalCenter
        spacing: 11

        Rectangle {
            implicitWidth: 34
            implicitHeight: 34
            radius: 17
            color: Theme.alpha(root.look.tint, 0.18)

            Glyph {
                anchors.centerIn: parent
                name: root.look.symbol
                size: 15
                color: root.look.tint
            }
        }

        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Layout.minimumWidth: 0

            UiText {
                objectName: "toastTitle"
                text: root.look.title
                font.pixelSize: 13
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                Layout.fillWidth: true
            }

            // An arrival's path beside its peer, so that the title has the whole width.
            RowLayout {
                spacing: 8
                Layout.fillWidth: true

                UiText {
                    objectName: "toastDetail"
                    text: root.look.detail
                    font.pixelSize: 11
                    font.family: root.kind === "arrival" ? Theme.monoFamily : Theme.fontFamily
                    color: Theme.secondaryText
                    wrapMode: root.kind === "arrival" ? Text.NoWrap : Text.Wrap
                    maximumLineCount: root.kind === "arrival" ? 1 : 2
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                    Layout.minimumWidth: 0
                }

                StatusChip {
                    objectName: "toastChip"
                    visible: root.kind === "arrival"
                    text: L10n.t(root.viaRelay ? "toast.viaRelay" : "toast.viaDirect")
                    tint: root.viaRelay ? Theme.orange : Theme.green
                }
            }
        }
    }
}
