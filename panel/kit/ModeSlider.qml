import QtQuick
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Ryn.Panel
import Ryn.Ui

// The two-way switch between this machine's roles, controlled and controlling, named as the role
// picker names them, as wide as it is given. The thumb sits under the client half also while no role is
// set. A tap on the half that is not selected emits `change` with its role; the slider does not
// move by itself: the caller stores the role and the slider follows `mode`.
Item {
    id: root

    property int mode: PanelCoordinator.Unset

    signal change(int mode)

    readonly property real segmentWidth: width * 0.5

    implicitWidth: 200
    implicitHeight: 28

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Theme.alpha(Theme.secondaryText, 0.15)
    }

    Item {
        id: thumb
        objectName: "modeSliderThumb"
        width: root.segmentWidth
        height: root.height
        x: root.mode === PanelCoordinator.Remote ? root.segmentWidth : 0

        // The software renderer runs no shaders: there the thumb has no shadow.
        layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
        layer.effect: DropShadow {
            color: Theme.alpha(Theme.brandBlue, 0.35)
            radius: 3
            samples: 7
            horizontalOffset: 0
            verticalOffset: 1
            transparentBorder: true
        }

        // Close to the spring of the original design: quick, barely overshooting.
        Behavior on x {
            NumberAnimation {
                duration: 320
                easing.type: Easing.OutCubic
            }
        }

        BrandFill {
            anchors.fill: parent
            radius: height / 2
        }
    }

    // A layout, not Row: in this module Row is the kit's list row.
    RowLayout {
        spacing: 0

        Repeater {
            model: [
                { mode: PanelCoordinator.Client, symbol: "desktopcomputer", name: "Client", title: "picker.client.title" },
                { mode: PanelCoordinator.Remote, symbol: "laptopcomputer", name: "Remote", title: "picker.remote.title" }
            ]

            delegate: Item {
                id: segment

                required property var modelData
                readonly property bool selected: root.mode === modelData.mode

                objectName: "modeSlider" + modelData.name
                Layout.preferredWidth: root.segmentWidth
                Layout.preferredHeight: 28

                RowLayout {
                    anchors.centerIn: parent
                    spacing: 5

                    Glyph {
                        name: segment.modelData.symbol
                        size: 10
                        color: segment.selected ? Theme.white : Theme.secondaryText
                    }

                    UiText {
                        objectName: "modeSliderTitle"
                        text: L10n.t(segment.modelData.title)
                        color: segment.selected ? Theme.white : Theme.secondaryText
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                    }
                }

                TapHandler {
                    onTapped: {
                        if (!segment.selected)
                            root.change(segment.modelData.mode)
                    }
                }
            }
        }
    }
}
