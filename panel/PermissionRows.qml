import QtQuick
import QtQuick.Layouts
import Ryn.Panel
import Ryn.Ui

// The two permissions of a host, each granted or with its button, and while either is missing
// the two hints about them. Read again each time the rows come on screen.
ColumnLayout {
    id: root

    required property PanelPermissions permissions

    readonly property bool allGranted: permissions.coGhiManHinh && permissions.coTroNang

    spacing: 0

    Component.onCompleted: permissions.refresh()

    component Permission: SettingRow {
        id: row

        required property PanelPermissions permissions
        required property bool accessibility
        readonly property bool granted: accessibility ? permissions.coTroNang : permissions.coGhiManHinh

        active: granted
        Layout.fillWidth: true

        Item {
            implicitWidth: row.granted ? grantedMark.implicitWidth : button.implicitWidth
            implicitHeight: row.granted ? grantedMark.implicitHeight : button.implicitHeight

            RowLayout {
                id: grantedMark
                objectName: "granted"
                visible: row.granted
                spacing: 4

                Glyph {
                    name: "checkmark.circle.fill"
                    size: 11
                    color: Theme.green
                }

                UiText {
                    text: L10n.t("perm.granted")
                    font.pixelSize: 11
                    color: Theme.secondaryText
                }
            }

            MiniButton {
                id: button
                objectName: "permissionButton"
                visible: !row.granted
                tint: Theme.orange
                // Asked again whenever a grant changes, as a request records the build.
                title: {
                    void [row.permissions.coGhiManHinh, row.permissions.coTroNang]
                    return L10n.t(row.permissions.askedByThisBuild(row.accessibility) ? "perm.open" : "perm.grant")
                }
                onClicked: row.permissions.requestOrOpenSettings(row.accessibility)
            }
        }
    }

    Permission {
        objectName: "screenPermission"
        permissions: root.permissions
        accessibility: false
        icon: "rectangle.inset.filled.and.person.filled"
        title: L10n.t("perm.screen.title")
        subtitle: L10n.t("perm.screen.subtitle")
    }

    RowDivider { inset: 49; Layout.fillWidth: true }

    Permission {
        objectName: "inputPermission"
        permissions: root.permissions
        accessibility: true
        icon: "hand.tap"
        title: L10n.t("perm.input.title")
        subtitle: L10n.t("perm.input.subtitle")
    }

    Hint {
        objectName: "staleHint"
        visible: !root.allGranted
        icon: "exclamationmark.triangle.fill"
        text: L10n.t("perm.stale")
        color: Theme.orange
        Layout.fillWidth: true
        Layout.leftMargin: 10
        Layout.rightMargin: 10
        Layout.topMargin: 6
    }

    Hint {
        objectName: "permissionHint"
        visible: !root.allGranted
        icon: "info.circle"
        text: L10n.t("perm.hint")
        color: Theme.secondaryText
        Layout.fillWidth: true
        Layout.leftMargin: 10
        Layout.rightMargin: 10
        Layout.bottomMargin: 9
    }
}
