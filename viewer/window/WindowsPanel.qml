import QtQuick
import QtQuick.Controls
import Ryn.RemoteScreen
import Ryn.Ui

// The windows panel: ten tiles, four a row, that snap the host's focused window.
Grid {
    id: panel

    required property RemoteScreenModel screen

    function t(key) {
        panelModel.language
        return panelModel.t(key)
    }

    columns: 4
    columnSpacing: 8
    rowSpacing: 8

    WindowsPanelModel {
        id: panelModel
        screen: panel.screen
    }

    Repeater {
        model: panelModel.tiles

        Item {
            id: tile
            required property var modelData
            objectName: "snap:" + modelData.key
            width: 58
            height: 52

            Rectangle {
                anchors.fill: parent
                radius: 8
                color: Qt.rgba(Theme.overlayQuaternary.r, Theme.overlayQuaternary.g, Theme.overlayQuaternary.b, Theme.overlayQuaternary.a * 0.55)
            }
            Column {
                anchors.horizontalCenter: parent.horizontalCenter
                y: 5
                spacing: 4
                Glyph {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: tile.modelData.icon
                    size: 18
                    color: Theme.brandBlue
                }
                // Up to two lines, from the top of a frame that keeps the tiles alike.
                Item {
                    width: 54
                    height: 22
                    UiText {
                        width: parent.width
                        text: panel.t(tile.modelData.nhan)
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        lineHeight: 0.9
                        font.pixelSize: 9
                        color: Theme.overlaySecondaryText
                    }
                }
            }
            MouseArea {
                id: area
                anchors.fill: parent
                hoverEnabled: true
                onClicked: panelModel.snapWindow(tile.modelData.key, tile.modelData.nhan)
            }
            ToolTip.visible: area.containsMouse
            ToolTip.delay: 600
            ToolTip.text: panel.t(tile.modelData.nhan)
        }
    }
}
