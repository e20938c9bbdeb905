#pragma once

#include "viewer/window/loai_bang.h"
#include "viewer/window/panel_model.h"

#include <optional>

namespace ryn {

// The frame of the toolbar panel open in a remote-screen window: which kind it is, its title, its
// width and its size figure, from which on the content scrolls; and, for the applications panel,
// which of its two lists shows. Main thread.
class ToolbarPanelModel : public PanelModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString kind READ kind NOTIFY loaiChanged)
    Q_PROPERTY(QString groupKey READ groupKey NOTIFY loaiChanged)
    Q_PROPERTY(QString title READ title NOTIFY figuresChanged)
    Q_PROPERTY(int panelWidth READ panelWidth NOTIFY loaiChanged)
    Q_PROPERTY(qint64 rowCount READ rowCount NOTIFY figuresChanged)
    Q_PROPERTY(bool scrolls READ scrolls NOTIFY figuresChanged)
    Q_PROPERTY(bool xemDaCai READ xemDaCai WRITE setXemDaCai NOTIFY xemDaCaiChanged)

public:
    // From this size figure on the content scrolls, in a view this high.
    static constexpr qint64 scrollFrom = 11;
    static constexpr int scrollHeight = 380;

    static int width(LoaiBang::Case kind);

    using PanelModel::PanelModel;

    // The case's name ("phimTat", "xepCuaSo", ...), empty while no panel is open.
    QString kind() const;
    // The open shortcut group's title key.
    QString groupKey() const;
    QString title() const;
    int panelWidth() const;
    qint64 rowCount() const;
    bool scrolls() const { return rowCount() >= scrollFrom; }
    bool xemDaCai() const { return xemDaCai_; }
    void setXemDaCai(bool installed);

    // The close button.
    Q_INVOKABLE void close();

signals:
    void loaiChanged();
    void figuresChanged();
    void xemDaCaiChanged();

protected:
    void attach(RemoteScreenModel& screen) override;

private:
    std::optional<LoaiBang> loai() const;

    bool xemDaCai_ = false;
};

} // namespace ryn
