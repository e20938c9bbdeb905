import QtQuick
import Ryn.RemoteScreen
import Ryn.Ui

// The picture panel: the host's displays (when it has more than one), the quality, the fit, a
// fresh key frame and a refresh.
Column {
    id: panel

    required property RemoteScreenModel screen

    function t(key) {
        panelModel.language
        return panelModel.t(key)
    }

    spacing: 10

    PicturePanelModel {
        id: panelModel
        screen: panel.screen
    }

    PanelSection {
        objectName: "displaySection"
        width: panel.width
        visible: panelModel.displayRows > 0
        title: panel.t("screen.displays")
        Repeater {
            model: panelModel.displayRows
            PanelRow {
                required property int index
                objectName: "display:" + index
                width: panel.width
                icon: "display"
                text: { panelModel.language; return panelModel.format("screen.display", String(index + 1)) }
                selected: index === panelModel.currentDisplay
                onClicked: panelModel.selectDisplay(index)
            }
        }
    }
    PanelSection {
        width: panel.width
        title: panel.t("screen.quality")
        Repeater {
            model: panelModel.qualityModes
            PanelRow {
                required property string modelData
                objectName: "quality:" + modelData
                width: panel.width
                icon: "gauge.medium"
                text: panel.t("quality." + modelData)
                selected: panelModel.qualityMode === modelData
                onClicked: panelModel.chooseQuality(modelData)
            }
        }
    }
    PanelSection {
        width: panel.width
        title: panel.t("screen.fit")
        Repeater {
            model: panelModel.fitModes
            PanelRow {
                required property string modelData
                objectName: "fit:" + modelData
                width: panel.width
                icon: modelData === "vuaKhung" ? "rectangle.arrowtriangle.2.inward" : "rectangle.arrowtriangle.2.outward"
                text: panel.t(panelModel.fitTitleKey(modelData))
                selected: panel.screen.kieuVuaKhung === modelData
                onClicked: panelModel.chooseFit(modelData)
            }
        }
    }
    PanelRow {
        objectName: "keyframeRow"
        width: panel.width
        icon: "arrow.clockwise"
        text: panel.t("screen.keyframe")
        onClicked: panelModel.requestKeyframe()
    }
    PanelRow {
        objectName: "refreshRow"
        width: panel.width
        icon: "arrow.triangle.2.circlepath"
        text: panel.t("screen.refresh")
        onClicked: panelModel.refreshPicture()
    }
}
