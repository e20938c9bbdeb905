#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <functional>
#include <optional>

namespace ryn {

class UserDefaults;

// Every user-visible text, by dotted key, in Vietnamese or English. Vietnamese is the base
// language: a key missing from the English table falls back to it, and a key missing from
// both comes back unchanged. Texts keep their printf-style placeholders ("%d", "%@"); the
// caller fills them in order.
//
// The choice of language lives on the main thread; `t` may be called from any thread.
class L10n : public QObject {
    Q_OBJECT
    Q_PROPERTY(Lang lang READ lang WRITE setLang NOTIFY langChanged)

public:
    enum class Lang { system, vi, en };
    Q_ENUM(Lang)

    static constexpr std::array<Lang, 3> allLangs{Lang::system, Lang::vi, Lang::en};
    static std::optional<Lang> langFromRawValue(const QString& raw);
    static QString rawValue(Lang lang);

    // The user's preferred languages, most wanted first, as language tags ("vi-VN").
    using PreferredLanguages = std::function<QStringList()>;
    // On Linux these follow LANGUAGE, LC_ALL, LC_MESSAGES and LANG.
    static QStringList systemPreferredLanguages();

    // The process-wide instance, on the standard user defaults and the system's languages.
    static L10n& shared();

    L10n(UserDefaults& defaults, PreferredLanguages preferredLanguages, QObject* parent = nullptr);

    Lang lang() const { return lang_.load(); }
    // Persists the choice every time; observers hear only of a real change.
    void setLang(Lang lang);

    // `vi` or `en`, never `system`.
    Lang effectiveLang() const;

    Q_INVOKABLE QString t(const QString& key) const;
    // The text of a key that holds one placeholder ("%@" or "%d"), filled with the argument.
    Q_INVOKABLE QString format(const QString& key, const QString& argument) const;

    // The compiled-in table of `en`; any other value gives the Vietnamese base table.
    static const QHash<QString, QString>& table(Lang lang);
    // The text of a key in a language, with the fallback `t` applies.
    static QString text(Lang lang, const QString& key);

signals:
    void langChanged();

private:
    UserDefaults& defaults_;
    PreferredLanguages preferredLanguages_;
    std::atomic<Lang> lang_;
};

} // namespace ryn
