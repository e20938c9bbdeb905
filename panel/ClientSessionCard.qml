import QtQuick
import QtQuick.Layouts
import Ryn.Panel
import Ryn.Ui

// The card of the viewer connected now: who, for how long (ticking each second), over which path,
// how much was sent and what the pictures sent are now, with the control that ends the session. The control takes two presses:
// the first arms it, the second calls `disconnect`. Every arming also starts a reset of its own,
// 4 s later, which disarms whatever arming is on by then; resets are never called off.
Card {
    id: root

    property string peer
    // Invalid when the start is unknown.
    property date since
    property bool viaRelay: false
    property string quality
    // The size and rate of the pictures sent now; empty before the first.
    property string picture
    property real bytes: 0
    property real frames: 0
    // The first press arms the control.
    property bool armed: false
    property int resetMs: 4000

    signal disconnect()

    // Counts the seconds, so that the elapsed time is worked out again each second.
    property int tick: 0
    readonly property bool hasSince: !isNaN(since.getTime())
    readonly property string elapsedText: tick >= 0 && hasSince ? SessionFigures.elapsed(since) : ""
    readonly property string infoText: {
        const parts = []
        if (quality !== "")
            parts.push(quality)
        if (frames >= 1)
            parts.push(SessionFigures.bytes(bytes))
        return parts.join(" \u00b7 ")
    }
    // The detail line as one text, as it reads.
    readonly property string detailText: [elapsedText, infoText].filter(part => part !== "").join(" \u00b7 ")

    padding: 0
    border: Theme.alpha(Theme.green, 0.28)

    // Another session shown on the same card (a viewer in another's place) starts unarmed.
    onSinceChanged: armed = false

    function press() {
        if (!armed) {
            armed = true
            resetComponent.createObject(root)
            return
        }
        root.disconnect()
        armed = false
    }

    Timer {
        interval: 1000
        repeat: true
        running: root.hasSince && root.visible
        onTriggered: root.tick++
    }

    Component {
        id: resetComponent
        Timer {
            interval: root.resetMs
            running: true
            onTriggered: {
                root.armed = false
                destroy()
            }
        }
    }

    RowLayout {
        spacing: 10
        Layout.fillWidth: true
        Layout.leftMargin: 12
        Layout.rightMargin: 12
        Layout.topMargin: 9
        Layout.bottomMargin: 9

        IconBadge {
            systemName: "person.crop.rectangle"
            color: Theme.green
            size: 28
        }

        ColumnLayout {
            spacing: 1
            Layout.fillWidth: true
            Layout.minimumWidth: 0

            UiText {
                objectName: "peerText"
                // A text from the network stays on one line whatever it holds.
                text: SessionFigures.line(root.peer)
                font.family: Theme.monoFamily
                font.pixelSize: 13
                font.weight: Font.Medium
                maximumLineCount: 1
                elide: Text.ElideMiddle
                Layout.fillWidth: true
            }

            RowLayout {
                spacing: 4
                Layout.fillWidth: true

                UiText {
                    objectName: "elapsedText"
                    visible: root.elapsedText !== ""
                    text: root.elapsedText
                    font.pixelSize: 11
                    color: Theme.secondaryText
                }

                UiText {
                    visible: root.elapsedText !== "" && root.infoText !== ""
                    text: "\u00b7"
                    font.pixelSize: 11
                    color: Theme.secondaryText
                }

                UiText {
                    objectName: "infoText"
                    text: root.infoText
                    font.pixelSize: 11
                    color: Theme.secondaryText
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
            }

            // Its line is kept before the first picture, so that the card does not grow under
            // the pointer while the disconnect control is being pressed.
            UiText {
                objectName: "pictureText"
                text: root.picture
                font.family: Theme.monoFamily
                font.pixelSize: 11
                color: Theme.secondaryText
                maximumLineCount: 1
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }

        StatusChip {
            objectName: "pathChip"
            text: L10n.t(root.viaRelay ? "toast.viaRelay" : "toast.viaDirect")
            tint: root.viaRelay ? Theme.orange : Theme.green
            Layout.leftMargin: 8
        }
    }

    RowDivider {
        Layout.fillWidth: true
    }

    Rectangle {
        objectName: "disconnectControl"
        color: Theme.alpha(Theme.red, root.armed ? 0.16 : 0.08)
        implicitHeight: control.implicitHeight + 18
        Layout.fillWidth: true

        RowLayout {
            id: control
            x: 12
            width: parent.width - 24
            anchors.verticalCenter: parent.verticalCenter
            spacing: 7

            Glyph {
                name: root.armed ? "exclamationmark.triangle.fill" : "xmark.circle.fill"
                size: 12
                color: Theme.red
            }

            UiText {
                objectName: "disconnectTitle"
                text: L10n.t(root.armed ? "client.session.disconnect.confirm" : "client.session.disconnect")
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: Theme.red
            }

            UiText {
                text: L10n.t(root.armed ? "client.session.disconnect.confirmHint" : "client.session.disconnect.hint")
                font.pixelSize: 10
                color: Theme.alpha(Theme.red, 0.65)
                horizontalAlignment: Text.AlignRight
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 8
                maximumLineCount: 1
                elide: Text.ElideRight
                Layout.fillWidth: true
                Layout.minimumWidth: 0
            }
        }

        MouseArea {
            objectName: "disconnectArea"
            anchors.fill: parent
            onClicked: root.press()
        }
    }
}
