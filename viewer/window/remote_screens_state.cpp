/*
 * Keeps the process's one set of open remote-screen keys, sorted for reading and signalled only on
 * change.
 */
#include "viewer/window/remote_screens_state.h"

namespace ryn {

RemoteScreensState& RemoteScreensState::shared()
{
    // Allocated once and never deleted.
    static auto* state = new RemoteScreensState;
    return *state;
}

QStringList RemoteScreensState::openIDList() const
{
    QStringList ids(openIDs_.cbegin(), openIDs_.cend());
    ids.sort();
    return ids;
}

void RemoteScreensState::setOpenIDs(const QSet<QString>& ids)
{
    if (ids == openIDs_)
        return;
    openIDs_ = ids;
    emit openIDsChanged();
}

} // namespace ryn
