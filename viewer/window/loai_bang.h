#pragma once

#include <QString>

#include <optional>

namespace ryn {

// The kind of the toolbar panel open in a remote-screen window. Two kinds are equal when their
// cases are, and for a shortcut group when the groups' title keys are.
struct LoaiBang {
    enum class Case {
        phimTat,  // one group of the shortcut catalogue, named by its title key
        xepCuaSo, // window snapping
        ungDung,  // applications
        hinhAnh,  // picture
        them,     // more
    };

    Case kind = Case::xepCuaSo;
    QString titleKey; // empty for every case but phimTat

    static LoaiBang phimTat(const QString& titleKey) { return {Case::phimTat, titleKey}; }
    static LoaiBang of(Case kind) { return {kind, {}}; }

    bool operator==(const LoaiBang&) const = default;

    // The kind as the views name it: the case's name, for a shortcut group "phimTat:" and its key.
    QString key() const;
    // Nothing for a text that names no kind.
    static std::optional<LoaiBang> fromKey(const QString& key);
};

} // namespace ryn
