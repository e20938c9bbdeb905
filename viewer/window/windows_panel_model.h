#pragma once

#include "viewer/window/panel_model.h"

#include <QList>
#include <QVariantList>

namespace ryn {

// The windows panel: ten tiles that snap the host's focused window to a half, a quarter, the
// whole work area or its centre, each by one windowCommand {"cmd":"snap","to":key}. Main thread.
class WindowsPanelModel : public PanelModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList tiles READ tiles CONSTANT)

public:
    struct SnapTarget {
        QString key;  // the position as the host knows it
        QString nhan; // text key of the tile's title
        QString icon; // a name of the symbol table
    };

    // The ten tiles, in the order they show: four a row, left to right, top to bottom.
    static const QList<SnapTarget>& snapTargets();

    using PanelModel::PanelModel;

    QVariantList tiles() const;
    Q_INVOKABLE void snapWindow(const QString& key, const QString& nhan);
};

} // namespace ryn
