/*
 * Starts the entry's first argument as the program with the remaining arguments, detached; an
 * empty list fails.
 */
#include "platform/desktop/desktop_launcher.h"

#include <QProcess>

namespace ryn {

bool DesktopLauncher::launch(const DesktopEntry& entry)
{
    if (entry.arguments.isEmpty())
        return false;
    return QProcess::startDetached(entry.arguments.front(), entry.arguments.mid(1));
}

} // namespace ryn
