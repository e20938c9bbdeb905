#include "viewer/window/shortcut_group.h"

namespace ryn {

namespace {

// Modifier bits as the input messages carry them; Command arrives at a Linux host as Super.
constexpr quint8 super = 1;
constexpr quint8 alt = 2;
constexpr quint8 ctrl = 4;
constexpr quint8 shift = 8;

// Key codes of the keys the catalogue presses.
enum Key : quint16 {
    keyA = 0x00,
    keyS = 0x01,
    keyF = 0x03,
    keyZ = 0x06,
    keyX = 0x07,
    keyC = 0x08,
    keyV = 0x09,
    keyQ = 0x0C,
    keyW = 0x0D,
    keyT = 0x11,
    keyL = 0x25,
    keyPrint = 0x69, // F13 on an Apple keyboard
    keyF11 = 0x67,
    keyLeft = 0x7B,
    keyRight = 0x7C,
    keyDown = 0x7D,
};

MacShortcut press(const char* name, const char* icon, const QString& combo, quint16 key, quint8 mods)
{
    return {QString::fromLatin1(name), QString::fromLatin1(icon), combo, key, mods, std::nullopt};
}

MacShortcut named(const char* name, const char* icon, const QString& combo, const char* action)
{
    return {QString::fromLatin1(name), QString::fromLatin1(icon), combo, 0, 0, QString::fromLatin1(action)};
}

// An action no Linux desktop offers to other programs: its chord, where the other platform has
// one, would reach the focused application instead.
MacShortcut unavailable(const char* name, const char* icon, const QString& combo, const char* action)
{
    MacShortcut shortcut = named(name, icon, combo, action);
    shortcut.available = false;
    return shortcut;
}

// Every row shows its chord as the Linux desktop writes it. Where the host can do the job itself
// through the window manager (show the desktop, minimise, tile to a half or over the whole screen,
// force quit), it does, whatever the window manager's own chords are; where not, and a Linux
// desktop has a common chord for the same job, the row presses that chord; for the overviews,
// the launcher and the quick search, the row is not available. A named row's chord is shown
// only: what travels is the action's name.
QList<ShortcutGroup> catalogue()
{
    return {
        {QStringLiteral("sc.group.screen"), QStringLiteral("macwindow.on.rectangle"), QColor(0, 122, 255),
         {
             named("sc.showDesktop", "menubar.dock.rectangle", QStringLiteral("Super+D"), "showDesktop"),
             unavailable("sc.missionControl", "square.grid.3x3", QStringLiteral("Ctrl+↑"), "missionControl"),
             unavailable("sc.appWindows", "rectangle.stack", QStringLiteral("Ctrl+↓"), "appWindows"),
             press("sc.spaceLeft", "chevron.left.square", QStringLiteral("Ctrl+Alt+←"), keyLeft, ctrl | alt),
             press("sc.spaceRight", "chevron.right.square", QStringLiteral("Ctrl+Alt+→"), keyRight, ctrl | alt),
             named("sc.minimise", "arrow.down.right.and.arrow.up.left", QStringLiteral("Super+M"), "minimise"),
             press("sc.closeWindow", "xmark.square", QStringLiteral("Ctrl+W"), keyW, ctrl),
             press("sc.fullscreen", "arrow.up.left.and.arrow.down.right", QStringLiteral("F11"), keyF11, 0),
         }},
        {QStringLiteral("sc.group.find"), QStringLiteral("magnifyingglass"), QColor(88, 86, 214),
         {
             unavailable("sc.spotlight", "sparkle.magnifyingglass", QStringLiteral("Super+Space"), "spotlight"),
             unavailable("sc.launchpad", "square.grid.2x2", QStringLiteral("F4"), "launchpad"),
             press("sc.find", "text.magnifyingglass", QStringLiteral("Ctrl+F"), keyF, ctrl),
             press("sc.newTab", "plus.square.on.square", QStringLiteral("Ctrl+T"), keyT, ctrl),
         }},
        {QStringLiteral("sc.group.edit"), QStringLiteral("square.and.pencil"), QColor(48, 176, 199),
         {
             press("sc.copy", "doc.on.doc", QStringLiteral("Ctrl+C"), keyC, ctrl),
             press("sc.paste", "doc.on.clipboard", QStringLiteral("Ctrl+V"), keyV, ctrl),
             press("sc.cut", "scissors", QStringLiteral("Ctrl+X"), keyX, ctrl),
             press("sc.selectAll", "checklist", QStringLiteral("Ctrl+A"), keyA, ctrl),
             press("sc.undo", "arrow.uturn.backward", QStringLiteral("Ctrl+Z"), keyZ, ctrl),
             press("sc.redo", "arrow.uturn.forward", QStringLiteral("Ctrl+Shift+Z"), keyZ, ctrl | shift),
             press("sc.save", "square.and.arrow.down", QStringLiteral("Ctrl+S"), keyS, ctrl),
         }},
        {QStringLiteral("sc.group.window"), QStringLiteral("rectangle.split.2x1"), QColor(175, 82, 222),
         {
             named("sc.tileLeft", "rectangle.lefthalf.filled", QStringLiteral("Super+←"), "tileLeft"),
             named("sc.tileRight", "rectangle.righthalf.filled", QStringLiteral("Super+→"), "tileRight"),
             named("sc.tileTop", "rectangle.tophalf.filled", QStringLiteral("Ctrl+Alt+↑"), "tileTop"),
             named("sc.tileBottom", "rectangle.bottomhalf.filled", QStringLiteral("Ctrl+Alt+↓"), "tileBottom"),
             named("sc.tileFill", "rectangle.fill", QStringLiteral("Super+↑"), "tileFill"),
             press("sc.tileRestore", "arrow.uturn.backward.square", QStringLiteral("Super+↓"), keyDown, super),
         }},
        {QStringLiteral("sc.group.system"), QStringLiteral("gearshape.2"), QColor(255, 149, 0),
         {
             press("sc.screenshot", "camera.viewfinder", QStringLiteral("Shift+Print"), keyPrint, shift),
             named("sc.forceQuit", "exclamationmark.octagon", QStringLiteral("Alt+Super+Esc"), "forceQuit"),
             press("sc.lock", "lock", QStringLiteral("Super+L"), keyL, super),
             press("sc.quitApp", "power", QStringLiteral("Ctrl+Q"), keyQ, ctrl),
         }},
    };
}

} // namespace

const QList<ShortcutGroup>& ShortcutGroup::all()
{
    static const QList<ShortcutGroup> groups = catalogue();
    return groups;
}

} // namespace ryn
