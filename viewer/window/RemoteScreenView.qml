import QtQuick
import Ryn.RemoteScreen
import Ryn.Ui

// The content of a remote-screen window, back to front: black ground, the remote picture with the
// on-screen keyboard below it, the top bar, the column of notices and the connection's status,
// and the open toolbar panel at the picture's bottom trailing corner.
Item {
    id: view

    required property RemoteScreenModel model
    // The on-screen keyboard and the toolbar panel, made by whoever provides them; each is made
    // while the model says it is shown (the panel's kind is the model's bangDangMo).
    property Component keyboard: null
    property Component panel: null
    readonly property alias video: video
    // The narrowest the view shows whole in: its bar's least width (its panels are narrower).
    readonly property real leastWidth: topBar.leastWidth

    // Texts by key, in the language chosen now.
    function t(key) {
        view.model.language
        return view.model.t(key)
    }

    Rectangle {
        anchors.fill: parent
        color: "black"
    }

    Column {
        anchors.fill: parent

        StreamVideoView {
            id: video
            objectName: "video"
            width: parent.width
            height: parent.height - keyboardSlot.height
            client: view.model.client
            kieu: view.model.kieuVuaKhung
            focus: true
        }
        Loader {
            id: keyboardSlot
            width: parent.width
            active: view.model.hienBanPhim && view.keyboard !== null
            sourceComponent: view.keyboard
            // A Loader keeps the last keyboard's height after unloading it; the picture would
            // stay shrunk (and the host go on sending the smaller size) without this.
            height: item ? item.implicitHeight : 0
        }
    }

    TopBar {
        id: topBar
        objectName: "topBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        model: view.model
        t: view.t
    }

    Item {
        id: noticeColumn
        objectName: "noticeColumn"
        anchors.fill: parent
        anchors.topMargin: view.model.hienThanh ? 84 : 44

        Behavior on anchors.topMargin {
            NumberAnimation { duration: 180; easing.type: Easing.OutCubic }
        }

        Rectangle {
            id: notice
            objectName: "notice"
            property string shownText
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            anchors.topMargin: 1
            implicitWidth: Math.min(noticeText.implicitWidth + 28, view.width - 24)
            implicitHeight: noticeText.implicitHeight + 16
            radius: height / 2
            color: Theme.overlayFill
            border.color: Theme.overlayStroke
            border.width: 1
            opacity: view.model.notice !== "" ? 1 : 0
            visible: opacity > 0
            Behavior on opacity {
                NumberAnimation { duration: 200 }
            }
            Connections {
                target: view.model
                function onNoticeChanged() {
                    if (view.model.notice !== "")
                        notice.shownText = view.model.notice
                }
            }
            UiText {
                id: noticeText
                anchors.centerIn: parent
                width: Math.min(implicitWidth, view.width - 52)
                text: notice.shownText
                elide: Text.ElideMiddle
                maximumLineCount: 1
                font.pixelSize: 12
                font.weight: Font.Medium
                color: Theme.overlayText
            }
            // While the session is up a notice never takes a click meant for the picture.
            MouseArea {
                anchors.fill: parent
                enabled: view.model.stateName !== "connected"
            }
        }

        Item {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: notice.visible ? notice.bottom : parent.top
            anchors.topMargin: 10
            anchors.bottom: parent.bottom

            StatusBox {
                objectName: "statusBox"
                anchors.centerIn: parent
                visible: view.model.statusBoxShown
                model: view.model
                t: view.t
            }
        }
    }

    // Above the on-screen keyboard when it shows: a panel never hides its keys.
    Loader {
        id: panelSlot
        objectName: "panelSlot"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: keyboardSlot.height
        active: view.model.bangDangMo !== "" && view.panel !== null
        sourceComponent: view.panel
    }
}
