import QtQuick
import Ryn.Ui

// The surface behind every page of the panel and the legal window: opaque, so that the panel
// reads the same over any desktop.
Rectangle {
    color: Theme.panelBackground
}
