#pragma once

#include "viewer/window/panel_model.h"

namespace ryn {

// The picture panel: which of the host's displays is streamed, the quality asked for, how the
// picture fits the window, a fresh key frame and a refresh that dials again when the session is
// down. Main thread.
class PicturePanelModel : public PanelModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int displayRows READ displayRows NOTIFY displaysChanged)
    Q_PROPERTY(int currentDisplay READ currentDisplay NOTIFY displaysChanged)
    Q_PROPERTY(QString qualityMode READ qualityMode NOTIFY qualityModeChanged)
    Q_PROPERTY(QStringList qualityModes READ qualityModes CONSTANT)
    Q_PROPERTY(QStringList fitModes READ fitModes CONSTANT)

public:
    // A host may report any number of displays; a panel lists this many at most.
    static constexpr int mostDisplayRows = 64;
    // The display index travels as one byte of this range.
    static constexpr int lastDisplayIndex = 15;

    // The panel's size figure.
    static qint64 rowCount(qint64 displayCount);

    using PanelModel::PanelModel;

    // The display rows shown: none for a single display.
    int displayRows() const;
    int currentDisplay() const;
    QString qualityMode() const;
    static QStringList qualityModes();
    static QStringList fitModes();

    Q_INVOKABLE void selectDisplay(int index);
    Q_INVOKABLE void chooseQuality(const QString& raw);
    Q_INVOKABLE void chooseFit(const QString& raw);
    Q_INVOKABLE void requestKeyframe();
    Q_INVOKABLE void refreshPicture();
    // The text key of a fit mode's label.
    Q_INVOKABLE static QString fitTitleKey(const QString& raw);

signals:
    void displaysChanged();
    void qualityModeChanged();

protected:
    void attach(RemoteScreenModel& screen) override;
};

} // namespace ryn
