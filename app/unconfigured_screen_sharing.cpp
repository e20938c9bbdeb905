/*
 * Every switch finishes at once as a failed command with code -1, explained by one fixed text key.
 */
#include "app/unconfigured_screen_sharing.h"

namespace ryn {

QFuture<CommandResult> UnconfiguredScreenSharing::setEnabled(bool)
{
    return QtFuture::makeReadyFuture(CommandResult{-1, {}});
}

UserText UnconfiguredScreenSharing::reason(const CommandResult&) const
{
    return UserText(QStringLiteral("client.sharing.unconfigured"));
}

} // namespace ryn
