import QtQuick
import QtQuick.Layouts
import Ryn.Panel
import Ryn.Ui

// The host panel: this machine's ID and passcode with whether a viewer can reach it yet, the
// current viewer's session, the stream server's switch and, at the detailed level, the system's
// screen-sharing switch with the server's figures. It keeps only view state; everything shown
// comes from the ports, and every control calls one of them.
ModeScaffold {
    id: root

    property HostStatus host: InstalledPorts.hostStatus
    property ScreenSharing sharing: InstalledPorts.screenSharing
    property BrowserLink browserLink: InstalledPorts.browserLink
    property PanelSettings settings: InstalledPorts.settings

    property bool showPasscode: false

    readonly property string deviceID: host?.deviceID ?? ""
    readonly property bool isReady: linkStatus.online && deviceID !== ""
    readonly property string peer: host?.clientDescription ?? ""
    // A viewer served now is not "getting ready": whatever the pairing link's state and the ID (a
    // viewer on the local network needs neither), this machine is reachable and in use.
    readonly property bool serving: peer !== ""
    readonly property string link: browserLink ? browserLink.linkFor(deviceID) : ""
    readonly property bool detailed: settings?.detail === PanelSettings.Detailed
    readonly property bool running: host?.running ?? false
    // Hidden, the code is never read: only these bullets enter the view.
    readonly property string codeText: showPasscode ? (host?.groupedPasscode ?? "") : "\u2022 \u2022 \u2022  \u2022 \u2022 \u2022"

    subtitle: L10n.t("app.tagline.client")

    LinkStatus {
        id: linkStatus
        relay: root.c?.relay ?? null
    }

    CopiedFlag {
        id: idCopied
    }

    CopiedFlag {
        id: linkCopied
    }

    function relayTextKey() {
        const keys = {
            "status.connecting": "client.relay.connecting",
            "status.online": "client.relay.online",
            "status.failed": "client.relay.failed"
        }
        return keys[linkStatus.textKey] ?? "client.relay.off"
    }

    function copyID() {
        PanelActions.copyText(deviceID)
        idCopied.flash()
    }

    function copyLink() {
        PanelActions.copyText(link)
        linkCopied.flash()
    }

    function shareLink() {
        PanelActions.shareByMail(L10n.t("client.share.subject"), L10n.t("client.share.message"), link)
    }

    function renewPasscode() {
        host.newPasscode()
        showPasscode = true
    }

    function toggleStream() {
        if (running)
            host.stop()
        else
            host.start()
    }

    // The identity card.
    Item {
        objectName: "identityCard"
        implicitHeight: identity.implicitHeight
        Layout.fillWidth: true

        Rectangle {
            anchors.fill: parent
            radius: 14
            color: Theme.alpha(Theme.primaryText, 0.05)
            border.width: 1
            border.color: Theme.alpha(Theme.brandBlue, 0.18)
        }

        ColumnLayout {
            id: identity
            width: parent.width
            spacing: 0

            Item {
                id: statusRow
                objectName: "statusRow"
                readonly property bool ready: root.isReady
                readonly property bool good: root.isReady || root.serving
                implicitHeight: statusLine.implicitHeight + 18
                clip: true
                Layout.fillWidth: true
                Layout.margins: 1
                Layout.bottomMargin: 0

                // Rounded at the top only: the lower corners are cut off.
                Rectangle {
                    width: parent.width
                    height: parent.height + 14
                    radius: 13
                    color: Theme.alpha(statusRow.good ? Theme.green : Theme.orange, 0.1)
                }

                RowLayout {
                    id: statusLine
                    x: 11
                    width: parent.width - 22
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8

                    Glyph {
                        objectName: "statusSymbol"
                        name: statusRow.good ? "checkmark.circle.fill" : "hourglass"
                        size: 13
                        color: statusRow.good ? Theme.green : Theme.orange
                    }

                    UiText {
                        objectName: "readyText"
                        text: L10n.t(root.serving ? "client.serving" : root.isReady ? "client.ready" : "client.preparing")
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }

                    UiText {
                        objectName: "relayText"
                        text: L10n.t(root.relayTextKey())
                        font.pixelSize: 10
                        color: Theme.secondaryText
                        Layout.leftMargin: 6
                    }
                }
            }

            RowDivider {
                Layout.fillWidth: true
            }

            RowLayout {
                spacing: 10
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                Layout.topMargin: 10
                Layout.bottomMargin: 10

                IdentityColumn {
                    label: L10n.t("client.id.label")
                    value: root.deviceID === "" ? "\u2014 \u2014 \u2014" : (root.host?.groupedID ?? "")
                    valueObjectName: "idText"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.alignment: Qt.AlignTop

                    GlyphButton {
                        objectName: "copyIDButton"
                        systemName: idCopied.active ? "checkmark" : "doc.on.doc"
                        tint: idCopied.active ? Theme.green : Theme.secondaryText
                        hint: L10n.t("client.copyID")
                        onClicked: root.copyID()
                    }

                    GlyphButton {
                        objectName: "copyLinkButton"
                        visible: root.link !== ""
                        systemName: linkCopied.active ? "checkmark" : "link"
                        tint: linkCopied.active ? Theme.green : Theme.secondaryText
                        hint: L10n.t("client.copyLink")
                        onClicked: root.copyLink()
                    }

                    GlyphButton {
                        objectName: "shareLinkButton"
                        visible: root.link !== ""
                        systemName: "square.and.arrow.up"
                        tint: Theme.brandBlue
                        hint: L10n.t("client.shareLink")
                        onClicked: root.shareLink()
                    }
                }

                Rectangle {
                    implicitWidth: 1
                    implicitHeight: 44
                    color: Theme.separator
                }

                IdentityColumn {
                    label: L10n.t("client.passcode.label")
                    value: root.codeText
                    valueObjectName: "passcodeText"
                    faint: !root.showPasscode
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.alignment: Qt.AlignTop

                    GlyphButton {
                        objectName: "showPasscodeButton"
                        systemName: root.showPasscode ? "eye.slash" : "eye"
                        hint: L10n.t(root.showPasscode ? "client.hidePasscode" : "client.showPasscode")
                        onClicked: root.showPasscode = !root.showPasscode
                    }

                    GlyphButton {
                        objectName: "newPasscodeButton"
                        systemName: "arrow.clockwise"
                        tint: Theme.orange
                        hint: L10n.t("client.newPasscode")
                        onClicked: root.renewPasscode()
                    }
                }
            }

            RowDivider {
                inset: 12
                Layout.fillWidth: true
            }

            InfoLine {
                icon: "info.circle"
                text: L10n.t("client.hint")
                Layout.fillWidth: true
            }

            InfoLine {
                objectName: "linkHint"
                visible: root.link !== ""
                icon: "link"
                text: L10n.t("client.link.hint")
                Layout.fillWidth: true
            }
        }
    }

    // The pairing server gives this machine's ID to another key: it stays this machine's until
    // the person chooses a new one.
    ActionWarning {
        objectName: "idRefusedWarning"
        visible: root.c?.relay?.idRefused ?? false
        text: L10n.format("client.idRefused", [root.host?.groupedID ?? ""])
        action: L10n.t("client.idRefused.newID")
        buttonName: "newIDButton"
        onActed: root.c.relay.takeNewID()
        Layout.fillWidth: true
    }

    Loader {
        objectName: "sessionCardSlot"
        active: root.peer !== ""
        visible: active
        Layout.fillWidth: true
        sourceComponent: ClientSessionCard {
            objectName: "sessionCard"
            peer: root.peer
            since: root.host.clientSince
            viaRelay: root.host.clientViaRelay
            quality: root.host.qualityNote
            picture: root.host.sentPicture
            bytes: root.host.bytesSent
            frames: root.host.framesSent
            onDisconnect: root.host.kickGuest()
        }
    }

    ColumnLayout {
        spacing: 6
        Layout.fillWidth: true

        RowLayout {
            spacing: 8
            Layout.fillWidth: true

            ToggleTile {
                objectName: "screenTile"
                visible: root.detailed
                icon: "display"
                title: L10n.t("client.tile.screen")
                detail: L10n.t(root.sharing?.on ? "common.on" : "common.off")
                isOn: root.sharing?.on ?? false
                tint: Theme.green
                busy: root.sharing?.busy ?? false
                onClicked: root.sharing.setOn(!root.sharing.on)
                Layout.fillWidth: true
                Layout.preferredWidth: 1
            }

            ToggleTile {
                objectName: "streamTile"
                icon: "antenna.radiowaves.left.and.right"
                title: L10n.t("client.tile.stream")
                detail: L10n.t(!root.running ? "common.off"
                                             : root.peer !== "" ? "client.tile.stream.serving" : "client.tile.stream.waiting")
                isOn: root.running
                tint: Theme.brandBlue
                onClicked: root.toggleStream()
                Layout.fillWidth: true
                Layout.preferredWidth: 1
            }
        }

        RowLayout {
            objectName: "figuresRow"
            visible: root.detailed && root.running && (root.host?.framesSent ?? 0) > 0
            spacing: 12
            Layout.fillWidth: true
            Layout.leftMargin: 2
            Layout.rightMargin: 2

            Metric {
                icon: "film"
                value: L10n.format("client.metric.frames", [root.host?.framesSent ?? 0])
                tint: Theme.brandBlue
            }

            Metric {
                objectName: "bytesFigure"
                icon: "arrow.up.circle"
                value: SessionFigures.kilobytes(root.host?.bytesSent ?? 0)
                tint: Theme.cyan
            }

            Item {
                Layout.fillWidth: true
            }

            Metric {
                icon: "point.3.connected.trianglepath.dotted"
                value: L10n.format("client.metric.port", [root.host?.port ?? 0])
            }
        }

        RowLayout {
            objectName: "qualityRow"
            visible: root.detailed && (root.host?.qualityNote ?? "") !== ""
            spacing: 12
            Layout.fillWidth: true
            Layout.leftMargin: 2
            Layout.rightMargin: 2

            Metric {
                icon: "antenna.radiowaves.left.and.right"
                value: root.host?.qualityNote ?? ""
                tint: Theme.orange
            }

            Item {
                Layout.fillWidth: true
            }
        }

        Hint {
            objectName: "serverWarning"
            visible: (root.host?.message ?? "") !== ""
            icon: "exclamationmark.triangle.fill"
            text: root.host?.message ?? ""
            color: Theme.red
            Layout.fillWidth: true
        }

        ActionWarning {
            objectName: "sharingWarning"
            visible: root.detailed && (root.sharing?.message ?? "") !== ""
            text: root.sharing?.message ?? ""
            action: (root.sharing?.canOpenSettings ?? false) ? L10n.t("client.openSharing") : ""
            rowName: "openSharingRow"
            buttonName: "openSharingButton"
            onActed: root.sharing.openSettings()
            Layout.fillWidth: true
        }
    }
}
