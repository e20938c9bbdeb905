import QtQuick
import Ryn.RemoteScreen
import Ryn.Ui

// What the connection is doing while no live picture shows: a spinner while it tries, the step or
// the failure, and either where to find and enter the new code after a refused passcode or the offer
// to wake it over the local network.
Rectangle {
    id: box

    required property RemoteScreenModel model
    required property var t

    readonly property var client: box.model.client
    readonly property string clientState: box.model.stateName
    readonly property int widest: 420

    implicitWidth: Math.min(column.implicitWidth, box.widest) + 28
    implicitHeight: column.implicitHeight + 28
    radius: 12
    color: Theme.overlayFill
    border.color: Theme.overlayStroke
    border.width: 1

    Column {
        id: column
        anchors.centerIn: parent
        width: Math.min(implicitWidth, box.widest)
        spacing: 8

        Spinner {
            objectName: "statusSpinner"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: box.clientState === "idle" || box.clientState === "connecting"
        }
        UiText {
            objectName: "statusText"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, box.widest)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: box.client.message !== "" ? box.client.message : box.t("screen.status.connecting")
            font.pixelSize: 12
            color: box.clientState === "failed" ? Theme.orange : Theme.overlaySecondaryText
        }
        UiText {
            objectName: "passcodeHint"
            visible: box.client.needsPasscode
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, box.widest)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: box.t("screen.status.passcodeHint")
            font.pixelSize: 11
            color: Theme.overlaySecondaryText
        }
        Column {
            objectName: "wakeOffer"
            visible: !box.client.needsPasscode && box.model.canWake
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 6

            Rectangle {
                objectName: "wakeButton"
                anchors.horizontalCenter: parent.horizontalCenter
                implicitWidth: wakeRow.implicitWidth + 20
                implicitHeight: wakeRow.implicitHeight + 8
                radius: 6
                color: wakeArea.pressed ? Theme.overlayQuaternary : Qt.rgba(1, 1, 1, 0.12)
                border.color: Theme.overlayStroke
                border.width: 1
                Row {
                    id: wakeRow
                    anchors.centerIn: parent
                    spacing: 5
                    Glyph {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "bolt.fill"
                        size: 13
                        color: Theme.overlayText
                    }
                    UiText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: box.t("screen.wake.button")
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        color: Theme.overlayText
                    }
                }
                MouseArea {
                    id: wakeArea
                    anchors.fill: parent
                    onClicked: box.model.wake()
                }
            }
            UiText {
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, box.widest)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: box.t("screen.wake.note")
                font.pixelSize: 10
                color: Theme.overlaySecondaryText
            }
        }
    }
}
