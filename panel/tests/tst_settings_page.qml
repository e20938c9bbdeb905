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
        name: "SettingsPage"
        when: windowShown

        Component {
            id: coordinatorComponent
            FakePanelCoordinator {}
        }

        Component {
            id: pageComponent
            SettingsPage {
                width: 400
            }
        }

        property FakePanelCoordinator fake

        function prepare() {
            PanelFixture.clearDefaults()
            PanelFixture.language = "vi"
            SettingsFixture.reset()
            fake = coordinatorComponent.createObject(stage)
        }

        function expandAll() {
            for (const key of ["wake", "displays", "settings.shortcuts", "settings.advanced"])
                PanelFixture.store("ryndo.expanded." + key, true)
        }

        function makePage() {
            const page = createTemporaryObject(pageComponent, stage, { c: fake })
            waitForRendering(page)
            return page
        }

        // The visible texts under an item, in order.
        function textsOf(item, found) {
            found = found || []
            if (!item.visible)
                return found
            if (item.text !== undefined && item.font !== undefined && String(item.text) !== "")
                found.push(String(item.text))
            for (let i = 0; i < item.children.length; ++i)
                textsOf(item.children[i], found)
            return found
        }

        // Scrolls the page until the item is in view, then clicks it.
        function click(page, name, parent) {
            const item = findChild(parent || page, name)
            verify(item, name)
            const scroller = findChild(page, "settingsScroller")
            const y = item.mapToItem(scroller.contentItem, 0, 0).y
            scroller.contentY = Math.max(0, Math.min(y - 100, scroller.contentHeight - scroller.height))
            waitForRendering(page)
            mouseClick(item)
        }

        function shown(page, name) {
            const item = findChild(page, name)
            return item !== null && item.visible
        }

        // The same rows in every role and detail, but that a machine that only controls others is
        // not shown the permissions of a controlled one, nor its wake and display rows.
        function test_sameRowsInEveryRoleAndDetail() {
            expandAll()
            const hostOnly = ["permissionsSection", "machineSection"]
            let first = null
            let hostOnlyTexts = null
            for (const mode of [PanelCoordinator.Unset, PanelCoordinator.Client, PanelCoordinator.Remote]) {
                for (const detail of [PanelSettings.Simple, PanelSettings.Detailed]) {
                    fake.presetMode(mode)
                    SettingsFixture.settings.detail = detail
                    const page = makePage()
                    const texts = textsOf(page)
                    if (first === null) {
                        first = texts
                        hostOnlyTexts = hostOnly.map(name => textsOf(findChild(page, name)))
                        for (const key of ["perm.screen.title", "wake.title", "display.title", "display.rescan"])
                            verify(hostOnlyTexts.some(texts => texts.includes(L10n.t(key))), key)
                    }
                    const controlsOnly = mode === PanelCoordinator.Remote
                    for (const name of hostOnly)
                        compare(shown(page, name), !controlsOnly, name + ", role " + mode)
                    // Without the host's sections, each a run of texts from its title on.
                    const expected = first.slice()
                    for (const section of controlsOnly ? hostOnlyTexts : [])
                        expected.splice(expected.indexOf(section[0]), section.length)
                    compare(texts, expected, "role " + mode + ", detail " + detail)
                }
            }
        }

        // Only the fixed words, the symbols (icon font glyphs), key combinations and numbers stay.
        function test_languageChangesEveryTextAtOnce() {
            expandAll()
            SettingsFixture.setPower({ enabled: true, wakeOnNetworkOn: false })
            const page = makePage()
            const before = textsOf(page)
            click(page, "segment-" + PanelSettings.English)
            compare(PanelFixture.language, "en")
            const after = textsOf(page)
            compare(after.length, before.length)
            // The catalogue's key chords are shown key by key, verbatim.
            const combos = new Set([].concat(...SettingsFixture.shortcuts.groups.map(
                                                 g => [].concat(...g.items.map(item => item.combo.split("+"))))))
            const fixed = /^([\uE000-\uF8FF]|Tiếng Việt|English|→|\+|[0-9:×px .]*|127\.0\.0\.1:8765)$/
            for (let i = 0; i < before.length; ++i) {
                if (before[i] === after[i])
                    verify(combos.has(before[i]) || fixed.test(before[i]), "unchanged: " + before[i])
            }
            compare(PanelFixture.missingKeys(), [])
        }

        function test_permissions_data() {
            return [
                { tag: "both granted", screen: true, input: true, asked: [false, false], buttons: [], hints: false },
                { tag: "screen missing, never asked", screen: false, input: true, asked: [false, false], buttons: ["Cấp quyền"], hints: true },
                { tag: "input missing, asked by this build", screen: true, input: false, asked: [false, true], buttons: ["Mở Cài đặt"], hints: true },
                { tag: "both missing, one asked", screen: false, input: false, asked: [true, false], buttons: ["Mở Cài đặt", "Cấp quyền"], hints: true },
            ]
        }

        function test_permissions(data) {
            SettingsFixture.permissions.set(data.screen, data.input, data.asked[0], data.asked[1])
            const page = makePage()
            compare(SettingsFixture.permissions.calls, ["refresh"])
            const buttons = []
            for (const row of ["screenPermission", "inputPermission"]) {
                const button = findChild(findChild(page, row), "permissionButton")
                if (button.visible)
                    buttons.push(button.title)
                compare(findChild(findChild(page, row), "granted").visible, !button.visible)
            }
            compare(buttons, data.buttons.map(t => L10n.t(t === "Cấp quyền" ? "perm.grant" : "perm.open")))
            compare(shown(page, "staleHint"), data.hints)
            compare(shown(page, "permissionHint"), data.hints)
        }

        // X11 has no prompt: the button explains how access is granted.
        function test_permissionButtonExplains() {
            SettingsFixture.permissions.set(false, true)
            const page = makePage()
            click(page, "permissionButton", findChild(page, "screenPermission"))
            compare(SettingsFixture.permissions.calls, ["refresh", "request false"])
            const tip = findChild(page, "permissionTip")
            tryVerify(() => tip.visible)
            compare(tip.text, L10n.t("perm.hint"))
        }

        function test_shortcutCount() {
            PanelFixture.store("ryndo.expanded.settings.shortcuts", true)
            const page = makePage()
            const summary = findChild(page, "shortcutsSummary")
            compare(summary.subtitle, L10n.format("settings.shortcuts.count", [29, 29]))
            SettingsFixture.shortcuts.hide("sc.copy")
            compare(summary.subtitle, L10n.format("settings.shortcuts.count", [28, 29]))
            SettingsFixture.shortcuts.hide("sc.noLongerInTheCatalogue")
            compare(summary.subtitle, L10n.format("settings.shortcuts.count", [28, 29]))
            click(page, "shortcutsReset")
            compare(summary.subtitle, L10n.format("settings.shortcuts.count", [29, 29]))
            SettingsFixture.shortcuts.hide("sc.noLongerInTheCatalogue")
            compare(summary.subtitle, L10n.format("settings.shortcuts.count", [29, 29]))
        }

        // A shortcut the host cannot carry out says so in place of its chord.
        function test_unavailableShortcutsSaySo_data() {
            return [
                { tag: "quick search", name: "sc.spotlight", available: false },
                { tag: "launcher", name: "sc.launchpad", available: false },
                { tag: "find", name: "sc.find", available: true },
            ]
        }

        function test_unavailableShortcutsSaySo(data) {
            PanelFixture.store("ryndo.expanded.settings.shortcuts", true)
            const page = makePage()
            const row = findChild(page, "shortcut-" + data.name)
            const note = findChild(row, "shortcutUnavailable")
            compare(note.visible, !data.available)
            compare(note.text, L10n.t("sc.unavailable"))
            const combo = [].concat(...SettingsFixture.shortcuts.groups.map(g => g.items))
                            .find(item => item.nameKey === data.name).combo
            compare(textsOf(row).includes(combo.split("+")[0]), data.available)
        }

        function test_hidingAShortcutGreysItsName() {
            PanelFixture.store("ryndo.expanded.settings.shortcuts", true)
            const page = makePage()
            const row = findChild(page, "shortcut-sc.paste")
            click(page, "shortcutSwitch", row)
            compare(SettingsFixture.shortcuts.disabled, ["sc.paste"])
            compare(String(findChild(row, "shortcutName").color), String(Theme.secondaryText))
            click(page, "shortcutSwitch", row)
            compare(SettingsFixture.shortcuts.disabled, [])
            compare(String(findChild(row, "shortcutName").color), String(Theme.primaryText))
        }

        function test_relayHost_data() {
            return [
                { tag: "blank", typed: "   ", host: "127.0.0.1:8765" },
                { tag: "the host in use", typed: "127.0.0.1:8765", host: "127.0.0.1:8765" },
                { tag: "trimmed", typed: "  relay.example.org  ", host: "relay.example.org" },
            ]
        }

        function test_relayHost(data) {
            PanelFixture.store("ryndo.expanded.settings.advanced", true)
            const page = makePage()
            const field = findChild(page, "relayField")
            compare(field.text, "127.0.0.1:8765")
            click(page, "relayField")
            field.selectAll()
            keyClick(Qt.Key_Backspace)
            for (const ch of data.typed)
                keyClick(ch)
            keyClick(Qt.Key_Return)
            compare(fake.relay.host, "127.0.0.1:8765", "Return changes nothing")
            click(page, "relayDone")
            compare(fake.relay.host, data.host)
            compare(findChild(page, "advancedSummary").subtitle, data.host)
            compare(field.text, data.typed, "the field keeps what was typed")
        }

        function test_reopenedPageShowsTheHostInUse() {
            PanelFixture.store("ryndo.expanded.settings.advanced", true)
            let page = makePage()
            findChild(page, "relayField").text = "typed but not applied"
            page.destroy()
            page = makePage()
            compare(findChild(page, "relayField").text, "127.0.0.1:8765")
        }

        function test_updates_data() {
            return [
                { tag: "unsupported", supported: false, version: "?", key: "settings.update.off", check: false },
                { tag: "supported", supported: true, version: "2.1", key: "settings.update.subtitle", check: true },
            ]
        }

        function test_updates(data) {
            PanelFixture.store("ryndo.expanded.settings.advanced", true)
            SettingsFixture.setUpdates(data.supported, data.version)
            const page = makePage()
            compare(findChild(page, "updatesRow").subtitle, L10n.format(data.key, [data.version]))
            compare(shown(page, "updateCheck"), data.check)
            compare(findChild(page, "aboutRow").subtitle, L10n.format("settings.about.version", [PanelActions.appVersion]))
            if (data.check) {
                click(page, "updateCheck")
                compare(SettingsFixture.updates.checks, 1)
            }
        }

        function test_switchesWriteTheirSettings() {
            PanelFixture.store("ryndo.expanded.settings.advanced", true)
            const page = makePage()
            click(page, "dockSwitch")
            click(page, "loginSwitch")
            click(page, "segment-" + PanelSettings.Detailed)
            compare(SettingsFixture.settings.calls, ["setShowInDock 1", "setLaunchAtLogin 1", "setDetail 1"])
            click(page, "lanSwitch")
            verify(!SettingsFixture.host.allowsDirectLAN)
            click(page, "cursorSwitch")
            compare(PanelFixture.storedValue("ryndo.hienConTroMayKia"), true)
            click(page, "logOpen")
            compare(SettingsFixture.host.opens, 1)
        }

        // Under the log's row: where the log is while a program is looked for, then, in orange,
        // that none opened it; nothing once it opened.
        function test_logNote() {
            PanelFixture.store("ryndo.expanded.settings.advanced", true)
            const page = makePage()
            const note = findChild(page, "logPath")
            const path = "/home/someone/.local/state/Ryn/stream.log"
            verify(!note.visible)
            SettingsFixture.host.setOpeningLog(path)
            verify(note.visible)
            compare(note.text, L10n.format("settings.log.opening", [path]))
            // As drawn: a text keeps 8 bits a channel.
            compare(Qt.color(note.color).toString(), Qt.color(Theme.secondaryText).toString())
            SettingsFixture.host.setOpeningLog("")
            SettingsFixture.host.setUnopenedLog(path)
            compare(note.text, L10n.format("settings.log.at", [path]))
            compare(Qt.color(note.color).toString(), Qt.color(Theme.orange).toString())
            SettingsFixture.host.setUnopenedLog("")
            verify(!note.visible)
        }

        // An open drop-down list shows the text of every row it holds, on one line.
        function test_pickerRowsShowTheirTexts_data() {
            return [
                { tag: "hotkey", name: "hotkeyPicker" },
                { tag: "wakeInterval", name: "intervalPicker" }
            ]
        }

        function test_pickerRowsShowTheirTexts(data) {
            expandAll()
            const page = makePage()
            click(page, data.name)
            const picker = findChild(page, data.name)
            tryCompare(picker.popup, "opened", true)
            const rows = picker.popup.contentItem.contentItem.children
            let shownRows = 0
            for (let i = 0; i < rows.length; ++i) {
                const text = findChild(rows[i], "optionText")
                if (!text)
                    continue
                compare(text.text, picker.options[rows[i].index].text)
                compare(text.lineCount, 1, text.text)
                verify(!text.truncated, text.text)
                ++shownRows
            }
            compare(shownRows, picker.options.length)
            picker.popup.close()
        }

        function test_pageIsAtMost560High() {
            expandAll()
            const page = makePage()
            const scroller = findChild(page, "settingsScroller")
            compare(scroller.height, 560)
            verify(scroller.contentHeight > 560)
        }
    }
}
