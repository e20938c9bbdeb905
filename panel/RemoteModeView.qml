import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ryn.Panel
import Ryn.Ui

// The remote panel: the saved machines, each opening its screen in a window of its own, with the
// menu that ends that window's connection, wakes the machine, takes a new passcode or removes it;
// and the form that adds a machine by its ID and passcode. It keeps only view state: the list is
// the book's, the open windows are the screens'.
ModeScaffold {
    id: root

    property SavedDevices book: InstalledPorts.devices
    property OpenScreens screens: InstalledPorts.openScreens

    property bool showAdd: false
    // The UUID of the one machine whose passcode row is open; empty for none.
    property string editingCodeFor: ""
    // The note after a wake request: the machine's name, empty for none, and whether the packets
    // went out.
    property string wakeNoteName: ""
    property bool wakeSent: true
    property int wakeNoteMs: 4000

    readonly property alias devices: deviceList
    readonly property alias form: addForm

    subtitle: L10n.t("app.tagline.remote")

    DeviceListModel {
        id: deviceList
        book: root.book
        screens: root.screens
    }

    AddDeviceForm {
        id: addForm
        book: root.book
    }

    DigitText {
        id: editedCode
        mostDigits: 6
    }

    function toggleAddForm() {
        showAdd = !showAdd
        addForm.clearError()
    }

    function saveNewDevice() {
        if (addForm.save())
            showAdd = false
    }

    function resetAddForm() {
        addForm.reset()
        showAdd = false
    }

    function openScreen(deviceID) {
        screens?.open(deviceID)
    }

    function disconnectScreen(deviceID) {
        screens?.disconnect(deviceID)
    }

    function wakeDevice(deviceID, name) {
        wakeSent = deviceList.wake(deviceID)
        wakeNoteName = name
        wakeNoteEnd.createObject(root)
    }

    function beginCodeEdit(key) {
        editedCode.text = ""
        editingCodeFor = key
    }

    // A code given again for a machine being reached (its window is open, or it refused the code
    // it had) reaches it with the new code at once.
    function saveEditedCode(deviceID, reconnect) {
        if (!deviceList.saveCode(deviceID, editedCode.text))
            return
        editingCodeFor = ""
        if (reconnect)
            openScreen(deviceID)
    }

    // Each wake request clears the note 4 s later, whichever note is shown by then.
    Component {
        id: wakeNoteEnd
        Timer {
            interval: root.wakeNoteMs
            running: true
            onTriggered: {
                root.wakeNoteName = ""
                destroy()
            }
        }
    }

    ColumnLayout {
        spacing: 0
        Layout.fillWidth: true

        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            Layout.leftMargin: 2
            Layout.rightMargin: 2
            Layout.bottomMargin: 6

            SectionLabel {
                text: L10n.t("remote.section")
            }

            Item {
                Layout.fillWidth: true
            }

            Rectangle {
                objectName: "addButton"
                implicitWidth: addLabel.implicitWidth + 16
                implicitHeight: addLabel.implicitHeight + 6
                radius: height / 2
                color: Theme.alpha(Theme.brandBlue, 0.14)

                RowLayout {
                    id: addLabel
                    anchors.centerIn: parent
                    spacing: 4

                    Glyph {
                        name: root.showAdd ? "minus" : "plus"
                        size: 9
                        color: Theme.brandBlue
                    }

                    UiText {
                        text: L10n.t(root.showAdd ? "common.close" : "remote.add")
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        color: Theme.brandBlue
                    }
                }

                MouseArea {
                    anchors.fill: parent
                    onClicked: root.toggleAddForm()
                }
            }
        }

        Card {
            objectName: "deviceCard"
            padding: 0
            Layout.fillWidth: true

            InfoLine {
                objectName: "emptyLine"
                visible: deviceList.count === 0 && !root.showAdd
                icon: "plus.rectangle.on.rectangle"
                text: L10n.t("remote.empty")
                Layout.fillWidth: true
            }

            Repeater {
                objectName: "deviceRows"
                model: deviceList

                delegate: ColumnLayout {
                    id: entry

                    required property int index
                    required property string key
                    required property string name
                    required property string deviceID
                    required property string subtitle
                    required property bool isOpen
                    required property bool canWake
                    required property bool codeRefused

                    objectName: "device-" + deviceID
                    spacing: 0
                    Layout.fillWidth: true

                    RowDivider {
                        visible: entry.index > 0
                        inset: 12
                        Layout.fillWidth: true
                    }

                    Item {
                        implicitHeight: row.implicitHeight
                        Layout.fillWidth: true

                        MouseArea {
                            objectName: "rowArea"
                            anchors.fill: parent
                            onClicked: root.openScreen(entry.deviceID)
                        }

                        Row {
                            id: row
                            width: parent.width
                            icon: "macmini.fill"
                            tint: Theme.brandBlue
                            title: entry.name
                            subtitle: entry.subtitle
                            monoSubtitle: true

                            RowLayout {
                                spacing: 6

                                GlyphButton {
                                    objectName: entry.isOpen ? "disconnectButton" : "openButton"
                                    systemName: entry.isOpen ? "xmark.circle.fill" : "play.display"
                                    tint: entry.isOpen ? Theme.red : Theme.brandBlue
                                    hint: L10n.t(entry.isOpen ? "remote.disconnect" : "remote.open")
                                    onClicked: entry.isOpen ? root.disconnectScreen(entry.deviceID)
                                                            : root.openScreen(entry.deviceID)
                                }

                                GlyphButton {
                                    objectName: "moreButton"
                                    systemName: "ellipsis.circle"
                                    hint: L10n.t("remote.more")
                                    implicitWidth: 22
                                    onClicked: menu.popup()
                                }
                            }
                        }
                    }

                    UiText {
                        objectName: "codeRefusedNote"
                        visible: entry.codeRefused && root.editingCodeFor !== entry.key
                        text: L10n.t("remote.codeRefused")
                        font.pixelSize: 11
                        color: Theme.orange
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                        Layout.leftMargin: 50
                        Layout.rightMargin: 12
                        Layout.bottomMargin: 9

                        MouseArea {
                            anchors.fill: parent
                            onClicked: root.beginCodeEdit(entry.key)
                        }
                    }

                    DeviceMenu {
                        id: menu
                        objectName: "deviceMenu"
                        isOpen: entry.isOpen
                        canWake: entry.canWake
                        onOpenChosen: root.openScreen(entry.deviceID)
                        onDisconnectChosen: root.disconnectScreen(entry.deviceID)
                        onWakeChosen: root.wakeDevice(entry.deviceID, entry.name)
                        onReenterChosen: root.beginCodeEdit(entry.key)
                        onDeleteChosen: deviceList.remove(entry.key)
                    }

                    // The request on a line of its own, whole in either language, above the
                    // field and its buttons.
                    ColumnLayout {
                        objectName: "passcodeRow"
                        visible: root.editingCodeFor === entry.key
                        spacing: 6
                        Layout.fillWidth: true
                        Layout.leftMargin: 12
                        Layout.rightMargin: 12
                        Layout.bottomMargin: 9

                        UiText {
                            objectName: "passcodeRequest"
                            text: L10n.t("remote.reenter")
                            font.pixelSize: 11
                            color: Theme.secondaryText
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }

                        RowLayout {
                            spacing: 8
                            Layout.fillWidth: true

                            DigitField {
                                objectName: "passcodeField"
                                digits: editedCode
                                placeholderText: L10n.t("remote.field.code")
                                Layout.fillWidth: true
                            }

                            MiniButton {
                                objectName: "passcodeSave"
                                title: L10n.t("remote.save")
                                filled: true
                                onClicked: root.saveEditedCode(entry.deviceID, entry.isOpen || entry.codeRefused)
                            }

                            MiniButton {
                                objectName: "passcodeCancel"
                                title: L10n.t("remote.cancel")
                                tint: Theme.secondaryText
                                onClicked: root.editingCodeFor = ""
                            }
                        }
                    }
                }
            }

            RowDivider {
                visible: root.showAdd && deviceList.count > 0
                Layout.fillWidth: true
            }

            ColumnLayout {
                objectName: "addForm"
                visible: root.showAdd
                spacing: 7
                Layout.fillWidth: true
                Layout.margins: 12

                PanelField {
                    objectName: "nameField"
                    text: addForm.name
                    placeholderText: L10n.t("remote.field.name")
                    onTextEdited: addForm.name = text
                    Layout.fillWidth: true
                }

                RowLayout {
                    spacing: 7
                    Layout.fillWidth: true

                    DigitField {
                        objectName: "idField"
                        digits: addForm.id
                        placeholderText: L10n.t("remote.field.id")
                        Layout.fillWidth: true
                    }

                    DigitField {
                        objectName: "codeField"
                        digits: addForm.code
                        placeholderText: L10n.t("remote.field.code")
                        Layout.preferredWidth: 108
                    }
                }

                UiText {
                    objectName: "formNote"
                    text: addForm.errorKey !== "" ? L10n.t(addForm.errorKey) : L10n.t("remote.codeSource")
                    color: addForm.errorKey !== "" ? Theme.red : Theme.secondaryText
                    font.pixelSize: addForm.errorKey !== "" ? 11 : 10
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }

                RowLayout {
                    spacing: 6
                    Layout.fillWidth: true

                    Item {
                        Layout.fillWidth: true
                    }

                    MiniButton {
                        objectName: "formCancel"
                        title: L10n.t("remote.cancel")
                        tint: Theme.secondaryText
                        onClicked: root.resetAddForm()
                    }

                    MiniButton {
                        objectName: "formSave"
                        title: L10n.t("remote.save")
                        filled: true
                        onClicked: root.saveNewDevice()
                    }
                }
            }
        }
    }

    Hint {
        objectName: "wakeNote"
        visible: root.wakeNoteName !== ""
        icon: root.wakeSent ? "bolt.fill" : "exclamationmark.triangle.fill"
        text: L10n.format(root.wakeSent ? "remote.wake.sent" : "remote.wake.failed", [root.wakeNoteName])
        color: root.wakeSent ? Theme.green : Theme.orange
        Layout.fillWidth: true
    }

    Hint {
        icon: "hand.tap"
        text: L10n.t("remote.hint")
        Layout.fillWidth: true
    }
}
