import QtQuick
import QtTest
import Ryn.Panel
import Ryn.Panel.Testing
import Ryn.Ui
import Ryn.Ui.Testing

Item {
    id: stage
    width: 420
    height: 900

    StrictTestCase {
        id: testCase
        name: "RemoteModeView"
        when: windowShown

        Component {
            id: coordinatorComponent
            FakePanelCoordinator {}
        }
        Component {
            id: bookComponent
            TestDeviceBook {}
        }
        Component {
            id: screensComponent
            FakeOpenScreens {}
        }
        Component {
            id: viewComponent
            RemoteModeView {
                width: 400
            }
        }

        // Valid IDs: the ninth digit is the check digit of the first eight.
        readonly property string firstID: "123456782"
        readonly property string secondID: "987654324"

        property TestDeviceBook book
        property FakeOpenScreens screens

        function init() {
            PanelFixture.language = "en"
            book = createTemporaryObject(bookComponent, stage)
            screens = createTemporaryObject(screensComponent, stage)
        }

        function makeView() {
            return createTemporaryObject(viewComponent, stage, {
                c: createTemporaryObject(coordinatorComponent, stage), book: book, screens: screens
            })
        }

        function item(under, name) {
            return findChild(under, name)
        }

        function shown(under, name) {
            const found = item(under, name)
            return found !== null && found.visible
        }

        function rowOf(view, deviceID) {
            return item(view, "device-" + deviceID)
        }

        function openForm(view) {
            mouseClick(item(view, "addButton"))
            verify(shown(view, "addForm"))
        }

        function type(field, text) {
            field.forceActiveFocus()
            for (const c of text)
                keyClick(c)
        }

        function paste(field, text) {
            field.forceActiveFocus()
            PanelActions.copyText(text)
            keySequence(StandardKey.Paste)
        }

        // Opens the row's more-menu and chooses an entry.
        function choose(row, name) {
            mouseClick(item(row, "moreButton"))
            const entry = findChild(row, name)
            tryVerify(() => entry.menu.opened)
            mouseClick(entry)
            tryVerify(() => !entry.menu.visible)
        }

        function test_emptyBookShowsOnlyTheEmptyLine() {
            const view = makeView()
            verify(shown(view, "emptyLine"))
            verify(!shown(view, "addForm"))
            openForm(view)
            verify(!shown(view, "emptyLine"))
        }

        function test_fieldsRegroup_data() {
            return [
                { tag: "typed ID with dashes", field: "idField", how: "type", text: "123-456-789", shown: "123 456 789" },
                { tag: "pasted ID with dashes", field: "idField", how: "paste", text: "123-456-789", shown: "123 456 789" },
                { tag: "typed ten digits", field: "idField", how: "type", text: "1234567890", shown: "123 456 789" },
                { tag: "pasted ten digits", field: "idField", how: "paste", text: "1234567890", shown: "123 456 789" },
                { tag: "typed letters", field: "idField", how: "type", text: "1a2b3c4", shown: "123 4" },
                { tag: "pasted Arabic-Indic digits", field: "idField", how: "paste", text: "12\u0663\u06644", shown: "124" },
                { tag: "typed code", field: "codeField", how: "type", text: "1234567", shown: "123 456" },
                { tag: "pasted code", field: "codeField", how: "paste", text: "code: 12-34-56", shown: "123 456" },
            ]
        }

        function test_fieldsRegroup(data) {
            const view = makeView()
            openForm(view)
            const field = item(view, data.field)
            if (data.how === "type")
                type(field, data.text)
            else
                paste(field, data.text)
            compare(field.text, data.shown)
            compare(field.cursorPosition, field.text.length)
        }

        function test_bigPasteRegroupsAtOnce() {
            const view = makeView()
            openForm(view)
            const field = item(view, "idField")
            paste(field, "9".repeat(1024 * 1024))
            compare(field.text, "999 999 999")
        }

        function test_saveChecksInOrder_data() {
            return [
                { tag: "8-digit ID, 5-digit code", id: "12345678", code: "12345", error: "The ID must be 9 digits." },
                { tag: "bad check digit", id: "123456789", code: "123456", error: "Wrong ID — check each digit." },
                { tag: "short code", id: firstID, code: "12345", error: "The code must be 6 digits." },
            ]
        }

        function test_saveChecksInOrder(data) {
            const view = makeView()
            openForm(view)
            type(item(view, "idField"), data.id)
            type(item(view, "codeField"), data.code)
            mouseClick(item(view, "formSave"))
            compare(item(view, "formNote").text, data.error)
            verify(shown(view, "addForm"))
            compare(book.names, [])
            type(item(view, "codeField"), "1")
            compare(item(view, "formNote").text, data.error, "editing keeps the message")
        }

        function test_blankNameTakesTheBooksName() {
            const view = makeView()
            openForm(view)
            type(item(view, "nameField"), "   ")
            type(item(view, "idField"), firstID)
            type(item(view, "codeField"), "123456")
            mouseClick(item(view, "formSave"))
            compare(book.names, ["Máy 123"])
            verify(!shown(view, "addForm"))
            compare(book.passcodeOf(firstID), "123456")
            verify(rowOf(view, firstID) !== null)
        }

        function test_readdingKeepsOneRow() {
            book.preset("Office", firstID, "111111")
            const view = makeView()
            openForm(view)
            type(item(view, "idField"), firstID)
            type(item(view, "codeField"), "222222")
            mouseClick(item(view, "formSave"))
            compare(book.names, ["Office"])
            compare(item(view, "deviceRows").count, 1)
            compare(book.passcodeOf(firstID), "222222")
        }

        function test_closingTheFormKeepsTextAndDropsTheMessage() {
            const view = makeView()
            openForm(view)
            type(item(view, "idField"), "12")
            mouseClick(item(view, "formSave"))
            mouseClick(item(view, "addButton"))
            openForm(view)
            compare(item(view, "idField").text, "12")
            compare(item(view, "formNote").text, L10n.t("remote.codeSource"))
            mouseClick(item(view, "formCancel"))
            openForm(view)
            compare(item(view, "idField").text, "")
        }

        function test_passcodeRowSavesOnlySixDigits() {
            book.preset("Office", firstID, "111111")
            const view = makeView()
            const row = rowOf(view, firstID)
            choose(row, "reenterItem")
            verify(shown(row, "passcodeRow"))
            type(item(row, "passcodeField"), "12345")
            mouseClick(item(row, "passcodeSave"))
            verify(shown(row, "passcodeRow"))
            compare(book.passcodeOf(firstID), "111111")
            type(item(row, "passcodeField"), "67")
            compare(item(row, "passcodeField").text, "123 456")
            mouseClick(item(row, "passcodeSave"))
            verify(!shown(row, "passcodeRow"))
            compare(book.passcodeOf(firstID), "123456")
        }

        // A code given again for a machine being reached reaches it at once; for one at rest it
        // is only kept.
        function test_savingACodeReconnects_data() {
            return [
                { tag: "refused, window closed", refused: true, open: false, calls: ["open " + firstID] },
                { tag: "window open", refused: false, open: true, calls: ["open " + firstID, "open " + firstID] },
                { tag: "at rest", refused: false, open: false, calls: [] },
            ]
        }

        function test_savingACodeReconnects(data) {
            book.preset("Office", firstID, "111111")
            if (data.refused)
                book.markCodeRefused(firstID)
            if (data.open)
                screens.open(firstID)
            const view = makeView()
            let row = rowOf(view, firstID)
            if (data.refused)
                mouseClick(item(row, "codeRefusedNote"))
            else
                choose(row, "reenterItem")
            verify(shown(row, "passcodeRow"))
            type(item(row, "passcodeField"), "654321")
            mouseClick(item(row, "passcodeSave"))
            compare(book.passcodeOf(firstID), "654321")
            compare(screens.calls, data.calls)
            row = rowOf(view, firstID)
            verify(!shown(row, "passcodeRow"))
            verify(!shown(row, "codeRefusedNote"))
        }

        // The request to re-enter the code reads whole in both languages, above its field.
        function test_passcodeRequestWhole_data() {
            return [{ tag: "vi", language: "vi" }, { tag: "en", language: "en" }]
        }

        function test_passcodeRequestWhole(data) {
            PanelFixture.language = data.language
            book.preset("Office", firstID, "111111")
            const view = makeView()
            const row = rowOf(view, firstID)
            choose(row, "reenterItem")
            const request = item(row, "passcodeRequest")
            compare(request.text, L10n.t("remote.reenter"))
            verify(!request.truncated)
            verify(request.implicitWidth <= request.width || request.lineCount > 1)
            const field = item(row, "passcodeField")
            verify(field.mapToItem(row, 0, 0).y >= request.mapToItem(row, 0, request.height).y)
        }

        function test_menuItemsPerState_data() {
            return [
                { tag: "closed, no wake", open: false, wake: false, items: ["openItem", "reenterItem", "deleteItem"] },
                { tag: "open, no wake", open: true, wake: false, items: ["openItem", "disconnectItem", "reenterItem", "deleteItem"] },
                { tag: "closed, wake", open: false, wake: true, items: ["openItem", "wakeItem", "reenterItem", "deleteItem"] },
            ]
        }

        function test_menuItemsPerState(data) {
            book.preset("Office", firstID, "111111")
            if (data.wake) {
                const address = book.localAddress()
                if (address === "")
                    skip("this machine has no local IPv4 subnet")
                book.setWakeInfo(firstID, "aa:bb:cc:dd:ee:ff", address)
            }
            if (data.open)
                screens.open(firstID)
            const view = makeView()
            const row = rowOf(view, firstID)
            compare(shown(row, data.open ? "disconnectButton" : "openButton"), true)
            mouseClick(item(row, "moreButton"))
            const menu = findChild(row, "openItem").menu
            tryVerify(() => menu.opened)
            const names = []
            for (let i = 0; i < menu.count; ++i) {
                if (menu.itemAt(i).objectName !== "")
                    names.push(menu.itemAt(i).objectName)
            }
            compare(names, data.items)
            menu.close()
            tryVerify(() => !menu.visible)
        }

        function test_rowOpensAndDisconnects() {
            book.preset("Office", firstID, "111111")
            const view = makeView()
            const row = rowOf(view, firstID)
            mouseClick(item(row, "rowArea"), 40, 10)
            compare(screens.calls, ["open " + firstID])
            verify(shown(row, "disconnectButton"))
            mouseClick(item(row, "disconnectButton"))
            compare(screens.calls, ["open " + firstID, "disconnect " + firstID])
            verify(shown(row, "openButton"))
        }

        function test_wakeNote_data() {
            return [
                { tag: "sent", packets: 2, note: "Wake signal sent to Office.", icon: "bolt.fill" },
                { tag: "nothing sent", packets: 0, note: "Couldn't send the wake signal to Office", icon: "exclamationmark.triangle.fill" },
            ]
        }

        function test_wakeNote(data) {
            const address = book.localAddress()
            if (address === "")
                skip("this machine has no local IPv4 subnet")
            book.preset("Office", firstID, "111111")
            book.setWakeInfo(firstID, "aa:bb:cc:dd:ee:ff", address)
            book.wakePackets = data.packets
            const view = makeView()
            view.wakeNoteMs = 300
            choose(rowOf(view, firstID), "wakeItem")
            compare(book.wakes, ["aa:bb:cc:dd:ee:ff " + address])
            const note = item(view, "wakeNote")
            verify(note.visible)
            compare(note.text, data.note)
            compare(note.icon, data.icon)
            tryVerify(() => !note.visible, 3000)
        }

        function test_deleteRemovesTheRow() {
            book.preset("Office", firstID, "111111")
            book.preset("Home", secondID, "222222")
            const view = makeView()
            choose(rowOf(view, firstID), "deleteItem")
            compare(book.names, ["Home"])
            compare(item(view, "deviceRows").count, 1)
        }
    }
}
