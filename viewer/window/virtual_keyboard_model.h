#pragma once

#include "viewer/window/panel_model.h"

#include <QList>
#include <QString>
#include <QVariantList>

namespace ryn {

// The on-screen keyboard of a remote-screen window: five rows of keys of an Apple keyboard (US
// layout), modifiers latched for the next key or held across keys, and a line typed here and sent
// in one message. What it sends is echoed on the window's notice line. Whatever it latched is
// released on the host when it hides or goes. Main thread.
class VirtualKeyboardModel : public PanelModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int mods READ mods NOTIFY modsChanged)
    Q_PROPERTY(QString chuGui READ chuGui WRITE setChuGui NOTIFY chuGuiChanged)
    Q_PROPERTY(bool giuBoTro READ giuBoTro NOTIFY giuBoTroChanged)
    Q_PROPERTY(QVariantList rows READ rowsForView CONSTANT)

public:
    // Key units beside the rows' cells.
    static constexpr double minimumUnit = 8;
    static constexpr double inset = 8;
    static constexpr double cellSpacing = 4;

    struct Phim {
        QString nhan;    // the label, also the echo
        quint16 ma = 0;  // the key code sent
        double rong = 1; // width in key units
    };
    // One cell of a row: a key, or a latching modifier (`mask` set).
    struct O {
        Phim phim;
        quint8 mask = 0;

        bool isModifier() const { return mask != 0; }
        // "p" and the key code for a key; "m", the label and the width for a modifier.
        QString id() const;
    };

    static const QList<QList<O>>& keyRows();
    // The width of one key unit in a row when the keyboard is offered `width`: the row fills the
    // width inside the inset, never below the minimum unit.
    static double keyUnit(double width, const QList<O>& row);
    // The echo of modifier bits as the Linux desktop writes a chord, each followed by "+", in the
    // order Ctrl, Alt, Shift, Super.
    static QString modifierNames(quint8 mods);

    using PanelModel::PanelModel;
    ~VirtualKeyboardModel() override;

    int mods() const { return mods_; }
    QString chuGui() const { return chuGui_; }
    void setChuGui(const QString& text);
    bool giuBoTro() const { return giuBoTro_; }

    Q_INVOKABLE double keyUnit(double width, int row) const;
    // Presses and releases a key with the latched modifiers.
    Q_INVOKABLE void tapKey(int row, int cell);
    void tapKey(const Phim& key);
    Q_INVOKABLE void toggleModifier(int mask);
    Q_INVOKABLE void toggleHold();
    // Sends the typed line, then Return when asked.
    Q_INVOKABLE void sendTyped(bool withReturn);
    // Adds the desktop clipboard's text to the typed line.
    Q_INVOKABLE void pasteClipboard();
    // The keyboard's own hide button.
    Q_INVOKABLE void hide();

signals:
    void modsChanged();
    void chuGuiChanged();
    void giuBoTroChanged();

protected:
    void attach(RemoteScreenModel& screen) override;

private:
    QVariantList rowsForView() const;
    void setMods(quint8 mods);
    // Lets go of every latched modifier on the host.
    void release();
    void echo(const QString& text) const;

    quint8 mods_ = 0;
    QString chuGui_;
    bool giuBoTro_ = false;
};

} // namespace ryn
