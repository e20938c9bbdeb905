/*
 * Maps each panel kind to the text the views use and back. A shortcut group becomes the prefix
 * plus its title key, and every other case becomes its fixed name from a four-entry table. fromKey
 * undoes key for every kind except a shortcut group with an empty title key.
 */
#include "viewer/window/loai_bang.h"

#include <array>
#include <utility>

namespace ryn {

namespace {

const QString groupPrefix = QStringLiteral("phimTat:");

const std::array<std::pair<LoaiBang::Case, QLatin1StringView>, 4> plainCases{{
    {LoaiBang::Case::xepCuaSo, QLatin1StringView("xepCuaSo")},
    {LoaiBang::Case::ungDung, QLatin1StringView("ungDung")},
    {LoaiBang::Case::hinhAnh, QLatin1StringView("hinhAnh")},
    {LoaiBang::Case::them, QLatin1StringView("them")},
}};

} // namespace

QString LoaiBang::key() const
{
    if (kind == Case::phimTat)
        return groupPrefix + titleKey;
    for (const auto& [each, name] : plainCases) {
        if (each == kind)
            return QString(name);
    }
    // Reached only by a case that is neither phimTat nor in the table.
    return {};
}

std::optional<LoaiBang> LoaiBang::fromKey(const QString& key)
{
    // A bare "phimTat:" names no group, matches no table name and gives nothing.
    if (key.startsWith(groupPrefix) && key.size() > groupPrefix.size())
        return phimTat(key.mid(groupPrefix.size()));
    for (const auto& [each, name] : plainCases) {
        if (key == name)
            return of(each);
    }
    return std::nullopt;
}

} // namespace ryn
