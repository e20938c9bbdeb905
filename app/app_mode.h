#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

#include <optional>

namespace ryn {

// The machine's role: none chosen yet, controlled (the host), or controlling others (the viewer).
struct AppMode {
    Q_GADGET

public:
    enum Value { unset, client, remote };
    Q_ENUM(Value)

    // Exactly "unset", "client" or "remote", letter case included; nothing for any other text.
    static std::optional<Value> fromRawValue(const QString& raw);
    static QString rawValue(Value mode);
};

} // namespace ryn
