#pragma once

#include <QJsonValue>

#include <optional>

namespace ryn {

// A JSON number that is a whole number within qint64 ("3", "3.0", "1e3"); nothing for a fraction, a
// number beyond that range, or any other type.
inline std::optional<qint64> jsonInteger(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    // Qt gives the default for a number that is not such an integer, so two defaults tell.
    const qint64 whole = value.toInteger(0);
    if (whole != value.toInteger(1))
        return std::nullopt;
    return whole;
}

} // namespace ryn
