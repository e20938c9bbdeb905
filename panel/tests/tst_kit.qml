import QtQuick
import QtTest
import Ryn.Panel
import Ryn.Panel.Testing
import Ryn.Ui
import Ryn.Ui.Testing

// Items under test are made on the stage: the test case itself is never visible.
Item {
    id: stage
    width: 400
    height: 400

    StrictTestCase {
        name: "Kit"
        when: windowShown

        Component {
            id: labelComponent
            SectionLabel {}
        }

        Component {
            id: chipComponent
            StatusChip {}
        }

        Component {
            id: rowComponent
            Row {
                width: 360
                icon: "macmini.fill"
                title: "Máy ở nhà"
            }
        }

        Component {
            id: settingRowComponent
            SettingRow {
                width: 360
                icon: "globe"
                title: "Ngôn ngữ"
                MiniButton {
                    objectName: "control"
                    title: "Mở"
                }
            }
        }

        Component {
            id: badgeComponent
            IconBadge {
                systemName: "lock.shield"
            }
        }

        readonly property string longText: "Một dòng chú thích rất dài, dài hơn nhiều so với bề ngang của hàng, "
                                            + "để xem nó xuống dòng ra sao và bị cắt ở đâu khi quá số dòng cho phép."

        function textOf(item) {
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                if (child.text !== undefined && child.font !== undefined && child.visible)
                    return child
                const inner = textOf(child)
                if (inner)
                    return inner
            }
            return null
        }

        function test_sectionLabelIsInCapitals() {
            const label = createTemporaryObject(labelComponent, stage, { text: L10n.t("settings.section.machine") })
            compare(textOf(label).text, L10n.t("settings.section.machine").toUpperCase())
        }

        // A title wider than its group is cut short at its end rather than drawn past the group.
        function test_narrowSectionLabelIsElided() {
            const label = createTemporaryObject(labelComponent, stage, { text: L10n.t("screen.quality"), width: 30 })
            verify(textOf(label).truncated)
        }

        // Without a symbol the chip holds its text alone, with no gap for the symbol.
        function test_statusChipWithoutIcon() {
            const bare = createTemporaryObject(chipComponent, stage, { text: "đang chờ" })
            const withIcon = createTemporaryObject(chipComponent, stage, { text: "đang chờ", icon: "hourglass" })
            fuzzyCompare(bare.implicitWidth, textOf(bare).implicitWidth + 14, 1)
            fuzzyCompare(withIcon.implicitWidth, textOf(bare).implicitWidth + 14 + 9 + 4, 1)
        }

        // A row without a subtitle shows its title alone; a long subtitle stops at two lines.
        function test_rowSubtitle() {
            const plain = createTemporaryObject(rowComponent, stage)
            const wrapped = createTemporaryObject(rowComponent, stage, { subtitle: longText, y: 100 })
            verify(wrapped.implicitHeight > plain.implicitHeight)
            tryVerify(() => wrapped.implicitHeight <= plain.implicitHeight + 2 * 16 + 1)
        }

        // With a wide control the control goes below, lined up with the title; otherwise at the
        // end of the header line.
        function test_settingRowControlPlace_data() {
            return [
                { tag: "at the end", wide: false },
                { tag: "below", wide: true },
            ]
        }

        function test_settingRowControlPlace(data) {
            const row = createTemporaryObject(settingRowComponent, stage, { wideControl: data.wide })
            const control = findChild(row, "control")
            const place = control.mapToItem(row, 0, 0)
            if (data.wide) {
                compare(place.x, 12 + 37)
                verify(place.y > 10 + 26)
            } else {
                compare(place.x + control.width, row.width - 12)
                verify(place.y < 10 + 26)
            }
        }

        function test_settingRowWithoutActiveIsGrey() {
            const row = createTemporaryObject(settingRowComponent, stage)
            verify(Qt.colorEqual(row.iconTint, Theme.secondaryText))
            const active = createTemporaryObject(settingRowComponent, stage, { active: true })
            verify(Qt.colorEqual(active.iconTint, Theme.brandBlue))
        }

        function test_badgeScalesWithItsSize_data() {
            return [
                { tag: "28", size: 28 },
                { tag: "38", size: 38 },
            ]
        }

        function test_badgeScalesWithItsSize(data) {
            const badge = createTemporaryObject(badgeComponent, stage, { size: data.size })
            compare(badge.implicitWidth, data.size)
            compare(badge.children[0].radius, data.size * 0.3)
            compare(badge.children[1].size, data.size * 0.48)
        }
    }
}
