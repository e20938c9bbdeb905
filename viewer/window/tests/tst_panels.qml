import QtQuick
import QtTest
import Ryn.RemoteScreen
import Ryn.RemoteScreen.Testing
import Ryn.Ui
import Ryn.Ui.Testing

TestCase {
    id: testCase

    name: "ToolbarPanels"
    width: 1280
    height: 800
    visible: true
    when: windowShown

    readonly property int waitMs: 20000
    // A PNG of four by four red pixels, and a text that is not base64.
    readonly property string goodIcon: "iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAYAAACp8Z5+AAAAEklEQVR4nGP4z8DwHxkzkC4AADxAH+HggXe0AAAAAElFTkSuQmCC"
    readonly property string brokenIcon: "@@ not an icon @@"

    RemoteScreenRig {
        id: rig
    }

    Component {
        id: panelComponent
        BangCongCu {}
    }

    Component {
        id: keyboardComponent
        BanPhimAo {
            width: 900
        }
    }

    function open(kind, state) {
        rig.start(state || "idle")
        if (state === "connected")
            tryCompare(rig.model, "stateName", "connected", waitMs)
        rig.model.togglePanel(kind, false)
        const panel = createTemporaryObject(panelComponent, testCase, { screen: rig.model })
        verify(panel)
        return panel
    }

    function child(item, name) {
        const found = findChild(item, name)
        verify(found, name)
        return found
    }

    function apps(running, installed, icon) {
        const entry = (id, name) => ({ id: id, name: name, active: false, hidden: false, windows: true, icon: icon })
        const list = { running: [], installed: [] }
        for (let i = 0; i < running; ++i)
            list.running.push(entry("r" + i, "Running " + i))
        for (let i = 0; i < installed; ++i)
            list.installed.push(entry("i" + i, "Installed " + i))
        return JSON.stringify(list)
    }

    // Every kind loads with its title, under a frame of its width.
    function test_kinds_data() {
        return [
            { tag: "windows", kind: "xepCuaSo", title: "screen.win.snap", width: 256, item: "snap:left" },
            { tag: "picture", kind: "hinhAnh", title: "screen.view", width: 290, item: "quality:high" },
            { tag: "more", kind: "them", title: "screen.more", width: 290, item: "otherCursorRow" },
            { tag: "shortcuts", kind: "phimTat:sc.group.edit", title: "sc.group.edit", width: 280, item: "shortcut:sc.copy" },
            { tag: "applications", kind: "ungDung", title: "screen.apps.title", width: 340, item: "runningTab" }
        ]
    }

    function test_kinds(data) {
        const panel = open(data.kind)
        compare(child(panel, "panelTitle").text, rig.model.t(data.title))
        compare(child(panel, "panelCard").width, data.width + 24)
        verify(child(panel, data.item).visible)
        mouseClick(child(panel, "panelClose"))
        compare(rig.model.bangDangMo, "")
    }

    // The content scrolls only from a size figure of 11.
    function test_scrolling_data() {
        return [
            { tag: "1 display", kind: "hinhAnh", hello: '{"w":1280,"h":800,"displays":1}', scrolls: false },
            { tag: "2 displays", kind: "hinhAnh", hello: '{"w":1280,"h":800,"displays":2}', scrolls: true },
            { tag: "8 running", kind: "ungDung", running: 8, scrolls: false },
            { tag: "9 running", kind: "ungDung", running: 9, scrolls: true },
            { tag: "windows", kind: "xepCuaSo", scrolls: false }
        ]
    }

    function test_scrolling(data) {
        const panel = open(data.kind, "connected")
        if (data.hello)
            rig.sendHello(data.hello)
        if (data.running)
            rig.sendAppList(apps(data.running, 0, goodIcon))
        tryCompare(panel.frame, "scrolls", data.scrolls, waitMs)
        if (data.kind === "ungDung") {
            const slot = child(panel, "appsSlot")
            tryCompare(slot.item, "count", data.running, waitMs)
            compare(slot.item.interactive, data.scrolls)
            compare(slot.height === 380, data.scrolls)
        } else {
            const scroll = child(panel, "panelScroll")
            compare(scroll.scrolls, data.scrolls)
            compare(scroll.height === 380, data.scrolls)
        }
    }

    // An icon that does not decode shows the placeholder; one that does shows itself.
    function test_icons() {
        const panel = open("ungDung", "connected")
        rig.sendAppList(JSON.stringify({
            running: [
                { id: "good", name: "Good", active: true, hidden: false, windows: true, icon: goodIcon },
                { id: "broken", name: "Broken", active: false, hidden: false, windows: true, icon: brokenIcon },
                { id: "none", name: "None", active: false, hidden: true, windows: false }
            ],
            installed: []
        }))
        tryVerify(() => findChild(panel, "app:good") !== null, waitMs)
        const goodRow = findChild(panel, "app:good")
        tryCompare(child(goodRow, "appIcon"), "status", Image.Ready, waitMs)
        verify(!child(goodRow, "iconPlaceholder").visible)
        for (const id of ["broken", "none"]) {
            const row = child(panel, "app:" + id)
            tryVerify(() => child(row, "appIcon").status !== Image.Loading, waitMs)
            verify(child(row, "iconPlaceholder").visible, id)
        }
    }

    Component {
        id: literalComponent
        LiteralText {}
    }

    // Application names come from the host: markup in one is shown as it stands.
    function test_appNamesAreShownAsTheyStand() {
        const panel = open("ungDung", "connected")
        const name = "<img src=\"http://127.0.0.1:9/beacon.png\"><b>Evil</b>"
        rig.sendAppList(JSON.stringify({
            running: [{ id: "evil", name: name, active: false, hidden: false, windows: true, icon: goodIcon }],
            installed: []
        }))
        tryVerify(() => findChild(panel, "app:evil") !== null, waitMs)
        const text = child(child(panel, "app:evil"), "appName")
        compare(text.text, name)
        verify(createTemporaryObject(literalComponent, testCase, { target: text }).shown)
    }

    // The tabs switch the list; a new panel starts on the running list.
    function test_tabs() {
        const panel = open("ungDung", "connected")
        rig.sendAppList(apps(2, 75, ""))
        const slot = child(panel, "appsSlot")
        tryCompare(slot.item, "count", 2, waitMs)
        mouseClick(child(panel, "installedTab"))
        compare(panel.frame.xemDaCai, true)
        tryCompare(slot.item, "count", 60)
        verify(child(panel, "installedTab").children[0].text.indexOf("75") >= 0)
        rig.model.togglePanel("hinhAnh", false)
        compare(panel.frame.xemDaCai, false)
    }

    // A shortcut the host cannot carry out says so in place of its chord, whole, and its click
    // says so too; one the host carries out shows its keys and says it was sent. Either sends
    // its action, which the host logs.
    function test_unavailableShortcuts_data() {
        const rows = [
            { tag: "overview", group: "sc.group.screen", name: "sc.missionControl", available: false },
            { tag: "app windows", group: "sc.group.screen", name: "sc.appWindows", available: false },
            { tag: "quick search", group: "sc.group.find", name: "sc.spotlight", available: false },
            { tag: "launcher", group: "sc.group.find", name: "sc.launchpad", available: false },
            { tag: "minimise", group: "sc.group.screen", name: "sc.minimise", available: true },
            { tag: "tile top", group: "sc.group.window", name: "sc.tileTop", available: true },
            { tag: "tile bottom", group: "sc.group.window", name: "sc.tileBottom", available: true },
            { tag: "force quit", group: "sc.group.system", name: "sc.forceQuit", available: true }
        ]
        return [].concat(...["vi", "en"].map(language => rows.map(row => Object.assign({}, row, {
            tag: language + " " + row.tag, language: language
        }))))
    }

    function test_unavailableShortcuts(data) {
        const panel = open("phimTat:" + data.group, "connected")
        rig.setLanguage(data.language)
        const tile = child(panel, "shortcut:" + data.name)
        const chord = child(tile, "tileChord")
        const unavailable = child(tile, "tileUnavailable")
        compare(chord.visible, data.available)
        compare(unavailable.visible, !data.available)
        compare(chord.chord, tile.modelData.combo)
        compare(unavailable.text, rig.model.t("sc.unavailable"))
        verify(!unavailable.truncated)
        compare(tile.hint, rig.model.t(data.name) + "   "
                + (data.available ? tile.modelData.combo : rig.model.t("sc.unavailable")))
        mouseClick(tile)
        const notice = data.available ? "screen.sent" : "screen.unavailable"
        compare(rig.model.notice, rig.model.t(notice).replace("%@", rig.model.t(data.name)))
        tryVerify(() => rig.received(0x15) === 1, waitMs)
    }

    // A click on a snap tile says which position it chose.
    function test_snapClick() {
        const panel = open("xepCuaSo", "connected")
        mouseClick(child(panel, "snap:left"))
        compare(rig.model.notice, rig.model.t("screen.win.done").replace("%@", rig.model.t("screen.win.left")))
        tryVerify(() => rig.received(0x1B) === 1, waitMs)
    }

    // The keyboard is 206 high; its keys latch and its field sends.
    function test_keyboard() {
        rig.start("connected")
        tryCompare(rig.model, "stateName", "connected", waitMs)
        const keyboard = createTemporaryObject(keyboardComponent, testCase, { screen: rig.model })
        verify(keyboard)
        compare(keyboard.implicitHeight, 206)
        const command = child(keyboard, "key:mSuper1.6:2")
        mouseClick(command)
        compare(keyboard.keyboard.mods, 1)
        compare(command.color.toString(), Theme.brandBlue.toString())
        mouseClick(child(keyboard, "key:p8:3"))
        compare(keyboard.keyboard.mods, 0)
        compare(rig.model.notice, rig.model.t("screen.sent").replace("%@", "Super+C"))
        const send = child(keyboard, "sendButton")
        verify(!send.enabled)
        keyboard.keyboard.chuGui = "abc"
        verify(send.enabled)
        mouseClick(send)
        compare(keyboard.keyboard.chuGui, "")
        tryVerify(() => rig.received(0x11) === 1, waitMs)
    }
}
