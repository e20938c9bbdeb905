#pragma once

#include <QString>

#include <optional>

namespace ryn {

// Whether the system starts Ryn when the user logs in. The truth lives with the system, not in
// the user defaults: the switch reads it back after every change. Main thread.
class LoginItem {
public:
    virtual ~LoginItem() = default;

    virtual bool isEnabled() const = 0;
    // Each answers why it failed, nothing on success.
    virtual std::optional<QString> enable() = 0;
    virtual std::optional<QString> disable() = 0;
};

} // namespace ryn
