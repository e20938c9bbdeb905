import QtQuick
import Ryn.Ui

// The panel's stand-in page: the role with its switch, this machine's ID and passcode, and the
// pairing link's state. `panel` is the coordinator as this page sees it, `l10n` the text table.
Rectangle {
    id: root

    required property QtObject panel
    required property QtObject l10n

    // Reads the language too, so that every text follows a change of it.
    function tr(key) {
        return root.l10n.lang, root.l10n.t(key)
    }

    readonly property color stateColour: {
        switch (root.panel.pairingState) {
        case "online": return Theme.green
        case "connecting": return Theme.orange
        default: return Theme.gray
        }
    }
    readonly property string stateKey: {
        switch (root.panel.pairingState) {
        case "online": return "status.online"
        case "connecting": return "status.connecting"
        case "failed": return "status.failed"
        default: return "status.offline"
        }
    }

    implicitWidth: 400
    implicitHeight: content.implicitHeight + 32
    color: Theme.panelBackground

    Column {
        id: content
        x: 16
        y: 16
        width: root.width - 32
        spacing: 14

        Item {
            width: parent.width
            height: 32

            Rectangle {
                id: mark
                width: 32
                height: 32
                radius: 9
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: Theme.brandBlue }
                    GradientStop { position: 1; color: Theme.brandViolet }
                }
                Glyph {
                    anchors.centerIn: parent
                    name: "cursorarrow.rays"
                    size: 18
                    color: "white"
                }
            }

            Text {
                anchors.left: mark.right
                anchors.leftMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                text: "Ryn"
                font.family: Theme.fontFamily
                font.pixelSize: 18
                font.bold: true
                color: Theme.primaryText
            }

            Rectangle {
                id: pill
                objectName: "pairingPill"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: pillRow.implicitWidth + 16
                height: 24
                radius: 12
                color: Qt.rgba(root.stateColour.r, root.stateColour.g, root.stateColour.b, 0.15)

                Row {
                    id: pillRow
                    anchors.centerIn: parent
                    spacing: 6

                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 8
                        height: 8
                        radius: 4
                        color: root.stateColour
                    }
                    Text {
                        objectName: "pairingText"
                        text: root.tr(root.stateKey)
                        font.family: Theme.fontFamily
                        font.pixelSize: 12
                        color: Theme.primaryText
                    }
                }
            }
        }

        Text {
            width: parent.width
            text: root.tr("picker.question")
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: 13
            color: Theme.secondaryText
        }

        Row {
            width: parent.width
            spacing: 8

            Repeater {
                model: [
                    { role: "client", key: "picker.client.title", symbol: "display" },
                    { role: "remote", key: "picker.remote.title", symbol: "laptopcomputer" }
                ]

                delegate: Rectangle {
                    id: button
                    required property var modelData
                    readonly property bool chosen: root.panel.role === modelData.role

                    objectName: "role-" + modelData.role
                    width: (content.width - 8) / 2
                    height: 44
                    radius: 10
                    color: chosen ? Theme.brandBlue : "white"
                    border.color: chosen ? Theme.brandBlue : Theme.separator

                    Row {
                        anchors.centerIn: parent
                        spacing: 8
                        Glyph {
                            anchors.verticalCenter: parent.verticalCenter
                            name: button.modelData.symbol
                            size: 18
                            color: button.chosen ? "white" : Theme.primaryText
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: root.tr(button.modelData.key)
                            font.family: Theme.fontFamily
                            font.pixelSize: 14
                            font.bold: true
                            color: button.chosen ? "white" : Theme.primaryText
                        }
                    }

                    MouseArea {
                        anchors.fill: parent
                        onClicked: root.panel.chooseRole(button.modelData.role)
                    }
                }
            }
        }

        Rectangle {
            width: parent.width
            height: identity.implicitHeight + 24
            radius: 12
            color: "white"
            border.color: Theme.separator

            Column {
                id: identity
                x: 14
                y: 12
                width: parent.width - 28
                spacing: 4

                Text {
                    text: root.tr("client.id.label")
                    font.family: Theme.fontFamily
                    font.pixelSize: 11
                    font.bold: true
                    color: Theme.secondaryText
                }
                Text {
                    objectName: "machineID"
                    text: root.panel.machineID === "" ? "— — —" : root.panel.machineID
                    font.family: Theme.monoFamily
                    font.pixelSize: 24
                    font.bold: true
                    color: Theme.primaryText
                }
                Item { width: 1; height: 6 }
                Text {
                    text: root.tr("client.passcode.label")
                    font.family: Theme.fontFamily
                    font.pixelSize: 11
                    font.bold: true
                    color: Theme.secondaryText
                }
                Text {
                    objectName: "passcode"
                    text: root.panel.passcode === "" ? "— — —" : root.panel.passcode
                    font.family: Theme.monoFamily
                    font.pixelSize: 24
                    font.bold: true
                    color: Theme.primaryText
                }
            }
        }
    }
}
