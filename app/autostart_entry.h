#pragma once

#include "app/login_item.h"

namespace ryn {

// The login item of freedesktop.org desktops: the entry "ryn.desktop" in the user's autostart
// folder, $XDG_CONFIG_HOME/autostart, which starts `program` by its absolute path. An entry that
// does not parse, or that the user hid (Hidden=true), does not count.
class AutostartEntry final : public LoginItem {
public:
    // The running program, unless told otherwise.
    explicit AutostartEntry(QString program = {});

    static QString path();

    bool isEnabled() const override;
    // Writes the entry whole or not at all, with the application's icon beside it.
    std::optional<QString> enable() override;
    std::optional<QString> disable() override;

private:
    const QString program_;
};

} // namespace ryn
