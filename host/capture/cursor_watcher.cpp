/*
 * Classifies the host's pointer into a CursorKind on a main-thread timer. classify first looks the
 * pointer's own name up in a fixed name table, then looks the fingerprint of its image up in
 * `bang_`, which buildTable fills by asking the source for every listed theme name. tick reports a
 * kind only when it differs from the last one and counts unknown results in a row in
 * `lacLienTiep_`. At the threshold it calls followTheme, which rebuilds only when the source's
 * theme is unreadable or differs from `bangTheme_`. start builds the table and clears the last
 * kind, so its first tick always reports.
 */
#include "host/capture/cursor_watcher.h"

#include "base/main_thread.h"
#include "platform/crypto/hash.h"

#include <QCoreApplication>

#include <initializer_list>
#include <utility>

namespace ryn {

namespace {

// One kind with the theme names that give it; the same list feeds both the name lookup and the
// image table.
struct ThemeNames {
    CursorKind::Kind kind;
    std::initializer_list<const char*> names;
};

// The cursor-theme names of each kind, in the order the table takes them: where two names give
// the same image, the kind listed first keeps it. Both the traditional X names and the CSS names
// that newer themes use are listed. X has no cursor for an item that disappears when dropped.
const std::initializer_list<ThemeNames>& themeNames()
{
    static const std::initializer_list<ThemeNames> names = {
        {CursorKind::arrow, {"left_ptr", "default", "arrow", "top_left_arrow"}},
        {CursorKind::iBeam, {"xterm", "text", "ibeam"}},
        {CursorKind::iBeamVertical, {"vertical-text"}},
        {CursorKind::pointingHand, {"hand2", "pointer", "pointing_hand", "hand"}},
        {CursorKind::openHand, {"openhand", "grab", "hand1"}},
        {CursorKind::closedHand, {"grabbing", "closedhand", "dnd-none"}},
        {CursorKind::resizeLeftRight,
         {"sb_h_double_arrow", "ew-resize", "h_double_arrow", "col-resize", "split_h", "left_side", "right_side",
          "e-resize", "w-resize"}},
        {CursorKind::resizeUpDown,
         {"sb_v_double_arrow", "ns-resize", "v_double_arrow", "row-resize", "split_v", "top_side", "bottom_side",
          "n-resize", "s-resize"}},
        {CursorKind::crosshair, {"crosshair", "cross", "tcross"}},
        {CursorKind::notAllowed, {"not-allowed", "no-drop", "crossed_circle", "forbidden", "circle", "dnd-no-drop"}},
        {CursorKind::dragCopy, {"copy", "dnd-copy"}},
        {CursorKind::dragLink, {"alias", "link", "dnd-link"}},
        {CursorKind::contextMenu, {"context-menu"}},
        {CursorKind::resizeDiagonalNWSE,
         {"nwse-resize", "size_fdiag", "fd_double_arrow", "top_left_corner", "bottom_right_corner", "nw-resize",
          "se-resize"}},
        {CursorKind::resizeDiagonalNESW,
         {"nesw-resize", "size_bdiag", "bd_double_arrow", "top_right_corner", "bottom_left_corner", "ne-resize",
          "sw-resize"}},
    };
    return names;
}

// Name to kind, built once on first use from themeNames; the pointer's own name must match a
// listed name byte for byte.
const QHash<QByteArray, CursorKind::Kind>& kindsByName()
{
    static const QHash<QByteArray, CursorKind::Kind> table = [] {
        QHash<QByteArray, CursorKind::Kind> out;
        for (const ThemeNames& entry : themeNames())
            for (const char* name : entry.names)
                out.insert(name, entry.kind);
        return out;
    }();
    return table;
}

} // namespace

CursorWatcher::CursorWatcher(std::unique_ptr<CursorSource> source, Timing timing)
    : source_(std::move(source))
    , timing_(timing)
{
}

void CursorWatcher::start()
{
    // Dropping any running timer first turns a second start into a restart; without an application
    // object the watcher is left stopped.
    timer_.reset();
    if (!QCoreApplication::instance())
        return;
    Q_ASSERT(onMainThread());
    buildTable();
    // Forgetting the last kind makes the tick below report even when the kind is the one reported
    // before the restart.
    last_.reset();
    timer_ = std::make_unique<QTimer>();
    timer_->setInterval(timing_.tick);
    // The timer dies with the watcher, so a tick never finds the watcher gone.
    timer_->callOnTimeout([this] { tick(); });
    timer_->start();
    // The current kind is reported at once rather than one interval later.
    tick();
}

void CursorWatcher::stop() { timer_.reset(); }

void CursorWatcher::tick()
{
    Q_ASSERT(onMainThread());
    const CursorKind::Kind kind = classify();
    if (kind == CursorKind::unknown) {
        // Only the tick that reaches exactly unknownTicksBeforeRebuild (20) looks at the theme.
        // followTheme and buildTable both reset the count, so a pointer that stays unknown brings
        // the next look 20 ticks later.
        if (++lacLienTiep_ == unknownTicksBeforeRebuild)
            followTheme();
    } else {
        // Any known kind starts the count of unknown ticks again.
        lacLienTiep_ = 0;
    }
    // Only changes are reported; `unknown` is reported too, but once when it first appears.
    if (last_ == kind)
        return;
    last_ = kind;
    if (onChange)
        onChange(kind);
}

CursorKind::Kind CursorWatcher::classify()
{
    const auto cursor = source_->currentCursor();
    if (!cursor)
        return CursorKind::unknown;
    // A listed own name decides before the image; an unlisted or empty name falls through to the
    // fingerprint.
    if (!cursor->name.isEmpty()) {
        const auto named = kindsByName().constFind(cursor->name);
        if (named != kindsByName().constEnd())
            return *named;
    }
    // An image matching no theme picture, or a table not yet built, gives unknown.
    return bang_.value(fingerprint(*cursor), CursorKind::unknown);
}

void CursorWatcher::followTheme()
{
    const std::optional<CursorTheme> theme = source_->theme();
    // An unreadable theme never matches, so it always rebuilds. A matching theme only restarts the
    // count, so a pointer that stays unknown looks again 20 ticks later.
    if (theme && theme == bangTheme_) {
        lacLienTiep_ = 0;
        return;
    }
    buildTable();
}

void CursorWatcher::buildTable()
{
    // The theme is recorded first, so that followTheme can compare against the theme the pictures
    // below are read from.
    bangTheme_ = source_->theme();
    bang_.clear();
    // Names are walked in table order, so remember gives an image several names share to the kind
    // listed first.
    for (const ThemeNames& entry : themeNames())
        for (const char* name : entry.names)
            if (const auto cursor = source_->themeCursor(name))
                remember(*cursor, entry.kind);
    lacLienTiep_ = 0;
}

void CursorWatcher::remember(const CursorImage& cursor, CursorKind::Kind kind)
{
    const QByteArray key = fingerprint(cursor);
    // The first kind stored for a fingerprint keeps it; later names with the same image are
    // ignored.
    if (!bang_.contains(key))
        bang_.insert(key, kind);
}

QByteArray CursorWatcher::fingerprint(const CursorImage& cursor)
{
    // Size and hot spot are part of the key, so the same pixels at another size or hot spot make a
    // different entry.
    QByteArray out = QByteArray::number(cursor.size.width()) + 'x' + QByteArray::number(cursor.size.height()) + '@'
        + QByteArray::number(cursor.hotSpot.x()) + ',' + QByteArray::number(cursor.hotSpot.y());
    // With no pixels the key is the text alone, so all empty images of one size and hot spot share
    // a key.
    if (!cursor.pixels.empty()) {
        // The pixels are hashed as raw 32-bit words in memory order: for example, 24x24 gives 576
        // words, or 2304 bytes.
        const QByteArrayView bytes(reinterpret_cast<const char*>(cursor.pixels.data()),
                                   qsizetype(cursor.pixels.size() * sizeof(quint32)));
        out += crypto::sha256(bytes).left(8);
    }
    return out;
}

} // namespace ryn
