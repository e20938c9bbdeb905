import QtQuick
import QtQuick.Layouts
import Ryn.RemoteScreen
import Ryn.Ui

// The bar along a remote-screen window's top edge: the statistics, the keyboard, one button per
// shortcut group, the applications, windows, picture and more panels, full screen, hiding the bar
// and disconnecting. Hidden, only the button that brings it back is left, where the hide button
// was. The window manager draws the title bar, so the row starts at the window's edge.
Item {
    id: bar

    required property RemoteScreenModel model
    required property var t

    readonly property string openPanel: bar.model.bangDangMo
    // What toggling a panel from this bar passes: whether it was the open one when drawn.
    function toggle(kind) {
        bar.model.togglePanel(kind, bar.openPanel === kind)
    }

    implicitHeight: row.implicitHeight + 14
    // The narrowest the bar shows every control whole in: the statistics and the gap after them at
    // their least, every button at its size. The window is never narrower.
    readonly property real leastWidth: row.anchors.leftMargin + statsLabel.Layout.minimumWidth + gap.Layout.minimumWidth
                                       + controls.implicitWidth + 2 * row.spacing + row.anchors.rightMargin

    RowLayout {
        id: row
        objectName: "barRow"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 8
        spacing: 8
        // From the hide button's trailing edge to the row's: the divider and the disconnect button,
        // all of fixed size.
        readonly property real pastHideButton: 2 * controls.spacing + divider.Layout.leftMargin + divider.Layout.preferredWidth
                                               + divider.Layout.rightMargin + disconnectButton.implicitWidth
        opacity: bar.model.hienThanh ? 1 : 0
        visible: opacity > 0
        enabled: bar.model.hienThanh
        transform: Translate {
            y: bar.model.hienThanh ? 0 : -20
            Behavior on y {
                NumberAnimation { duration: 180; easing.type: Easing.OutCubic }
            }
        }
        Behavior on opacity {
            NumberAnimation { duration: 180; easing.type: Easing.OutCubic }
        }

        StatsLabel {
            id: statsLabel
            objectName: "statsLabel"
            model: bar.model
            t: bar.t
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
            Layout.minimumWidth: 40
        }
        Item {
            id: gap
            Layout.fillWidth: true
            Layout.minimumWidth: 12
        }
        // The buttons, all of fixed size: the bar never gives them less than their whole width.
        RowLayout {
            id: controls
            objectName: "barControls"
            spacing: row.spacing

            ToolButton {
                objectName: "keyboardButton"
                icon: bar.model.hienBanPhim ? "keyboard.fill" : "keyboard"
                tint: bar.model.hienBanPhim ? Theme.brandBlue : Theme.overlayText
                hint: bar.t("screen.keyboard")
                onClicked: bar.model.hienBanPhim = !bar.model.hienBanPhim
            }
            Repeater {
                model: bar.model.shortcutGroups
                ToolButton {
                    required property var modelData
                    readonly property string kind: "phimTat:" + modelData.titleKey
                    objectName: "group:" + modelData.titleKey
                    icon: modelData.icon
                    tint: bar.openPanel === kind ? Theme.brandBlue : Theme.overlayText
                    hint: bar.t(modelData.titleKey)
                    onClicked: bar.toggle(kind)
                }
            }
            ToolButton {
                objectName: "appsButton"
                icon: bar.model.client.focusedApp !== "" ? "square.stack.fill" : "square.stack"
                tint: bar.openPanel === "ungDung" ? Theme.brandBlue : Theme.overlayText
                hint: bar.t("screen.apps.title")
                onClicked: bar.toggle("ungDung")
                // The list is on its way before the panel opens.
                onEntered: bar.model.requestApps()
            }
            ToolButton {
                objectName: "windowsButton"
                icon: "macwindow"
                tint: bar.openPanel === "xepCuaSo" ? Theme.brandBlue : Theme.overlayText
                hint: bar.t("screen.windows")
                onClicked: bar.toggle("xepCuaSo")
            }
            ToolButton {
                objectName: "pictureButton"
                icon: "display"
                tint: bar.openPanel === "hinhAnh" ? Theme.brandBlue : Theme.overlayText
                hint: bar.t("screen.view")
                onClicked: bar.toggle("hinhAnh")
            }
            ToolButton {
                objectName: "moreButton"
                icon: "ellipsis.circle"
                tint: bar.openPanel === "them" ? Theme.brandBlue : Theme.overlayText
                hint: bar.t("screen.more")
                onClicked: bar.toggle("them")
            }
            ToolButton {
                objectName: "fullScreenButton"
                icon: "arrow.up.left.and.arrow.down.right"
                hint: bar.t("screen.fullscreen")
                onClicked: {
                    const window = bar.Window.window
                    if (window)
                        window.visibility = window.visibility === Window.FullScreen ? Window.Windowed : Window.FullScreen
                }
            }
            ToolButton {
                objectName: "hideBarButton"
                icon: "chevron.up"
                hint: bar.t("screen.bar.hide")
                onClicked: bar.model.hienThanh = false
            }
            Rectangle {
                id: divider
                Layout.preferredWidth: 1
                Layout.preferredHeight: 18
                Layout.leftMargin: 2
                Layout.rightMargin: 2
                color: Theme.overlayQuaternary
            }
            ToolButton {
                id: disconnectButton
                objectName: "disconnectButton"
                icon: "xmark.circle.fill"
                tint: Theme.red
                hint: bar.t("screen.disconnect")
                onClicked: bar.model.disconnect()
            }
        }
    }

    // Where the bar's hide button comes back: bringing the bar back never leaves the pointer on the
    // disconnect button, and a second click hides the bar again.
    ToolButton {
        objectName: "showBarButton"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.rightMargin: row.anchors.rightMargin + row.pastHideButton
        anchors.topMargin: row.anchors.topMargin
        icon: "chevron.down"
        hint: bar.t("screen.bar.show")
        opacity: bar.model.hienThanh ? 0 : 1
        visible: opacity > 0
        enabled: !bar.model.hienThanh
        onClicked: bar.model.hienThanh = true
        Behavior on opacity {
            NumberAnimation { duration: 180; easing.type: Easing.OutCubic }
        }
    }
}
