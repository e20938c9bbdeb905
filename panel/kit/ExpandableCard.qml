import QtQuick
import QtQuick.Layouts
import Ryn.Panel
import Ryn.Ui

// A card that opens and closes under its summary. Whether it is open is the user's preference
// "ryndo.expanded." + `storageKey` (read as `defaultExpanded` until first written, or when it
// holds something else); a tap anywhere on the header stores its negation, and every card of the
// same key follows. With `framed` it sits on a Card of its own.
Item {
    id: root

    property string storageKey
    property bool framed: false
    property bool defaultExpanded: false
    property alias summary: summarySlot.data
    property alias detail: detailSlot.data

    readonly property bool expanded: stored.value
    readonly property bool hovering: hover.hovered

    implicitWidth: card.implicitWidth
    implicitHeight: card.implicitHeight

    StoredFlag {
        id: stored
        key: "ryndo.expanded." + root.storageKey
        defaultValue: root.defaultExpanded
    }

    Card {
        id: card
        anchors.fill: parent
        padding: 0
        chrome: root.framed

        Item {
            id: header
            implicitWidth: headerLine.implicitWidth
            implicitHeight: headerLine.implicitHeight
            Layout.fillWidth: true

            Rectangle {
                anchors.fill: parent
                color: root.hovering ? Theme.alpha(Theme.primaryText, 0.04) : "transparent"
            }

            HoverHandler {
                id: hover
            }

            // Behind the summary, so that its own controls take their clicks first.
            MouseArea {
                objectName: "expandableHeader"
                anchors.fill: parent
                onClicked: stored.toggle()
            }

            RowLayout {
                id: headerLine
                width: parent.width
                spacing: 0

                Slot {
                    id: summarySlot
                    Layout.fillWidth: true
                }

                Glyph {
                    name: "chevron.right"
                    size: 10
                    color: Theme.tertiaryText
                    rotation: root.expanded ? 90 : 0
                    Layout.rightMargin: 12

                    Behavior on rotation {
                        NumberAnimation {
                            duration: 180
                            easing.type: Easing.InOutQuad
                        }
                    }
                }
            }
        }

        Item {
            id: detailFrame
            objectName: "expandableDetail"
            visible: root.expanded || height > 0
            clip: true
            implicitHeight: root.expanded ? detailSlot.implicitHeight : 0
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight

            Behavior on implicitHeight {
                NumberAnimation {
                    duration: 180
                    easing.type: Easing.InOutQuad
                }
            }

            Slot {
                id: detailSlot
                width: parent.width
            }
        }
    }
}
