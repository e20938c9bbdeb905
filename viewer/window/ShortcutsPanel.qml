import QtQuick
import QtQuick.Controls
import Ryn.RemoteScreen
import Ryn.Ui

// The tiles of one shortcut group, three a row: symbol, name and the key chord as the Linux
// desktop writes it. A click fires the shortcut on the host; a shortcut the host cannot carry out
// says so in place of its chord.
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
                    color: tile.available ? Theme.brandBlue : Theme.overlayTertiaryText
                }
                // Up to two lines below the symbol; the chord keeps the bottom of the tile, so that
                // the tiles stay alike and a second line never meets it.
                UiText {
                    x: 3
                    y: 28
                    width: parent.width - 6
                    text: panel.t(tile.modelData.nameKey)
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    lineHeight: 0.95
                    font.pixelSize: 10
                    color: Theme.overlaySecondaryText
                }
                KeyChord {
                    objectName: "tileChord"
                    visible: tile.available
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 6
                    chord: tile.modelData.combo
                    pixelSize: 10
                    color: Theme.overlayTertiaryText
                }
                UiText {
                    objectName: "tileUnavailable"
                    visible: !tile.available
                    x: 3
                    width: parent.width - 6
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 6
                    text: panel.t("sc.unavailable")
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 10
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
