/*
 * Cuts the remote address at its first "%", then matches it against the two loopback texts and
 * each local address with surrounding brackets removed.
 */
#include "pairing/rtc_self_check.h"

namespace ryn {

bool isThisMachine(const QString& remoteAddress, const QStringList& localAddresses)
{
    const QString address = remoteAddress.section(u'%', 0, 0);
    if (address == u"127.0.0.1" || address == u"::1")
        return true;
    for (QString local : localAddresses) {
        if (local.startsWith(u'[') && local.endsWith(u']'))
            local = local.mid(1, local.size() - 2);
        if (local == address)
            return true;
    }
    return false;
}

} // namespace ryn
