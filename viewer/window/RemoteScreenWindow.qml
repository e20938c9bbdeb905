import QtQuick
import Ryn.RemoteScreen

// One remote screen's window: 1280 by 800 at first, black under the picture, titled by the
// machine's name.
Window {
    id: window

    required property RemoteScreenModel model
    readonly property alias view: view

    width: 1280
    height: 800
    color: "black"
    title: window.model.windowTitle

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
