import QtQuick

// The width a Text's text takes drawn as it stands, markup and all, in the Text's font: a Text
// whose natural width is this shows its text literally; one that reads markup draws something
// else.
TextMetrics {
    property Text target

    font: target ? target.font : Qt.application.font
    text: target ? target.text : ""

    readonly property bool shown: target !== null && Math.abs(target.implicitWidth - advanceWidth) < 2
}
