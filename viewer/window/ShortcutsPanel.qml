import QtQuick
import QtQuick.Controls
import Ryn.RemoteScreen
import Ryn.Ui

// The tiles of one shortcut group, three a row: symbol, name and the key chord as the Linux
// desktop writes it. A click fires the shortcut on the host.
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
                readonly property string hint: panel.t(modelData.nameKey) + "   " + modelData.combo
                width: 88
                height: 80

                Rectangle {
                    anchors.fill: parent
                    radius: 8
                    color: Qt.rgba(Theme.overlayQuaternary.r, Theme.overlayQuaternary.g, Theme.overlayQuaternary.b, Theme.overlayQuaternary.a * 0.55)
                }
                Glyph {
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: 7
                    name: tile.modelData.icon
                    size: 17
                    color: Theme.brandBlue
                }
                // Up to two lines below the symbol; the chord keeps the bottom of the tile, so that
                // the tiles stay alike and a second line never meets it.
                Text {
                    x: 3
                    y: 28
                    width: parent.width - 6
                    text: panel.t(tile.modelData.nameKey)
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    lineHeight: 0.95
                    font.family: Theme.fontFamily
                    font.pixelSize: 10
                    color: Theme.overlaySecondaryText
                }
                KeyChord {
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 6
                    chord: tile.modelData.combo
                    pixelSize: 10
                    color: Theme.overlayTertiaryText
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
