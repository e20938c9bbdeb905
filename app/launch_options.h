#pragma once

#include "app/app_mode.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace ryn {

// What the `ryn` command line asks for:
//   --role unset|client|remote   store the role and start it, as the panel's role switch does
//   --port N                     the listening port of the host (0: any, shown once listening)
//   --open ID|address[:port]|ID@address[:port]
//                                show that machine's screen
//   --headless                   no windows: an opened screen is shown as its state and pictures/s
//   --help                       print how to use it, and nothing else
// Passcodes never come on the command line, where every user of the machine can read them.
struct LaunchOptions {
    std::optional<AppMode::Value> role;
    std::optional<quint16> port;
    QString open; // empty for none
    bool headless = false;
    bool help = false;

    // Asks a running instance for nothing but to show itself.
    bool isBare() const { return !role && open.isEmpty(); }

    // The arguments after the program's name; an unknown option, a missing or bad value or a
    // stray argument gives the offending text.
    static std::variant<LaunchOptions, QString> parse(const QStringList& arguments);
};

} // namespace ryn
