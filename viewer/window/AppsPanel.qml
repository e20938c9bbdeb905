import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ryn.RemoteScreen
import Ryn.Ui

// The applications panel: the button that shows the whole screen again while the stream shows one
// application, the switch between running and installed applications, and their rows. The list
// makes only the rows in view, so a host with thousands of applications stays quick.
ListView {
    id: panel

    required property RemoteScreenModel screen
    required property ToolbarPanelModel frame
    // Whether the list scrolls in a view of its own height or shows all its rows.
    property bool scrolls: false
    readonly property AppsPanelModel apps: panelModel

    function t(key) {
        panelModel.language
        return panelModel.t(key)
    }

    implicitHeight: contentHeight
    interactive: panel.scrolls
    clip: true
    spacing: 0
    boundsBehavior: Flickable.StopAtBounds
    model: panel.frame.xemDaCai ? panelModel.installed : panelModel.running
    ScrollBar.vertical: ScrollBar {
        policy: panel.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
    }

    AppsPanelModel {
        id: panelModel
        screen: panel.screen
    }

    header: Column {
        width: panel.width - (panel.scrolls ? 10 : 0)
        spacing: 8
        bottomPadding: 8

        Item {
            objectName: "showWholeScreen"
            visible: panelModel.focusedApp !== ""
            width: parent.width
            height: visible ? wholeRow.implicitHeight + 12 : 0
            Rectangle {
                anchors.fill: parent
                radius: 8
                color: Qt.rgba(Theme.brandBlue.r, Theme.brandBlue.g, Theme.brandBlue.b, 0.16)
            }
            RowLayout {
                id: wholeRow
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                spacing: 6
                Glyph {
                    name: "rectangle.dashed"
                    size: 13
                    color: Theme.brandBlue
                }
                UiText {
                    text: panel.t("screen.showAll")
                    elide: Text.ElideRight
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    color: Theme.overlayText
                    Layout.fillWidth: true
                }
            }
            MouseArea {
                anchors.fill: parent
                onClicked: panelModel.showWholeScreen()
            }
        }

        // The switch between the two lists.
        Rectangle {
            width: parent.width
            height: 24
            radius: 6
            color: Qt.rgba(Theme.overlayQuaternary.r, Theme.overlayQuaternary.g, Theme.overlayQuaternary.b, 0.12)
            Row {
                anchors.fill: parent
                anchors.margins: 2
                Repeater {
                    model: [false, true]
                    Rectangle {
                        id: segment
                        required property bool modelData
                        objectName: modelData ? "installedTab" : "runningTab"
                        readonly property bool chosen: panel.frame.xemDaCai === modelData
                        width: (parent.width) / 2
                        height: parent.height
                        radius: 5
                        color: chosen ? Qt.rgba(1, 1, 1, 0.22) : "transparent"
                        UiText {
                            anchors.fill: parent
                            anchors.leftMargin: 4
                            anchors.rightMargin: 4
                            text: {
                                panelModel.language
                                return segment.modelData
                                    ? panelModel.format("screen.apps.all", String(panelModel.installedCount))
                                    : panelModel.format("screen.apps.running.count", String(panelModel.runningCount))
                            }
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideRight
                            font.pixelSize: 11
                            font.weight: segment.chosen ? Font.DemiBold : Font.Normal
                            color: Theme.overlayText
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: panel.frame.xemDaCai = segment.modelData
                        }
                    }
                }
            }
        }

        UiText {
            objectName: "noApps"
            visible: panel.count === 0
            text: panel.t("screen.apps.none")
            font.pixelSize: 11
            color: Theme.overlaySecondaryText
        }
    }

    delegate: Item {
        id: row
        required property string appId
        required property string name
        required property string stateKey
        required property string iconSource
        required property bool windows
        required property bool focused
        readonly property bool installedRow: panel.frame.xemDaCai

        objectName: "app:" + appId
        width: panel.width - (panel.scrolls ? 10 : 0)
        height: 34

        Rectangle {
            anchors.fill: parent
            radius: 8
            color: row.focused ? Qt.rgba(Theme.brandBlue.r, Theme.brandBlue.g, Theme.brandBlue.b, 0.12) : "transparent"
        }

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 6
            anchors.rightMargin: 6
            spacing: 8

            Item {
                Layout.preferredWidth: 22
                Layout.preferredHeight: 22
                Image {
                    id: icon
                    objectName: "appIcon"
                    anchors.fill: parent
                    source: row.iconSource
                    sourceSize: Qt.size(44, 44)
                    asynchronous: true
                    cache: false
                    // An icon that does not decode comes as one transparent pixel.
                    readonly property bool decoded: status === Image.Ready && implicitWidth > 1
                    visible: decoded
                }
                Rectangle {
                    objectName: "iconPlaceholder"
                    anchors.fill: parent
                    visible: !icon.decoded
                    radius: 5
                    color: Theme.overlayQuaternary
                    Glyph {
                        anchors.centerIn: parent
                        name: "app"
                        size: 12
                        color: Theme.overlaySecondaryText
                    }
                }
            }
            Column {
                Layout.fillWidth: true
                Layout.minimumWidth: 20
                UiText {
                    objectName: "appName"
                    width: parent.width
                    text: row.name
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: Theme.overlayText
                }
                UiText {
                    width: parent.width
                    visible: row.stateKey !== ""
                    text: row.stateKey !== "" ? panel.t(row.stateKey) : ""
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 9
                    color: Theme.overlaySecondaryText
                }
            }
            AppRowButton {
                objectName: "capture"
                visible: !row.installedRow
                icon: "rectangle.inset.filled"
                tint: Theme.brandBlue
                hint: panel.t(row.windows ? "screen.onlyThis" : "screen.noWindow")
                onClicked: panelModel.command("capture", row.appId, row.name)
            }
            AppRowButton {
                objectName: "focus"
                visible: !row.installedRow
                icon: "arrow.right.circle"
                hint: { panelModel.language; return panelModel.format("screen.switchTo", row.name) }
                onClicked: panelModel.command("focus", row.appId, row.name)
            }
            AppRowButton {
                objectName: "quit"
                visible: !row.installedRow
                icon: "xmark.circle"
                tint: Theme.red
                hint: panel.t("screen.close")
                onClicked: panelModel.command("quit", row.appId, row.name)
            }
            AppRowButton {
                objectName: "launch"
                visible: row.installedRow
                icon: "arrow.up.forward.app"
                tint: Theme.brandBlue
                hint: panel.t("screen.openApp")
                onClicked: panelModel.command("launch", row.appId, row.name)
            }
        }
    }
}
