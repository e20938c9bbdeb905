import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ryn.RemoteScreen
import Ryn.Ui

// The on-screen keyboard under the remote picture, 206 high: the hold switch, the line to type
// with its paste button, the two send buttons and the hide button, over five rows of keys that
// fill the width offered.
Item {
    id: root

    required property RemoteScreenModel screen
    readonly property VirtualKeyboardModel keyboard: keyboardModel

    function t(key) {
        keyboardModel.language
        return keyboardModel.t(key)
    }

    implicitHeight: 206
    clip: true

    // It slides in from the bottom edge.
    transform: Translate {
        id: slide
        y: 206
    }
    NumberAnimation {
        target: slide
        property: "y"
        to: 0
        duration: 180
        easing.type: Easing.OutCubic
        running: true
    }

    VirtualKeyboardModel {
        id: keyboardModel
        screen: root.screen
    }

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0.11, 0.11, 0.12, 0.96)
        Rectangle {
            width: parent.width
            height: 1
            color: Theme.overlayStroke
        }
    }

    // A button of the top strip: a text or a symbol on a rounded fill.
    component StripButton: Rectangle {
        id: button
        property string label
        property string icon
        property color textColor: Theme.overlayText
        property string hint
        property bool bold: false
        signal clicked()
        implicitWidth: icon !== "" ? 30 : caption.implicitWidth + 20
        implicitHeight: 30
        radius: 7
        color: Theme.overlayQuaternary
        UiText {
            id: caption
            anchors.centerIn: parent
            visible: button.icon === ""
            text: button.label
            font.pixelSize: 11
            font.weight: button.bold ? Font.DemiBold : Font.Medium
            color: button.textColor
        }
        Glyph {
            anchors.centerIn: parent
            visible: button.icon !== ""
            name: button.icon
            size: 16
            color: button.textColor
        }
        MouseArea {
            id: buttonArea
            anchors.fill: parent
            hoverEnabled: true
            onClicked: button.clicked()
        }
        ToolTip.visible: buttonArea.containsMouse && button.hint !== ""
        ToolTip.delay: 600
        ToolTip.text: button.hint
    }

    Column {
        x: 8
        y: 8
        width: root.width - 16
        spacing: 4

        RowLayout {
            objectName: "topStrip"
            width: parent.width
            height: 30
            spacing: 6

            StripButton {
                objectName: "holdButton"
                label: root.t("screen.type.hold")
                hint: root.t("screen.type.holdHint")
                color: keyboardModel.giuBoTro ? Theme.brandBlue : Theme.overlayQuaternary
                textColor: keyboardModel.giuBoTro ? "black" : Theme.overlayText
                onClicked: keyboardModel.toggleHold()
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 30
                radius: 7
                color: Theme.overlayQuaternary
                TextField {
                    id: field
                    objectName: "typeField"
                    anchors.fill: parent
                    anchors.leftMargin: 10
                    anchors.rightMargin: 30
                    text: keyboardModel.chuGui
                    onTextEdited: keyboardModel.chuGui = text
                    onAccepted: keyboardModel.sendTyped(true)
                    placeholderText: root.t("screen.type.field")
                    placeholderTextColor: Theme.overlayTertiaryText
                    color: Theme.overlayText
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                    leftPadding: 0
                    rightPadding: 0
                    verticalAlignment: TextInput.AlignVCenter
                    background: null
                }
                Item {
                    objectName: "pasteButton"
                    anchors.right: parent.right
                    anchors.rightMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    width: 24
                    height: 24
                    Glyph {
                        anchors.centerIn: parent
                        name: "doc.on.clipboard"
                        size: 14
                        color: Theme.overlaySecondaryText
                    }
                    MouseArea {
                        id: pasteArea
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: keyboardModel.pasteClipboard()
                    }
                    ToolTip.visible: pasteArea.containsMouse
                    ToolTip.delay: 600
                    ToolTip.text: root.t("screen.type.paste")
                }
            }
            StripButton {
                objectName: "sendButton"
                label: root.t("screen.type.send")
                enabled: keyboardModel.chuGui !== ""
                opacity: enabled ? 1 : 0.4
                onClicked: keyboardModel.sendTyped(false)
            }
            StripButton {
                objectName: "sendEnterButton"
                label: root.t("screen.type.sendEnter")
                hint: root.t("screen.type.sendEnter")
                bold: true
                color: Theme.brandBlue
                textColor: "black"
                onClicked: keyboardModel.sendTyped(true)
            }
            StripButton {
                objectName: "hideKeyboardButton"
                icon: "keyboard.chevron.compact.down"
                hint: root.t("screen.type.hide")
                onClicked: keyboardModel.hide()
            }
        }

        Repeater {
            model: keyboardModel.rows

            Row {
                id: keyRow
                required property var modelData
                required property int index
                readonly property real unit: keyboardModel.keyUnit(root.width, index)
                objectName: "keyRow" + index
                spacing: 4

                Repeater {
                    model: keyRow.modelData

                    Rectangle {
                        id: cell
                        required property var modelData
                        required property int index
                        readonly property bool isModifier: modelData.mask !== 0
                        readonly property bool latched: isModifier && (keyboardModel.mods & modelData.mask) !== 0
                        objectName: "key:" + modelData.id + ":" + index
                        width: modelData.rong * keyRow.unit
                        height: 28
                        radius: 5
                        color: latched ? Theme.brandBlue : Theme.overlayQuaternary
                        UiText {
                            anchors.fill: parent
                            anchors.leftMargin: 2
                            anchors.rightMargin: 2
                            text: cell.modelData.nhan
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            fontSizeMode: Text.HorizontalFit
                            minimumPixelSize: cell.modelData.nhan.length > 1 ? 7 : 8
                            font.pixelSize: cell.isModifier ? 12 : (cell.modelData.nhan.length > 1 ? 10 : 12)
                            font.weight: cell.isModifier ? Font.DemiBold : Font.Medium
                            color: cell.latched ? "black" : Theme.overlayText
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: keyboardModel.tapKey(keyRow.index, cell.index)
                        }
                    }
                }
            }
        }
    }
}
