/*
 * Maps symbol names to single code points of the icon font through a constant table sorted by
 * name, which a compile-time check keeps sorted and free of repeated names. Lookups binary-search
 * the table by the UTF-8 bytes of a name. codePoint and contains report a miss quietly, while
 * glyph turns a hit into a one-character string and logs each unknown name once. names lists every
 * entry in table order.
 */
#include "resources/ui/symbol_table.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QSet>

#include <algorithm>
#include <string_view>
#include <iterator>

namespace ryn {
namespace {

// Warnings about names without a glyph go to this category, so they can be filtered apart from
// other logs.
Q_LOGGING_CATEGORY(symbolsLog, "ryn.ui.symbols")

struct Entry {
    // Points at a string literal that lives for the whole program; find compares it byte-wise with
    // the UTF-8 key.
    const char* name;
    char32_t codePoint; // the Material Icons glyph named in the comment
};

// Sorted by name. Where Material Icons has nothing close, the nearest stand-in is named.
constexpr Entry entries[] = {
    {"alarm.waves.left.and.right", 0xe855},           // alarm
    {"antenna.radiowaves.left.and.right", 0xe1e2},    // wifi_tethering
    {"app", 0xe5c3},                                  // apps
    {"arrow.clockwise", 0xe5d5},                      // refresh
    {"arrow.down", 0xe5db},                           // arrow_downward
    {"arrow.down.circle", 0xf181},                    // arrow_circle_down
    {"arrow.down.right.and.arrow.up.left", 0xf1cf},   // close_fullscreen
    {"arrow.left", 0xe5c4},                           // arrow_back
    {"arrow.right", 0xe5c8},                          // arrow_forward
    {"arrow.right.circle", 0xe5c8},                   // arrow_forward
    {"arrow.triangle.2.circlepath", 0xe863},          // autorenew
    {"arrow.up", 0xe5d8},                             // arrow_upward
    {"arrow.up.circle", 0xf182},                      // arrow_circle_up
    {"arrow.up.doc", 0xe9fc},                         // upload_file
    {"arrow.up.forward.app", 0xe895},                 // launch
    {"arrow.up.left.and.arrow.down.right", 0xf1ce},   // open_in_full
    {"arrow.uturn.backward", 0xe166},                 // undo
    {"arrow.uturn.backward.square", 0xe5d1},          // fullscreen_exit
    {"arrow.uturn.forward", 0xe15a},                  // redo
    {"battery.50", 0xebe2},                           // battery_4_bar
    {"bolt.fill", 0xea0b},                            // bolt
    {"bolt.horizontal", 0xea18},                      // sync_alt
    {"camera.viewfinder", 0xe412},                    // photo_camera
    {"checklist", 0xe162},                            // select_all
    {"checkmark", 0xe5ca},                            // check
    {"checkmark.circle.fill", 0xe86c},                // check_circle
    {"checkmark.seal", 0xef76},                       // verified
    {"chevron.down", 0xe5cf},                         // expand_more
    {"chevron.left", 0xe5cb},                         // chevron_left
    {"chevron.left.square", 0xe5dc},                  // first_page
    {"chevron.right", 0xe5cc},                        // chevron_right
    {"chevron.right.square", 0xe5dd},                 // last_page
    {"chevron.up", 0xe5ce},                           // expand_less
    {"clock.arrow.circlepath", 0xe889},               // history
    {"clock.badge.checkmark", 0xf0c5},                // fact_check
    {"command", 0xeae7},                              // keyboard_command_key
    {"cursorarrow", 0xe323},                          // mouse
    {"cursorarrow.rays", 0xe762},                     // ads_click
    {"desktopcomputer", 0xe30c},                      // desktop_windows
    {"display", 0xe30c},                              // desktop_windows
    {"display.2", 0xef5b},                            // monitor
    {"display.and.arrow.down", 0xe308},               // cast_connected
    {"doc.on.clipboard", 0xe14f},                     // content_paste
    {"doc.on.doc", 0xe14d},                           // content_copy
    {"doc.text.magnifyingglass", 0xe880},             // find_in_page
    {"dock.rectangle", 0xe06c},                       // call_to_action
    {"ellipsis.circle", 0xef64},                      // pending
    {"exclamationmark.octagon", 0xe160},              // report
    {"exclamationmark.shield.fill", 0xf014},          // gpp_maybe
    {"exclamationmark.triangle.fill", 0xe002},        // warning
    {"eye", 0xe8f4},                                  // visibility
    {"eye.slash", 0xe8f5},                            // visibility_off
    {"film", 0xe02c},                                 // movie
    {"gauge.medium", 0xe9e4},                         // speed
    {"gearshape", 0xe8b8},                            // settings
    {"gearshape.2", 0xf05e},                          // settings_suggest
    {"globe", 0xe894},                                // language
    {"hand.raised.fill", 0xe764},                     // back_hand
    {"hand.tap", 0xe913},                             // touch_app
    {"hourglass", 0xe88b},                            // hourglass_empty
    {"info.circle", 0xe88e},                          // info
    {"keyboard", 0xe312},                             // keyboard
    {"keyboard.chevron.compact.down", 0xe31a},        // keyboard_hide
    {"keyboard.fill", 0xe312},                        // keyboard
    {"laptopcomputer", 0xe31e},                       // laptop
    {"laptopcomputer.and.arrow.down", 0xe320},        // laptop_mac
    {"link", 0xe157},                                 // link
    {"lock", 0xe897},                                 // lock
    {"lock.shield", 0xe9e0},                          // shield
    {"macmini.fill", 0xe30a},                         // computer
    {"macwindow", 0xe069},                            // web_asset
    {"macwindow.on.rectangle", 0xe051},               // web
    {"magnifyingglass", 0xe8b6},                      // search
    {"menubar.dock.rectangle", 0xe1bc},               // wallpaper
    {"minus", 0xe15b},                                // remove
    {"moon.zzz.fill", 0xef44},                        // bedtime
    {"network", 0xeb2f},                              // lan
    {"person.crop.rectangle", 0xe416},                // portrait
    {"play.display", 0xe307},                         // cast
    {"plus", 0xe145},                                 // add
    {"plus.rectangle.on.rectangle", 0xe39d},          // add_to_photos
    {"plus.square.on.square", 0xe02e},                // library_add
    {"point.3.connected.trianglepath.dotted", 0xe9f4}, // hub
    {"power", 0xe8ac},                                // power_settings_new
    {"powerplug.fill", 0xe63c},                       // power
    {"powersleep", 0xe51c},                           // dark_mode
    {"rectangle.arrowtriangle.2.inward", 0xea10},     // fit_screen
    {"rectangle.arrowtriangle.2.outward", 0xe8be},    // settings_ethernet
    {"rectangle.bottomhalf.filled", 0xe229},          // border_bottom
    {"rectangle.center.inset.filled", 0xe3dc},        // filter_center_focus
    {"rectangle.dashed", 0xe3c2},                     // crop_free
    {"rectangle.fill", 0xe5d0},                       // fullscreen
    {"rectangle.inset.bottomleading.filled", 0xf1e5}, // south_west
    {"rectangle.inset.bottomtrailing.filled", 0xf1e4},// south_east
    {"rectangle.inset.filled", 0xe911},               // picture_in_picture_alt
    {"rectangle.inset.filled.and.person.filled", 0xeaf0}, // co_present
    {"rectangle.inset.topleading.filled", 0xf1e2},    // north_west
    {"rectangle.inset.toptrailing.filled", 0xf1e1},   // north_east
    {"rectangle.lefthalf.filled", 0xe22e},            // border_left
    {"rectangle.on.rectangle", 0xe3e0},               // filter_none
    {"rectangle.on.rectangle.slash", 0xe0e3},         // stop_screen_share
    {"rectangle.righthalf.filled", 0xe230},           // border_right
    {"rectangle.split.2x1", 0xe949},                  // vertical_split
    {"rectangle.stack", 0xe8eb},                      // view_carousel
    {"rectangle.tophalf.filled", 0xe232},             // border_top
    {"safari", 0xe87a},                               // explore
    {"scissors", 0xe14e},                             // content_cut
    {"server.rack", 0xe875},                          // dns
    {"shippingbox", 0xe1a1},                          // inventory_2
    {"sparkle.magnifyingglass", 0xf02f},              // manage_search
    {"square.and.arrow.down", 0xe161},                // save
    {"square.and.arrow.up", 0xe6b8},                  // ios_share
    {"square.and.pencil", 0xe745},                    // edit_note
    {"square.grid.2x2", 0xe9b0},                      // grid_view
    {"square.grid.3x3", 0xe42a},                      // view_comfy
    {"square.stack", 0xe3e0},                         // filter_none
    {"square.stack.fill", 0xe53b},                    // layers
    {"text.magnifyingglass", 0xe880},                 // find_in_page
    {"wrench.and.screwdriver", 0xe869},               // build
    {"xmark", 0xe5cd},                                // close
    {"xmark.circle", 0xe888},                         // highlight_off
    {"xmark.circle.fill", 0xe5c9},                    // cancel
    {"xmark.square", 0xf230},                         // disabled_by_default
};

// Each name must be strictly greater than the one before it, so both an unsorted table and a
// repeated name fail. For example, "arrow.right" before "arrow.right.circle" passes, because a
// prefix sorts first.
constexpr bool sortedByName()
{
    for (std::size_t i = 1; i < std::size(entries); ++i) {
        if (std::string_view(entries[i - 1].name) >= std::string_view(entries[i].name))
            return false;
    }
    return true;
}
// A failure here stops compilation, which keeps the binary search in find correct as entries are
// added.
static_assert(sortedByName(), "symbol table must stay sorted by name");

// Returns the entry whose name equals name exactly, or null; the comparison is byte-wise and so
// case-sensitive.
const Entry* find(const QString& name)
{
    // The table holds byte strings, so the name is converted to UTF-8 once and then compared as
    // bytes.
    const QByteArray key = name.toUtf8();
    // The comparator answers whether an entry sorts before the key, so lower_bound yields the
    // first entry not below it. For "plus" that is the "plus" entry itself; for "plu" it is also
    // "plus", which the equality check then rejects.
    const auto* it = std::lower_bound(std::begin(entries), std::end(entries), key,
                                      [](const Entry& e, const QByteArray& k) { return k > e.name; });
    // A key beyond the last name yields the end iterator, which is checked before it is
    // dereferenced.
    return it != std::end(entries) && key == it->name ? it : nullptr;
}

// Only the first request for each unknown name is logged, so a UI that redraws often does not
// flood the log.
void logUnknownOnce(const QString& name)
{
    // These statics are shared by every caller, and the mutex guards the set against glyph calls
    // from several threads at once.
    static QMutex lock;
    static QSet<QString> logged;
    QMutexLocker locker(&lock);
    if (logged.contains(name))
        return;
    // The set only grows: each distinct unknown name stays remembered for the life of the process.
    logged.insert(name);
    qCWarning(symbolsLog) << "no glyph for symbol" << name;
}

} // namespace

// An unknown name gives an empty string and a one-time warning; a known name gives a string
// holding its code point.
QString SymbolTable::glyph(const QString& name)
{
    const char32_t point = codePoint(name);
    // 0 is codePoint's value for a miss; every table entry has a nonzero code point, so no hit is
    // mistaken for a miss.
    if (point == 0) {
        logUnknownOnce(name);
        return {};
    }
    // fromUcs4 with a length of 1 converts exactly one code point to UTF-16.
    return QString::fromUcs4(&point, 1);
}

// A quiet check: unlike glyph, a miss logs nothing here.
bool SymbolTable::contains(const QString& name)
{
    return find(name) != nullptr;
}

// Gives 0 on a miss, without logging.
char32_t SymbolTable::codePoint(const QString& name)
{
    const Entry* entry = find(name);
    return entry ? entry->codePoint : 0;
}

// Gives one name per entry, decoded from UTF-8 in the table's sorted order, including names that
// share a code point.
QStringList SymbolTable::names()
{
    QStringList all;
    for (const Entry& e : entries)
        all << QString::fromUtf8(e.name);
    return all;
}

} // namespace ryn
