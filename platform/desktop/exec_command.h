#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace ryn {

// The Exec line of a desktop entry as an argument list, for running the program directly: never
// through a shell, so that no character of the line has a meaning beyond the quoting rules of the
// desktop-entry format. Field codes (%f, %U, %i, ...) are removed, since the program is started
// without files or URLs; "%%" stands for "%".
struct ExecCommand {
    // Nothing for an empty line, an unterminated quote or an unknown field code.
    static std::optional<QStringList> arguments(const QString& exec);
};

} // namespace ryn
