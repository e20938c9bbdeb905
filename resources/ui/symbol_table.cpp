#include "resources/ui/symbol_table.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QSet>

#include <algorithm>
#include <string_view>
#include <iterator>

namespace ryn {
namespace {

Q_LOGGING_CATEGORY(symbolsLog, "ryn.ui.symbols")

struct Entry {
    const char* name;
    char32_t codePoint; // the Material Icons glyph named in the comment
};

// Sorted by name. Where Material Icons has nothing close, the nearest stand-in is named.
constexpr Entry entries[] = {
    {"alarm.waves.left.and.right", 0xe855},           // alarm
    {"antenna.radiowaves.left.and.right", 0xe1e2},    // wifi_tethering
    {"app", 0xe5c3},                                  // apps
    {"arrow.clockwise", 0xe5d5},                      // refresh
    {"arrow.triangle.2.circlepath", 0xe863},          // autorenew
    {"arrow.up.circle", 0xf182},                      // arrow_circle_up
    {"arrow.up.doc", 0xe9fc},                         // upload_file
    {"battery.50", 0xebe2},                           // battery_4_bar
    {"bolt.fill", 0xea0b},                            // bolt
    {"bolt.horizontal", 0xea18},                      // sync_alt
    {"checkmark", 0xe5ca},                            // check
    {"checkmark.circle.fill", 0xe86c},                // check_circle
    {"chevron.down", 0xe5cf},                         // expand_more
    {"chevron.left", 0xe5cb},                         // chevron_left
    {"chevron.right", 0xe5cc},                        // chevron_right
    {"clock.arrow.circlepath", 0xe889},               // history
    {"clock.badge.checkmark", 0xf0c5},                // fact_check
    {"cursorarrow", 0xe323},                          // mouse
    {"cursorarrow.rays", 0xe762},                     // ads_click
    {"display", 0xe30c},                              // desktop_windows
    {"doc.on.doc", 0xe14d},                           // content_copy
    {"exclamationmark.triangle.fill", 0xe002},        // warning
    {"eye.slash", 0xe8f5},                            // visibility_off
    {"film", 0xe02c},                                 // movie
    {"gearshape", 0xe8b8},                            // settings
    {"gearshape.2", 0xf05e},                          // settings_suggest
    {"hand.tap", 0xe913},                             // touch_app
    {"hourglass", 0xe88b},                            // hourglass_empty
    {"info.circle", 0xe88e},                          // info
    {"keyboard", 0xe312},                             // keyboard
    {"laptopcomputer", 0xe31e},                       // laptop
    {"link", 0xe157},                                 // link
    {"lock.shield", 0xe9e0},                          // shield
    {"macmini.fill", 0xe30a},                         // computer
    {"macwindow.on.rectangle", 0xe051},               // web
    {"magnifyingglass", 0xe8b6},                      // search
    {"moon.zzz.fill", 0xef44},                        // bedtime
    {"person.crop.rectangle", 0xe416},                // portrait
    {"play.display", 0xe307},                         // cast
    {"plus.rectangle.on.rectangle", 0xe39d},          // add_to_photos
    {"point.3.connected.trianglepath.dotted", 0xe9f4}, // hub
    {"power", 0xe8ac},                                // power_settings_new
    {"powerplug.fill", 0xe63c},                       // power
    {"powersleep", 0xe51c},                           // dark_mode
    {"rectangle.dashed", 0xe3c2},                     // crop_free
    {"rectangle.on.rectangle", 0xe3e0},               // filter_none
    {"rectangle.on.rectangle.slash", 0xe0e3},         // stop_screen_share
    {"rectangle.split.2x1", 0xe949},                  // vertical_split
    {"safari", 0xe87a},                               // explore
    {"square.and.arrow.up", 0xe6b8},                  // ios_share
    {"square.and.pencil", 0xe745},                    // edit_note
    {"wrench.and.screwdriver", 0xe869},               // build
    {"xmark.circle.fill", 0xe5c9},                    // cancel
};

constexpr bool sortedByName()
{
    for (std::size_t i = 1; i < std::size(entries); ++i) {
        if (std::string_view(entries[i - 1].name) >= std::string_view(entries[i].name))
            return false;
    }
    return true;
}
static_assert(sortedByName(), "symbol table must stay sorted by name");

const Entry* find(const QString& name)
{
    const QByteArray key = name.toUtf8();
    const auto* it = std::lower_bound(std::begin(entries), std::end(entries), key,
                                      [](const Entry& e, const QByteArray& k) { return k > e.name; });
    return it != std::end(entries) && key == it->name ? it : nullptr;
}

void logUnknownOnce(const QString& name)
{
    static QMutex lock;
    static QSet<QString> logged;
    QMutexLocker locker(&lock);
    if (logged.contains(name))
        return;
    logged.insert(name);
    qCWarning(symbolsLog) << "no glyph for symbol" << name;
}

} // namespace

QString SymbolTable::glyph(const QString& name)
{
    const char32_t point = codePoint(name);
    if (point == 0) {
        logUnknownOnce(name);
        return {};
    }
    return QString::fromUcs4(&point, 1);
}

bool SymbolTable::contains(const QString& name)
{
    return find(name) != nullptr;
}

char32_t SymbolTable::codePoint(const QString& name)
{
    const Entry* entry = find(name);
    return entry ? entry->codePoint : 0;
}

QStringList SymbolTable::names()
{
    QStringList all;
    for (const Entry& e : entries)
        all << QString::fromUtf8(e.name);
    return all;
}

} // namespace ryn
