import QtQuick
import Ryn.RemoteScreen
import Ryn.Ui

// One remote screen's window: 1280 by 800 at first, never narrower than its bar, black under the
// picture, titled by the machine's name.
Window {
    id: window

    required property RemoteScreenModel model
    readonly property alias view: view

    width: 1280
    height: 800
    // Narrower, the bar would cut off its buttons, the disconnect button last of all.
    minimumWidth: Math.ceil(view.leastWidth)
    color: "black"
    title: window.model.windowTitle
    // Qt's own file question takes these, whether the window is active or not: its style draws a
    // picked row in a pale shade of the highlight, so the row's text is dark, not white.
    palette.highlight: Theme.brandBlue
    palette.highlightedText: Theme.primaryText
    palette.inactive.highlight: Theme.brandBlue
    palette.inactive.highlightedText: Theme.primaryText

    RemoteScreenView {
        id: view
        objectName: "remoteScreenView"
        anchors.fill: parent
        model: window.model
        keyboard: Component {
            BanPhimAo {
                screen: window.model
            }
        }
        panel: Component {
            BangCongCu {
                screen: window.model
            }
        }
    }
}
