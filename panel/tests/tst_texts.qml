import QtQuick
import QtTest
import Ryn.Panel
import Ryn.Panel.Testing
import Ryn.Ui.Testing

StrictTestCase {
    name: "Texts"

    function prepare() {
        PanelFixture.language = "vi"
    }

    function test_formatFillsInOrder() {
        compare(L10n.format("settings.about.version", ["1.4"]), "Phiên bản 1.4")
        compare(L10n.format("settings.shortcuts.count", [27, 29]), "27/29 đang bật")
        PanelFixture.language = "en"
        compare(L10n.format("wake.hours.range", [8, 22]), "Only wakes between 8:00 and 22:00")
        compare(L10n.format("settings.shortcuts.count", [27, 29]), "27 of 29 enabled")
    }

    // A key the tables lack shows the key itself; in a test it is a warning, so it cannot pass
    // unnoticed.
    function test_missingKeyShowsTheKey() {
        ignoreWarning(/text key "panel\.no\.such\.key" is missing/)
        compare(L10n.t("panel.no.such.key"), "panel.no.such.key")
        compare(PanelFixture.missingKeys(), ["panel.no.such.key"])
    }
}
