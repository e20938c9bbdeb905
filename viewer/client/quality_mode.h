#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace ryn {

// What the viewer asks the host to favour: the host's own choice, the sharpest picture, or the
// least data. The raw value travels as "mode" in the link profile and is stored as a preference.
enum class QualityMode { automatic, high, saver };

inline constexpr std::array<QualityMode, 3> allQualityModes{QualityMode::automatic, QualityMode::high,
                                                            QualityMode::saver};

// "auto", "high", "saver".
QString rawValue(QualityMode mode);
// Exactly one of the raw values (case matters); nothing for any other text.
std::optional<QualityMode> qualityModeFromRawValue(QStringView raw);

} // namespace ryn
