/*
 * Looks up user-visible texts by key in one of two JSON tables built into the program, and keeps
 * the user's language choice. The choice is an atomic value, read from the user defaults when the
 * object is built and written back on every `setLang`. `effectiveLang` turns the `system` choice
 * into Vietnamese or English from the injected preferred-language list. `t` and `format` go
 * through `text`, which tries the chosen table, then the Vietnamese one, then returns the key
 * itself.
 */
#include "protocol/store/l10n.h"

#include "base/text_format.h"
#include "base/user_defaults.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <utility>

namespace ryn {

namespace {

// Settings key holding the raw value that `setLang` writes and the constructor reads back.
const QString languageKey = QStringLiteral("ryndo.ui.language");

// A table is a flat JSON object of key to text, compiled into the program. A table that does
// not parse (a broken build) is empty, so every lookup falls back rather than fails.
QHash<QString, QString> loadTable(const QString& resource)
{
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Unparsable bytes give a null document whose `object()` is empty, so the table comes out
    // empty instead of failing.
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    QHash<QString, QString> table;
    table.reserve(object.size());
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Entries whose value is not a string are skipped, so looking up their key behaves as if
        // it were absent.
        if (it.value().isString())
            table.insert(it.key(), it.value().toString());
    }
    return table;
}

} // namespace

std::optional<L10n::Lang> L10n::langFromRawValue(const QString& raw)
{
    // Exact, case-sensitive match: "vi" gives `vi`, while "VI" or "de" gives `nullopt`.
    for (Lang lang : allLangs) {
        if (rawValue(lang) == raw)
            return lang;
    }
    return std::nullopt;
}

QString L10n::rawValue(Lang lang)
{
    switch (lang) {
    case Lang::vi:
        return QStringLiteral("vi");
    case Lang::en:
        return QStringLiteral("en");
    case Lang::system:
        break;
    }
    return QStringLiteral("system");
}

QStringList L10n::systemPreferredLanguages()
{
    return QLocale::system().uiLanguages();
}

L10n& L10n::shared()
{
    // Built on the first call only, so the stored choice is read once per process.
    static L10n instance(UserDefaults::standard(), systemPreferredLanguages);
    return instance;
}

L10n::L10n(UserDefaults& defaults, PreferredLanguages preferredLanguages, QObject* parent)
    : QObject(parent)
    , defaults_(defaults)
    , preferredLanguages_(std::move(preferredLanguages))
    , lang_(langFromRawValue(defaults.string(languageKey)).value_or(Lang::system))
{
}

void L10n::setLang(Lang lang)
{
    // `exchange` swaps the value and returns the old one in a single atomic step.
    const bool changed = lang_.exchange(lang) != lang;
    defaults_.setValue(languageKey, rawValue(lang));
    if (changed)
        emit langChanged();
}

L10n::Lang L10n::effectiveLang() const
{
    const Lang chosen = lang();
    if (chosen != Lang::system)
        return chosen;
    const QStringList preferred = preferredLanguages_();
    const QString first = preferred.isEmpty() ? QStringLiteral("en") : preferred.first();
    // Only the first tag counts: {"en-GB", "vi-VN"} gives `en`. Any tag starting with "vi" gives
    // `vi`, and an empty list gives `en`.
    return first.startsWith(QLatin1String("vi")) ? Lang::vi : Lang::en;
}

QString L10n::t(const QString& key) const
{
    return text(effectiveLang(), key);
}

QString L10n::text(Lang lang, const QString& key)
{
    // With `en` missing a key, the lookup tries the Vietnamese table next and finally returns the
    // key unchanged.
    const auto& chosen = table(lang);
    if (const auto it = chosen.constFind(key); it != chosen.cend())
        return *it;
    const auto& base = table(Lang::vi);
    if (const auto it = base.constFind(key); it != base.cend())
        return *it;
    return key;
}

QString L10n::format(const QString& key, const QString& argument) const
{
    return fillPlaceholders(t(key), {argument});
}

const QHash<QString, QString>& L10n::table(Lang lang)
{
    if (lang == Lang::en) {
        // Each table is loaded on its first request and then kept for the life of the process.
        static const QHash<QString, QString> en = loadTable(QStringLiteral(":/l10n/en.json"));
        return en;
    }
    static const QHash<QString, QString> vi = loadTable(QStringLiteral(":/l10n/vi.json"));
    return vi;
}

} // namespace ryn
