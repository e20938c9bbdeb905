import QtQuick
import QtQuick.Controls
import Ryn.RemoteScreen
import Ryn.Ui

// The tiles of one shortcut group, three a row: symbol, name and key combination. A click fires
// the shortcut on the host; a shortcut the host cannot carry out says so in place of its keys.
Item {
    id: panel

    required property RemoteScreenModel screen
    required property string titleKey

    function t(key) {
        panelModel.language
        return panelModel.t(key)
    }

    implicitWidth: grid.implicitWidth
    implicitHeight: grid.implicitHeight

    ShortcutsPanelModel {
        id: panelModel
        screen: panel.screen
        titleKey: panel.titleKey
    }

    Grid {
        id: grid
        anchors.horizontalCenter: parent.horizontalCenter
        columns: 3
        columnSpacing: 8
        rowSpacing: 8

        Repeater {
            model: panelModel.tiles

            Item {
                id: tile
                required property var modelData
                required property int index
                objectName: "shortcut:" + modelData.nameKey
                readonly property bool available: modelData.available
                readonly property string keys: available ? modelData.combo : panel.t("sc.unavailable")
                readonly property string hint: panel.t(modelData.nameKey) + "   " + keys
                width: 88
                height: 68

                Rectangle {
                    anchors.fill: parent
                    radius: 8
                    color: Qt.rgba(Theme.overlayQuaternary.r, Theme.overlayQuaternary.g, Theme.overlayQuaternary.b, Theme.overlayQuaternary.a * 0.55)
                }
                Column {
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: 6
                    spacing: 3
                    Glyph {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: tile.modelData.icon
                        size: 17
                        color: tile.available ? Theme.brandBlue : Theme.overlayTertiaryText
                    }
                    // Up to two lines, from the top of a frame that keeps the tiles alike.
                    Item {
                        width: 82
                        height: 24
                        UiText {
                            width: parent.width
                            text: panel.t(tile.modelData.nameKey)
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            lineHeight: 0.9
                            font.pixelSize: 10
                            color: Theme.overlaySecondaryText
                        }
                    }
                    UiText {
                        objectName: "tileKeys"
                        width: 82
                        text: tile.keys
                        horizontalAlignment: Text.AlignHCenter
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.family: tile.available ? Theme.monoFamily : Theme.fontFamily
                        font.pixelSize: 9
                        color: Theme.overlayTertiaryText
                    }
                }
                MouseArea {
                    id: area
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: panelModel.sendShortcut(tile.index)
                }
                ToolTip.visible: area.containsMouse
                ToolTip.delay: 600
                ToolTip.text: tile.hint
            }
        }
    }
}
