import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ryn.Ui

// A switch as a wide tile: symbol, title, a short detail and a state dot (a spinner while
// `busy`), tinted while on. A click emits `clicked`, also while busy; the tile never changes its
// own state. Turning on and off fades over 0.15 s, hovering does not.
Item {
    id: root

    property string icon
    property string title
    property string detail
    property bool isOn: false
    property color tint: Theme.green
    property bool busy: false
    readonly property bool hovering: hover.hovered

    signal clicked()

    // 0 off, 1 on; eased when `isOn` changes.
    property real onAmount: isOn ? 1 : 0
    Behavior on onAmount {
        NumberAnimation {
            duration: 150
            easing.type: Easing.OutQuad
        }
    }

    implicitWidth: line.implicitWidth + 20
    implicitHeight: line.implicitHeight + 18

    Rectangle {
        anchors.fill: parent
        radius: 11
        color: Theme.mix(Theme.alpha(Theme.primaryText, root.hovering ? 0.1 : 0.05),
                         Theme.alpha(root.tint, root.hovering ? 0.2 : 0.13), root.onAmount)
        border.width: 1
        border.color: Theme.mix(Theme.alpha(Theme.primaryText, 0.07), Theme.alpha(root.tint, 0.35), root.onAmount)
    }

    HoverHandler {
        id: hover
    }

    MouseArea {
        objectName: "toggleTileArea"
        anchors.fill: parent
        onClicked: root.clicked()
    }

    RowLayout {
        id: line
        x: 10
        y: 9
        width: root.width - 20
        spacing: 7

        Glyph {
            name: root.icon
            size: 13
            color: root.isOn ? root.tint : Theme.secondaryText
            Layout.preferredWidth: 16
        }

        UiText {
            id: titleText
            text: root.title
            font.pixelSize: 12
            font.weight: Font.DemiBold
            maximumLineCount: 1
            elide: Text.ElideRight
            // An elided text's implicit width is its shortened one: the whole title's width is
            // measured apart.
            Layout.preferredWidth: Math.ceil(titleWidth.advanceWidth)
            Layout.minimumWidth: Math.min(Layout.preferredWidth, 48)

            TextMetrics {
                id: titleWidth
                font: titleText.font
                text: root.title
            }
        }

        // The rest of the line, the detail at its end. Where two tiles share a row, the detail
        // gives way before the title, and the dot keeps its place inside the border.
        UiText {
            id: detailText
            text: root.detail
            color: root.isOn ? root.tint : Theme.secondaryText
            font.pixelSize: 10
            maximumLineCount: 1
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignRight
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            Layout.preferredWidth: Math.ceil(detailWidth.advanceWidth) + 6

            TextMetrics {
                id: detailWidth
                font: detailText.font
                text: root.detail
            }
        }

        Item {
            implicitWidth: 9
            implicitHeight: 9
            Layout.alignment: Qt.AlignVCenter

            BusyIndicator {
                objectName: "toggleTileSpinner"
                anchors.fill: parent
                padding: 0
                visible: root.busy
                running: root.busy
            }

            Dot {
                objectName: "toggleTileDot"
                anchors.centerIn: parent
                visible: !root.busy
                size: 7
                color: root.isOn ? root.tint : Theme.alpha(Theme.secondaryText, 0.35)
                glowColor: root.isOn ? Theme.alpha(root.tint, 0.7) : "transparent"
            }
        }
    }
}
