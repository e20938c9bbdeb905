import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Ryn.Panel
import Ryn.Ui

// The content of the licences-and-trademarks window: the application's icon, name, tagline,
// version and rights line, the link to the website where the build has one and a button that
// copies the whole text, then one card per legal note. Its texts follow the language in use.
Item {
    id: root

    required property LegalTexts legal
    readonly property alias copied: copiedFlag.active
    property alias copyHoldMs: copiedFlag.holdMs

    implicitWidth: 460
    implicitHeight: 420

    function copyFullText() {
        PanelActions.copyText(legal.plainText())
        copiedFlag.flash()
    }

    CopiedFlag {
        id: copiedFlag
    }

    PanelBackground {
        anchors.fill: parent
    }

    Flickable {
        id: scroller
        objectName: "legalScroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: page.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ColumnLayout {
            id: page
            width: scroller.width
            spacing: 0

            Item {
                implicitHeight: header.implicitHeight + 56
                Layout.fillWidth: true

                BrandFill {
                    anchors.fill: parent
                    opacity: 0.12
                }

                Divider {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    strength: 0.5
                }

                ColumnLayout {
                    id: header
                    y: 34
                    width: parent.width
                    spacing: 10

                    Item {
                        implicitWidth: 76
                        implicitHeight: 76
                        Layout.alignment: Qt.AlignHCenter

                        // No shadow where the software renderer runs no shaders.
                        layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
                        layer.effect: DropShadow {
                            color: Theme.alpha(Theme.brandBlue, 0.35)
                            radius: 12
                            samples: 25
                            horizontalOffset: 0
                            verticalOffset: 4
                            transparentBorder: true
                        }

                        BrandMark {
                            anchors.fill: parent
                            size: 76
                            layer.enabled: false
                        }
                    }

                    Item {
                        implicitWidth: name.implicitWidth
                        implicitHeight: name.implicitHeight
                        Layout.alignment: Qt.AlignHCenter

                        UiText {
                            id: name
                            text: "Ryn"
                            font.pixelSize: 26
                            font.weight: Font.Bold
                            visible: false
                        }

                        LinearGradient {
                            anchors.fill: parent
                            source: name
                            start: Qt.point(0, 0)
                            end: Qt.point(width, height)
                            gradient: Gradient {
                                GradientStop { position: 0; color: Theme.brandBlue }
                                GradientStop { position: 1; color: Theme.brandViolet }
                            }
                        }
                    }

                    UiText {
                        text: L10n.t("brand.tagline")
                        color: Theme.secondaryText
                        font.pixelSize: 12
                        Layout.alignment: Qt.AlignHCenter
                    }

                    Rectangle {
                        implicitWidth: version.implicitWidth + 18
                        implicitHeight: version.implicitHeight + 6
                        radius: height / 2
                        color: Theme.alpha(Theme.primaryText, 0.07)
                        Layout.alignment: Qt.AlignHCenter

                        UiText {
                            id: version
                            objectName: "legalVersion"
                            anchors.centerIn: parent
                            text: L10n.format("settings.about.version", [PanelActions.appVersion])
                            color: Theme.secondaryText
                            font.pixelSize: 11
                            font.weight: Font.Medium
                        }
                    }

                    UiText {
                        text: L10n.t("legal.copyright")
                        color: Theme.secondaryText
                        font.pixelSize: 11
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        Layout.alignment: Qt.AlignHCenter
                        Layout.maximumWidth: page.width - 44
                    }

                    RowLayout {
                        spacing: 8
                        Layout.alignment: Qt.AlignHCenter
                        Layout.topMargin: 2

                        // Only where the build names the product's website.
                        LinkLabel {
                            objectName: "legalWebsite"
                            visible: text !== ""
                            symbol: "safari"
                            text: root.legal?.website ?? ""
                            color: Theme.brandBlue
                            onClicked: Qt.openUrlExternally("https://" + text)
                        }

                        LinkLabel {
                            objectName: "legalCopy"
                            symbol: root.copied ? "checkmark" : "doc.on.doc"
                            text: root.copied ? L10n.t("legal.copied") : L10n.t("legal.copy")
                            color: root.copied ? Theme.green : Theme.secondaryText
                            onClicked: root.copyFullText()
                        }
                    }
                }
            }

            ColumnLayout {
                spacing: 12
                Layout.fillWidth: true
                Layout.leftMargin: 22
                Layout.rightMargin: 22
                Layout.topMargin: 18
                Layout.bottomMargin: 22

                Repeater {
                    model: root.legal?.sections ?? []

                    delegate: LegalCard {
                        required property var modelData
                        objectName: "legalCard:" + modelData.titleKey
                        icon: modelData.icon
                        title: L10n.t(modelData.titleKey)
                        body: L10n.format(modelData.bodyKey, modelData.bodyValues)
                        Layout.fillWidth: true
                    }
                }
            }
        }
    }
}
