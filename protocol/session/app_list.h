#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

// The host's list of applications as it travels in an appList message: the records both roles
// share, their JSON text, and the icon rules that let the viewer keep icons it already holds.
namespace ryn::AppRoster {

// One application.
struct Entry {
    QString id;   // the application id (its desktop-entry id)
    QString name; // as shown to the user
    bool active = false; // the frontmost application; false for installed entries
    bool hidden = false; // every window minimised; false for installed entries
    std::optional<QString> icon;     // base64 of a PNG image
    std::optional<QString> iconHash; // 16 lower-case hex digits; kept when the icon is dropped
    bool windows = false; // it shows an ordinary window now; false for installed entries

    bool operator==(const Entry&) const = default;
};

struct Roster {
    std::vector<Entry> running;
    std::vector<Entry> installed; // installed and not running

    bool operator==(const Roster&) const = default;
};

// Compact JSON {"running": [...], "installed": [...]}; "icon" and "iconHash" are left out when
// absent, never written as null.
QByteArray encodeRoster(const Roster& roster);

// The whole message is refused when "running" or "installed" is missing, an entry lacks "id",
// "name", "active", "hidden" or "windows", or any value has the wrong type. "icon" and "iconHash"
// may be absent or null. Unknown keys are ignored.
std::optional<Roster> decodeRoster(QByteArrayView json);

// SHA-256 over the UTF-8 bytes of the base64 text, its first 8 bytes as lower-case hex.
QString iconHash(const QString& base64Icon);

// A copy of the entries without the icons whose hash the viewer holds; each dropped icon's
// length in characters is added to `droppedIconChars`.
std::vector<Entry> dropKnownIcons(const std::vector<Entry>& entries, const QSet<QString>& knownHashes,
                                  qint64& droppedIconChars);

} // namespace ryn::AppRoster
