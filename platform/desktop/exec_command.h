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
    // The line that gives back exactly these arguments: an argument with a character the format
    // reserves is quoted, with '"', '`', '$' and '\' escaped inside the quotes, and '%' is doubled.
    // The line is text of the entry's Exec key before the string escapes of the file
    // (`DesktopEntry::escaped`).
    static QString line(const QStringList& arguments);
};

} // namespace ryn
