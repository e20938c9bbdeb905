#include "app/unconfigured_screen_sharing.h"

#include "protocol/store/l10n.h"

namespace ryn {

QFuture<CommandResult> UnconfiguredScreenSharing::setEnabled(bool)
{
    return QtFuture::makeReadyFuture(CommandResult{-1, L10n::shared().t(QStringLiteral("client.sharing.unconfigured"))});
}

} // namespace ryn
