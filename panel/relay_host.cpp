/*
 * Applies a typed pairing-server host to a link, and reconnects only when the host really changes.
 */
#include "panel/relay_host.h"

#include "pairing/relay_link.h"

namespace ryn {

bool RelayHost::commit(RelayLink* link, const QString& typed)
{
    const QString host = typed.trimmed();
    // The trimmed text is compared, so a padded copy of the host in use changes nothing.
    if (!link || host.isEmpty() || host == link->host())
        return false;
    link->setHost(host);
    link->reconnect();
    return true;
}

} // namespace ryn
