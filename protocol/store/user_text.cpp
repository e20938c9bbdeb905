/*
 * Builds a text either as a key with ordered values or as verbatim text. It is drawn by resolving
 * the key through a lookup and filling its placeholders with the values, each of which is drawn
 * the same way first.
 */
#include "protocol/store/user_text.h"

#include "base/text_format.h"

#include <utility>

namespace ryn {

UserText::UserText(QString key) : key_(std::move(key)) {}

UserText::UserText(QString key, const QStringList& values) : key_(std::move(key))
{
    values_.reserve(values.size());
    for (const QString& value : values)
        values_.append(verbatim(value));
}

UserText::UserText(QString key, QList<UserText> values) : key_(std::move(key)), values_(std::move(values)) {}

UserText UserText::verbatim(QString text)
{
    UserText made;
    made.verbatim_ = std::move(text);
    return made;
}

QString UserText::in(const Lookup& lookup) const
{
    if (key_.isEmpty())
        return verbatim_;
    QStringList filled;
    filled.reserve(values_.size());
    for (const UserText& value : values_)
        filled.append(value.in(lookup));
    // Values are drawn with the same lookup before the outer key, so a nested text comes out in
    // the same language.
    return fillPlaceholders(lookup(key_), filled);
}

QString UserText::in(L10n::Lang lang) const
{
    return in([lang](const QString& key) { return L10n::text(lang, key); });
}

QString UserText::in(const L10n& l10n) const
{
    return in(l10n.effectiveLang());
}

bool UserText::operator==(const UserText&) const = default;

} // namespace ryn
