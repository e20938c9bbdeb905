import QtQuick
import Ryn.Panel
import Ryn.Ui

// The window of the legal notes; openLegalWindow makes it once and sets its title and size.
Window {
    id: root

    required property LegalTexts legal

    color: Theme.panelBackground

    LegalView {
        objectName: "legalView"
        anchors.fill: parent
        legal: root.legal
    }
}
