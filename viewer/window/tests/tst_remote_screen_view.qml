import QtQuick
import QtTest
import Ryn.RemoteScreen
import Ryn.RemoteScreen.Testing
import Ryn.Ui

TestCase {
    id: testCase

    name: "RemoteScreenView"
    width: 1280
    height: 800
    visible: true
    when: windowShown

    readonly property int waitMs: 20000

    RemoteScreenRig {
        id: rig
    }

    Component {
        id: viewComponent
        RemoteScreenView {
            width: 1280
            height: 800
            keyboard: Component {
                BanPhimAo {
                    screen: rig.model
                }
            }
            panel: Component {
                BangCongCu {
                    screen: rig.model
                }
            }
        }
    }

    Component {
        id: labelComponent
        StatsLabel {
            t: key => rig.model.t(key)
        }
    }

    function makeView(state) {
        rig.start(state)
        const view = createTemporaryObject(viewComponent, testCase, { model: rig.model })
        verify(view)
        if (state === "connecting" || state === "connected")
            tryCompare(rig.model, "stateName", state, waitMs)
        return view
    }

    function child(view, name) {
        const found = findChild(view, name)
        verify(found, name)
        return found
    }

    // Colours as they show, to the 8 bits of each channel.
    function sameColour(a, b) {
        return a.toString() === b.toString()
    }

    function tinted(button) {
        return sameColour(button.tint, Theme.brandBlue)
    }

    // The status box with its spinner and its text in each of the client's states.
    function test_clientStates_data() {
        return [
            { tag: "idle", state: "idle", box: true, spinner: true, failed: false },
            { tag: "connecting", state: "connecting", box: true, spinner: true, failed: false },
            { tag: "connected", state: "connected", box: false, spinner: false, failed: false },
            { tag: "failed", state: "failed", box: true, spinner: false, failed: true }
        ]
    }

    function test_clientStates(data) {
        const view = makeView(data.state)
        compare(rig.model.stateName, data.state)
        const box = child(view, "statusBox")
        compare(box.visible, data.box)
        if (!data.box)
            return
        compare(child(view, "statusSpinner").visible, data.spinner)
        const text = child(view, "statusText")
        const message = rig.model.client.message
        compare(text.text, message !== "" ? message : rig.model.t("screen.status.connecting"))
        compare(sameColour(text.color, Theme.orange), data.failed)
        compare(child(view, "passcodeHint").visible, false)
    }

    // Hiding the bar leaves only the button that brings it back, where the hide button was; the
    // notices move up. Brought back, the bar has its hide button under the pointer, never the
    // disconnect button: a second click does not end the session.
    function test_barHidden() {
        const view = makeView("idle")
        const column = child(view, "noticeColumn")
        compare(column.anchors.topMargin, 84)
        const hide = child(view, "hideBarButton")
        const hideCentre = hide.mapToItem(view, hide.width / 2, hide.height / 2)
        mouseClick(hide)
        compare(rig.model.hienThanh, false)
        tryCompare(column.anchors, "topMargin", 44)
        tryCompare(child(view, "barRow"), "visible", false)
        const show = child(view, "showBarButton")
        verify(show.visible)
        const showCentre = show.mapToItem(view, show.width / 2, show.height / 2)
        compare(showCentre.x, hideCentre.x)
        compare(showCentre.y, hideCentre.y)
        mouseClick(view, showCentre.x, showCentre.y)
        compare(rig.model.hienThanh, true)
        tryCompare(column.anchors, "topMargin", 84)
        tryCompare(show, "visible", false)
        const disconnect = child(view, "disconnectButton")
        const onDisconnect = disconnect.mapFromItem(view, showCentre.x, showCentre.y)
        verify(!disconnect.contains(onDisconnect))
        tryCompare(child(view, "barRow"), "opacity", 1)
        verify(hide.contains(hide.mapFromItem(view, showCentre.x, showCentre.y)))
        mouseClick(view, showCentre.x, showCentre.y)
        compare(rig.model.hienThanh, false)
    }

    Component {
        id: windowComponent
        RemoteScreenWindow {
            visible: true
        }
    }

    // The bar's controls, left to right: the statistics, then each button.
    function barControls(view) {
        const buttons = Array.from(child(view, "barControls").children).filter(item => item.objectName !== "")
        return [child(view, "statsLabel")].concat(buttons)
    }

    // At every width the window takes, down to the least it accepts, each control of the bar shows
    // whole inside the bar, none over another, and the disconnect button takes a click at its
    // centre; the statistics expanded or folded. Every shortcut group has its button.
    function test_barAtEveryWidth_data() {
        return [
            { tag: "wide", width: 1280, expanded: true },
            { tag: "middling", width: 720, expanded: true },
            { tag: "narrow", width: 560, expanded: true },
            { tag: "least, figures shown", width: 0, expanded: true },
            { tag: "least, figures folded", width: 0, expanded: false }
        ]
    }

    function test_barAtEveryWidth(data) {
        rig.start("connected")
        tryCompare(rig.model, "stateName", "connected", waitMs)
        rig.model.moThongTin = data.expanded
        const window = createTemporaryObject(windowComponent, testCase, { model: rig.model })
        verify(window)
        const view = window.view
        compare(window.minimumWidth, Math.ceil(view.leastWidth))
        verify(window.minimumWidth > 400, window.minimumWidth)
        window.width = Math.max(data.width, window.minimumWidth)
        tryCompare(view, "width", window.width)
        const bar = child(view, "topBar")
        tryCompare(child(view, "barRow"), "opacity", 1)
        const controls = barControls(view)
        compare(controls.filter(item => item.objectName.startsWith("group:")).length, rig.model.shortcutGroups.length)
        waitForRendering(view)
        let previousRight = 0
        for (const control of controls) {
            const shown = control.mapToItem(bar, 0, 0, control.width, control.height)
            const name = control.objectName + " at " + window.width + ": " + JSON.stringify(shown)
            verify(control.visible, name)
            // The statistics give way by their own rules (test_figuresGiveWayWhole); a button never.
            verify(control.objectName === "statsLabel" || control.width + 0.5 >= control.implicitWidth, name)
            verify(shown.x >= previousRight - 0.5, name + " over the control before it")
            verify(shown.x + shown.width <= bar.width + 0.5 && shown.y >= 0 && shown.y + shown.height <= bar.height + 0.5,
                   name + " outside the bar of " + bar.width + "×" + bar.height)
            previousRight = shown.x + shown.width
        }
        const disconnect = child(view, "disconnectButton")
        const centre = disconnect.mapToItem(view, disconnect.width / 2, disconnect.height / 2)
        mouseClick(view, centre.x, centre.y)
        compare(rig.disconnects(), 1)
    }

    // The windows button twice: the panel opens, then closes.
    function test_windowsTwice() {
        const view = makeView("idle")
        const windows = child(view, "windowsButton")
        mouseClick(windows)
        compare(rig.model.bangDangMo, "xepCuaSo")
        verify(tinted(windows))
        mouseClick(windows)
        compare(rig.model.bangDangMo, "")
        verify(!tinted(windows))
    }

    // Windows, then picture: only the picture panel is open, and only its button tinted.
    function test_windowsThenPicture() {
        const view = makeView("idle")
        const windows = child(view, "windowsButton")
        const picture = child(view, "pictureButton")
        mouseClick(windows)
        mouseClick(picture)
        compare(rig.model.bangDangMo, "hinhAnh")
        verify(tinted(picture))
        verify(!tinted(windows))
    }

    // One button per shortcut group, each opening its own group.
    function test_shortcutGroups() {
        const view = makeView("idle")
        const edit = child(view, "group:sc.group.edit")
        compare(edit.icon, "square.and.pencil")
        mouseClick(edit)
        compare(rig.model.bangDangMo, "phimTat:sc.group.edit")
        verify(tinted(edit))
        verify(!tinted(child(view, "group:sc.group.find")))
    }

    // Hovering over the applications button asks for the list; leaving it asks for nothing more.
    function test_hoverOverApplications() {
        const view = makeView("connected")
        const apps = child(view, "appsButton")
        compare(apps.icon, "square.stack")
        // The client asks once by itself when its session begins.
        tryVerify(() => rig.received(0x18) === 1, waitMs)
        mouseMove(apps, apps.width / 2, apps.height / 2)
        tryVerify(() => rig.received(0x18) === 2, waitMs)
        mouseMove(view, 640, 400)
        wait(100)
        compare(rig.received(0x18), 2)
        compare(rig.model.bangDangMo, "")
        rig.sendHello('{"w":1280,"h":800,"app":"org.gnome.gedit.desktop"}')
        tryCompare(apps, "icon", "square.stack.fill", waitMs)
        verify(child(view, "stats:onlyThis").visible)
    }

    // A notice shows under the bar, then goes.
    function test_notice() {
        const view = makeView("connected")
        const notice = child(view, "notice")
        rig.model.showNotice("xin chào")
        tryCompare(notice, "opacity", 1)
        compare(notice.shownText, "xin chào")
        tryCompare(notice, "visible", false, waitMs)
    }

    // The statistics label collapses and expands for every window.
    function test_statistics() {
        const view = makeView("failed")
        // With room in the bar, the failure shows whole, and no link's note beside it: there is no
        // session to run on one.
        const message = child(view, "stats:message")
        compare(child(message, "statsText").text, rig.model.client.message)
        const label = child(view, "statsLabel")
        tryVerify(() => child(message, "statsText").width >= child(message, "statsText").implicitWidth)
        compare(findChild(view, "stats:linkNote"), null)
        const expanded = child(view, "expandedStats")
        verify(expanded.visible)
        compare(child(view, "statsName").text, "Máy thử")
        compare(findChild(view, "stats:onlyThis"), null)
        mouseClick(label)
        compare(rig.model.moThongTin, false)
        compare(expanded.visible, false)
        mouseClick(label)
        compare(rig.model.moThongTin, true)
    }

    // A toolbar panel open with the on-screen keyboard sits above the keys, whose right end (the
    // send buttons) stays uncovered; without the keyboard it goes back to the window's corner.
    function test_panelAboveKeyboard() {
        const view = makeView("connected")
        rig.model.togglePanel("hinhAnh", false)
        rig.model.hienBanPhim = true
        const slot = child(view, "panelSlot")
        tryVerify(() => slot.item !== null)
        const video = child(view, "video")
        tryCompare(video, "height", 800 - 206)
        const bottom = slot.mapToItem(view, 0, slot.height).y
        verify(bottom <= video.height, bottom)
        rig.model.hienBanPhim = false
        tryCompare(video, "height", 800)
        compare(slot.mapToItem(view, 0, slot.height).y, 800)
    }

    // Given less room than it needs, the statistics label cuts the machine's name first, then a
    // failure's text; the tool tip tells the whole line above what a click does.
    function test_statisticsGiveWay() {
        rig.start("failed")
        const label = createTemporaryObject(labelComponent, testCase, { model: rig.model })
        const row = child(label, "expandedStats")
        const name = child(label, "statsName")
        const message = child(child(label, "stats:message"), "statsText")
        const hint = rig.model.t("screen.info.hide")
        compare(message.text, rig.model.client.message)

        label.width = label.implicitWidth
        tryVerify(() => name.width >= name.implicitWidth && message.width >= message.implicitWidth)
        verify(!name.truncated && !message.truncated)
        compare(label.hint, hint)

        verify(row.nameNatural > 44, row.nameNatural)
        label.width = label.implicitWidth - (row.nameNatural - 40) / 2
        tryVerify(() => name.truncated)
        verify(!message.truncated)

        label.width = label.implicitWidth - (row.nameNatural - 40) - 60
        tryVerify(() => message.truncated)
        compare(name.width, 40)
        compare(label.hint, "Máy thử · " + rig.model.client.message + "\n" + hint)
    }

    Component {
        id: figuresComponent
        FiguresRow {
            name: "Máy của phòng kế toán"
            dotColor: Theme.green
            parts: [
                { key: "onlyThis", text: "chỉ app này", keep: 6, kind: "badge" },
                { key: "size", text: "1280×720", keep: 4, kind: "figure" },
                { key: "fps", text: "30.0 fps", keep: 3, kind: "figure" },
                { key: "rate", text: "2048 KB/s", keep: 1, kind: "figure" },
                { key: "latency", text: "latency 12 ms", keep: 2, kind: "figure" },
                { key: "linkNote", text: "via server · Best quality", keep: 5, kind: "note" }
            ]
        }
    }

    // The parts shown, by key.
    function shownParts(row) {
        return row.parts.map(part => part.key).filter(key => child(row, "stats:" + key).visible)
    }

    // A figure or a note is shown whole or left out at every width, never cut; the name gives way
    // first, then the figures go, the data rate first and the picture's size last, then the link's
    // note, then the badge; what is shown always fits, and the name is never a sliver.
    function test_figuresGiveWayWhole() {
        const row = createTemporaryObject(figuresComponent, testCase)
        const name = child(row, "statsName")
        const natural = row.naturalWidth
        row.width = natural
        compare(shownParts(row), ["onlyThis", "size", "fps", "rate", "latency", "linkNote"])
        verify(!row.cut)
        verify(!name.truncated)

        row.width = natural - (row.nameNatural - 40)
        compare(shownParts(row), ["onlyThis", "size", "fps", "rate", "latency", "linkNote"])
        compare(name.width, 40)
        verify(row.cut)

        const order = []
        for (let width = Math.ceil(natural); width >= 0; width -= 1) {
            row.width = width
            const shown = shownParts(row)
            let used = 6
            verify(!name.visible || name.width >= 24, "a sliver of the name at " + width)
            if (name.visible)
                used += row.gap + name.width
            for (const key of shown) {
                const part = child(row, "stats:" + key)
                const text = child(part, "statsText")
                verify(text.width + 0.5 >= text.implicitWidth, key + " cut at " + width)
                verify(!text.truncated, key + " truncated at " + width)
                used += row.gap + part.width
            }
            verify(used <= width + 0.5 || shown.length === 0, "overflows at " + width)
            for (const key of row.parts.map(part => part.key)) {
                if (!shown.includes(key) && !order.includes(key))
                    order.push(key)
            }
        }
        compare(order, ["rate", "latency", "fps", "size", "linkNote", "onlyThis"])
    }

    // A failure's text shortens before it is left out.
    function test_sentenceShortensThenGoes() {
        const row = createTemporaryObject(figuresComponent, testCase, {
            name: "Máy",
            parts: [{ key: "message", text: "Không gọi được máy này. Kiểm tra lại ID, hoặc máy đang tắt", keep: 0, kind: "sentence" }]
        })
        const message = child(child(row, "stats:message"), "statsText")
        row.width = row.naturalWidth
        verify(!message.truncated)
        row.width = row.naturalWidth - 100
        verify(message.truncated)
        verify(child(row, "stats:message").visible)
        row.width = 60
        verify(!child(row, "stats:message").visible)
    }

    // The on-screen keyboard takes its height from the picture while open and gives it back
    // when closed, so the host is asked for the full view again.
    function test_keyboardOpenedAndClosed() {
        const view = makeView("connected")
        const video = child(view, "video")
        compare(video.height, 800)
        rig.model.hienBanPhim = true
        tryCompare(video, "height", 800 - 206)
        rig.model.hienBanPhim = false
        tryCompare(video, "height", 800)
        compare(video.width, 1280)
    }
}
