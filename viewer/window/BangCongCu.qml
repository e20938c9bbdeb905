import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ryn.RemoteScreen
import Ryn.Ui

// The toolbar panel open in a remote-screen window, kept 14 from the bottom trailing corner: its
// title and close button over the open kind's content, which scrolls in a view 380 high once its
// size figure reaches 11.
Item {
    id: root

    required property RemoteScreenModel screen
    readonly property ToolbarPanelModel frame: frameModel

    implicitWidth: card.width + 14
    implicitHeight: card.height + 14

    ToolbarPanelModel {
        id: frameModel
        screen: root.screen
    }

    // The shadow under the card.
    Rectangle {
        x: card.x
        y: card.y + 6
        width: card.width
        height: card.height
        radius: 14
        color: Qt.rgba(0, 0, 0, 0.35)
    }

    Rectangle {
        id: card
        objectName: "panelCard"
        width: frameModel.panelWidth + 24
        height: column.implicitHeight + 24
        radius: 14
        color: Qt.rgba(0.09, 0.09, 0.10, 0.88)
        border.color: Qt.rgba(1, 1, 1, 0.12)
        border.width: 1

        Column {
            id: column
            x: 12
            y: 12
            width: frameModel.panelWidth
            spacing: 8

            RowLayout {
                width: parent.width
                spacing: 8
                UiText {
                    objectName: "panelTitle"
                    text: frameModel.title
                    elide: Text.ElideRight
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    color: Theme.overlaySecondaryText
                    Layout.fillWidth: true
                }
                Item {
                    objectName: "panelClose"
                    Layout.preferredWidth: 18
                    Layout.preferredHeight: 18
                    Layout.leftMargin: 4
                    Rectangle {
                        anchors.fill: parent
                        radius: width / 2
                        color: Theme.overlayQuaternary
                    }
                    Glyph {
                        anchors.centerIn: parent
                        name: "xmark"
                        size: 12
                        color: Theme.overlayText
                    }
                    MouseArea {
                        id: closeArea
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: frameModel.close()
                    }
                    ToolTip.visible: closeArea.containsMouse
                    ToolTip.delay: 600
                    ToolTip.text: { frameModel.language; return frameModel.t("common.close") }
                }
            }

            // The applications scroll in their own list, which makes only the rows in view.
            Loader {
                id: appsSlot
                objectName: "appsSlot"
                active: frameModel.kind === "ungDung"
                visible: active
                width: parent.width
                height: item ? (frameModel.scrolls ? 380 : item.implicitHeight) : 0
                sourceComponent: AppsPanel {
                    screen: root.screen
                    frame: frameModel
                    scrolls: frameModel.scrolls
                }
            }

            ScrollView {
                id: scroll
                objectName: "panelScroll"
                readonly property bool scrolls: frameModel.scrolls
                visible: frameModel.kind !== "ungDung" && frameModel.kind !== ""
                width: parent.width
                height: scrolls ? 380 : content.implicitHeight
                contentWidth: availableWidth
                contentHeight: content.implicitHeight
                clip: scrolls
                enabled: visible
                ScrollBar.vertical.policy: scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

                Loader {
                    id: content
                    objectName: "panelContent"
                    width: scroll.availableWidth - (scroll.scrolls ? 12 : 0)
                    sourceComponent: {
                        switch (frameModel.kind) {
                        case "phimTat": return shortcutsPanel
                        case "xepCuaSo": return windowsPanel
                        case "hinhAnh": return picturePanel
                        case "them": return morePanel
                        default: return null
                        }
                    }
                }
            }
        }
    }

    Component {
        id: shortcutsPanel
        ShortcutsPanel {
            screen: root.screen
            titleKey: frameModel.groupKey
        }
    }
    Component {
        id: windowsPanel
        WindowsPanel {
            screen: root.screen
        }
    }
    Component {
        id: picturePanel
        PicturePanel {
            screen: root.screen
        }
    }
    Component {
        id: morePanel
        MorePanel {
            screen: root.screen
        }
    }
}
