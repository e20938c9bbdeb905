import QtQuick
import Ryn.Panel
import Ryn.Ui

// The window of the legal notes, titled in the language in use; openLegalWindow makes it once and
// sets its size.
Window {
    id: root

    required property LegalTexts legal

    title: L10n.t("legal.title")
    color: Theme.panelBackground

    LegalView {
        objectName: "legalView"
        anchors.fill: parent
        legal: root.legal
    }
}
