#pragma once

#include <QString>

#include <array>
#include <optional>

namespace ryn {

// How a remote picture fits its view; the raw value is what the user defaults store.
struct KieuVuaKhung {
    enum Kind {
        vuaKhung,   // the whole remote screen inside the view, bars where the aspects differ
        vuaBeNgang, // the remote width fills the view; what does not fit above and below is cut off
    };

    static constexpr std::array<Kind, 2> allCases{vuaKhung, vuaBeNgang};

    static QString rawValue(Kind kind);
    // Nothing for any other text.
    static std::optional<Kind> fromRawValue(const QString& raw);
    // The text key of the mode's label.
    static QString titleKey(Kind kind);
};

} // namespace ryn
