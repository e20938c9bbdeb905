/*
 * Wraps the application's L10n tables for tests and records each key asked for. text() adds a key
 * to lookedUp_ on its first lookup and warns then if either the Vietnamese or the English table
 * lacks it, so each missing key warns once. lookedUp() and missing() return the recorded keys
 * sorted.
 */
#include "panel/testing/recording_texts.h"

#include <algorithm>

namespace ryn::test {

namespace {

bool inBothTables(const QString& key)
{
    return L10n::table(L10n::Lang::vi).contains(key) && L10n::table(L10n::Lang::en).contains(key);
}

} // namespace

RecordingTexts::RecordingTexts(const QString& settingsFile, QObject* parent)
    : TextSource(parent)
    , defaults_(settingsFile)
    , l10n_(defaults_, [] { return QStringList{QStringLiteral("vi-VN")}; })
{
    l10n_.setLang(L10n::Lang::vi);
    connect(&l10n_, &L10n::langChanged, this, &TextSource::languageChanged);
}

QString RecordingTexts::text(const QString& key) const
{
    // text() is const and records through the mutable set.
    if (!lookedUp_.contains(key)) {
        lookedUp_.insert(key);
        if (!inBothTables(key))
            qWarning("text key \"%s\" is missing from a table", qPrintable(key));
    }
    return l10n_.t(key);
}

QString RecordingTexts::language() const
{
    return L10n::rawValue(l10n_.effectiveLang());
}

void RecordingTexts::setLanguage(const QString& language)
{
    // An unknown code falls back to Vietnamese instead of keeping the current language; "fr", for
    // example, gives Vietnamese.
    l10n_.setLang(L10n::langFromRawValue(language).value_or(L10n::Lang::vi));
}

QStringList RecordingTexts::lookedUp() const
{
    QStringList keys(lookedUp_.begin(), lookedUp_.end());
    std::sort(keys.begin(), keys.end());
    return keys;
}

QStringList RecordingTexts::missing() const
{
    QStringList keys = lookedUp();
    // Filtered from the sorted list, so the missing keys come out sorted too.
    keys.removeIf([](const QString& key) { return inBothTables(key); });
    return keys;
}

} // namespace ryn::test
