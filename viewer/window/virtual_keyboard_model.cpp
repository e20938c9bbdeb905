/*
 * Builds the static key layout and turns taps, modifier latches and the typed line into input
 * messages for the attached screen's stream client. Modifier state is kept in mods_ as bits: Ctrl
 * 4, Alt 2, Shift 8 and Super 1. A key tap sets the latched bits on the host, sends a press and a
 * release, then clears the bits unless giuBoTro_ holds them. Release, the destructor and hiding
 * reset the host with setModifiers(0) only when something is latched. Each key tap and each
 * non-empty send is echoed on the screen's notice line.
 */
#include "viewer/window/virtual_keyboard_model.h"

#include "protocol/session/input_payloads.h"
#include "viewer/client/stream_client.h"
#include "viewer/window/remote_screen_model.h"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>

namespace ryn {

namespace {

using Phim = VirtualKeyboardModel::Phim;
using O = VirtualKeyboardModel::O;

// The constant is 36 in decimal, the code the tests expect for Return. It serves both the ⏎ cell
// and sendTyped's trailing Return.
constexpr quint16 returnKey = 0x24;

// A plain key has mask 0, so isModifier() is false.
O key(const QString& label, quint16 code, double width = 1)
{
    return {{label, code, width}, 0};
}

// A modifier sends no key code of its own; its nonzero mask marks it and is the bit it toggles.
O modifier(const QString& label, quint8 mask, double width)
{
    return {{label, 0, width}, mask};
}

// Rows of 15, 14, 13, 12 and 8 cells. Both Shift cells carry mask 8 and width 2.5, so they toggle
// the same bit and share an id.
QList<QList<O>> makeRows()
{
    return {
        {key(QStringLiteral("esc"), 53, 1.2), key(QStringLiteral("`"), 50), key(QStringLiteral("1"), 18),
         key(QStringLiteral("2"), 19), key(QStringLiteral("3"), 20), key(QStringLiteral("4"), 21),
         key(QStringLiteral("5"), 23), key(QStringLiteral("6"), 22), key(QStringLiteral("7"), 26),
         key(QStringLiteral("8"), 28), key(QStringLiteral("9"), 25), key(QStringLiteral("0"), 29),
         key(QStringLiteral("-"), 27), key(QStringLiteral("="), 24), key(QStringLiteral("⌫"), 51, 1.8)},
        {key(QStringLiteral("⇥"), 48, 1.6), key(QStringLiteral("Q"), 12), key(QStringLiteral("W"), 13),
         key(QStringLiteral("E"), 14), key(QStringLiteral("R"), 15), key(QStringLiteral("T"), 17),
         key(QStringLiteral("Y"), 16), key(QStringLiteral("U"), 32), key(QStringLiteral("I"), 34),
         key(QStringLiteral("O"), 31), key(QStringLiteral("P"), 35), key(QStringLiteral("["), 33),
         key(QStringLiteral("]"), 30), key(QStringLiteral("\\"), 42, 1.4)},
        {key(QStringLiteral("⇪"), 57, 1.9), key(QStringLiteral("A"), 0), key(QStringLiteral("S"), 1),
         key(QStringLiteral("D"), 2), key(QStringLiteral("F"), 3), key(QStringLiteral("G"), 5),
         key(QStringLiteral("H"), 4), key(QStringLiteral("J"), 38), key(QStringLiteral("K"), 40),
         key(QStringLiteral("L"), 37), key(QStringLiteral(";"), 41), key(QStringLiteral("'"), 39),
         key(QStringLiteral("⏎"), returnKey, 2.1)},
        {modifier(QStringLiteral("Shift"), 8, 2.5), key(QStringLiteral("Z"), 6), key(QStringLiteral("X"), 7),
         key(QStringLiteral("C"), 8), key(QStringLiteral("V"), 9), key(QStringLiteral("B"), 11),
         key(QStringLiteral("N"), 45), key(QStringLiteral("M"), 46), key(QStringLiteral(","), 43),
         key(QStringLiteral("."), 47), key(QStringLiteral("/"), 44), modifier(QStringLiteral("Shift"), 8, 2.5)},
        {modifier(QStringLiteral("Ctrl"), 4, 1.3), modifier(QStringLiteral("Alt"), 2, 1.3),
         modifier(QStringLiteral("Super"), 1, 1.6), key(QStringLiteral("space"), 49, 6.8), key(QStringLiteral("←"), 123),
         key(QStringLiteral("↑"), 126), key(QStringLiteral("↓"), 125), key(QStringLiteral("→"), 124)},
    };
}

} // namespace

QString O::id() const
{
    // For example, "p53" for esc and "mShift2.5" for either Shift cell, so duplicate modifiers get
    // equal ids.
    return isModifier() ? QStringLiteral("m") + phim.nhan + QString::number(phim.rong)
                        : QStringLiteral("p") + QString::number(phim.ma);
}

const QList<QList<O>>& VirtualKeyboardModel::keyRows()
{
    // A function-local static, built once on the first call and shared by every instance.
    static const QList<QList<O>> rows = makeRows();
    return rows;
}

double VirtualKeyboardModel::keyUnit(double width, const QList<O>& row)
{
    double units = 0;
    for (const O& cell : row)
        units += cell.phim.rong;
    // An empty row or a row of zero widths would divide by zero, so it gets the minimum unit.
    if (units <= 0)
        return minimumUnit;
    const double spacing = cellSpacing * double(row.size() - 1);
    // First row at 600: the widths add up to 16 and the spacing is 14 × 4 = 56, so (600 - 16 - 56)
    // / 16 = 33.
    return std::max(minimumUnit, (width - 2 * inset - spacing) / units);
}

QString VirtualKeyboardModel::modifierNames(quint8 mods)
{
    QString names;
    // The names follow the fixed order Ctrl, Alt, Shift, Super, whatever the bit values: mask 6
    // gives "Ctrl+Alt+".
    if (mods & 4)
        names += QStringLiteral("Ctrl+");
    if (mods & 2)
        names += QStringLiteral("Alt+");
    if (mods & 8)
        names += QStringLiteral("Shift+");
    if (mods & 1)
        names += QStringLiteral("Super+");
    return names;
}

VirtualKeyboardModel::~VirtualKeyboardModel()
{
    // The window closing, or the view letting go of the keyboard.
    if (StreamClient* session = client(); session && mods_ != 0)
        session->input().setModifiers(0);
}

void VirtualKeyboardModel::attach(RemoteScreenModel& screen)
{
    // Hidden by the bar's button or by the keyboard's own: nothing stays held on the host.
    connect(&screen, &RemoteScreenModel::hienBanPhimChanged, this, [this, &screen] {
        if (!screen.hienBanPhim())
            release();
    });
}

void VirtualKeyboardModel::setChuGui(const QString& text)
{
    if (std::exchange(chuGui_, text) != text)
        emit chuGuiChanged();
}

double VirtualKeyboardModel::keyUnit(double width, int row) const
{
    // A row index out of range gives the minimum unit instead of failing.
    return row >= 0 && row < keyRows().size() ? keyUnit(width, keyRows().at(row)) : minimumUnit;
}

void VirtualKeyboardModel::tapKey(int row, int cell)
{
    // Taps outside the table are ignored.
    if (row < 0 || row >= keyRows().size() || cell < 0 || cell >= keyRows().at(row).size())
        return;
    const O& pressed = keyRows().at(row).at(cell);
    if (pressed.isModifier())
        toggleModifier(pressed.mask);
    else
        tapKey(pressed.phim);
}

void VirtualKeyboardModel::tapKey(const Phim& key)
{
    StreamClient* session = client();
    if (!session)
        return;
    // The latch is copied first because release() clears mods_ while the echo still needs its
    // names.
    const quint8 held = mods_;
    if (held != 0)
        session->input().setModifiers(held);
    session->input().send(input::KeyEvent{key.ma, true});
    session->input().send(input::KeyEvent{key.ma, false});
    // Without hold the latch lasts for one key and release() sends setModifiers(0); with hold it
    // stays for the next key.
    if (held != 0 && !giuBoTro_)
        release();
    // For example, Super latched and C tapped echoes "Super+C".
    echo(modifierNames(held) + key.nhan);
}

void VirtualKeyboardModel::toggleModifier(int mask)
{
    // XOR toggles the bit, so tapping one Shift cell and then the other clears bit 8 again.
    setMods(quint8(mods_ ^ quint8(mask)));
    if (StreamClient* session = client())
        session->input().setModifiers(mods_);
}

void VirtualKeyboardModel::toggleHold()
{
    // Turning hold on keeps the current latch; turning it off drops everything latched.
    giuBoTro_ = !giuBoTro_;
    emit giuBoTroChanged();
    if (!giuBoTro_)
        release();
}

void VirtualKeyboardModel::sendTyped(bool withReturn)
{
    StreamClient* session = client();
    if (!session)
        return;
    // A copy, because setChuGui below empties the field before the echo.
    const QString typed = chuGui_;
    // The text leaves at once; the key events wait in the input batch, so Return comes after it.
    if (!typed.isEmpty())
        session->input().send(input::TypedText{typed});
    if (withReturn) {
        session->input().send(input::KeyEvent{returnKey, true});
        session->input().send(input::KeyEvent{returnKey, false});
    }
    setChuGui(QString());
    // The text wins the echo; ⏎ is echoed only for a Return sent alone, and an empty plain send
    // echoes nothing.
    if (!typed.isEmpty())
        echo(typed);
    else if (withReturn)
        echo(QStringLiteral("⏎"));
}

void VirtualKeyboardModel::pasteClipboard()
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    // With no clipboard or empty text, the field is left as it was.
    const QString text = clipboard ? clipboard->text(QClipboard::Clipboard) : QString();
    if (!text.isEmpty())
        setChuGui(chuGui_ + text);
}

void VirtualKeyboardModel::hide()
{
    // Released first. The hienBanPhimChanged handler from attach then finds mods_ at 0, so the
    // host gets only one reset.
    release();
    if (screen())
        screen()->setHienBanPhim(false);
}

QVariantList VirtualKeyboardModel::rowsForView() const
{
    QVariantList rows;
    for (const QList<O>& row : keyRows()) {
        QVariantList cells;
        for (const O& cell : row) {
            // The keys that the view reads for each cell.
            cells.append(QVariantMap{{QStringLiteral("id"), cell.id()},
                                     {QStringLiteral("nhan"), cell.phim.nhan},
                                     {QStringLiteral("rong"), cell.phim.rong},
                                     {QStringLiteral("mask"), int(cell.mask)}});
        }
        rows.append(QVariant(cells));
    }
    return rows;
}

void VirtualKeyboardModel::setMods(quint8 mods)
{
    // modsChanged is emitted only on a real change.
    if (std::exchange(mods_, mods) != mods)
        emit modsChanged();
}

void VirtualKeyboardModel::release()
{
    // Nothing latched means nothing is sent to the host.
    if (mods_ == 0)
        return;
    setMods(0);
    if (StreamClient* session = client())
        session->input().setModifiers(0);
}

void VirtualKeyboardModel::echo(const QString& text) const
{
    // Without a screen the echo is dropped.
    if (screen())
        screen()->showSent(text);
}

} // namespace ryn
