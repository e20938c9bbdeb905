#pragma once

#include "protocol/session/app_list.h"

#include <QSet>
#include <QString>

#include <vector>

// The applications of this machine for the viewer's application panel: those running now and
// those installed. Built on the main thread.
namespace ryn::AppRoster {

// `running` from runningEntries; `installed` from installedNotRunning of their ids.
Roster makeRoster();

// The running applications that have an ordinary window, sorted by name (a missing name sorts as
// empty text) with the user's collation, case-insensitive and stable, each with its icon.
std::vector<Entry> runningEntries();

// One scan of the application folders: every listable desktop entry once, sorted by name.
std::vector<Entry> installedEntries();

// The first call scans and keeps the result for the life of the process (applications installed
// later are not listed until the program restarts); every call returns the kept entries whose id
// is not among the running ones, in their kept order.
std::vector<Entry> installedNotRunning(const QSet<QString>& runningIds);

} // namespace ryn::AppRoster
