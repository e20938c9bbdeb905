#pragma once

#include <QString>

namespace ryn {

// Where Ryn keeps its files, after the XDG base-directory rules. Every location is worked out
// from the environment at the time of the call, so tests can point them at temporary folders.
struct Folders {
    // $XDG_DATA_HOME/Kelvo: saved Macs and secret files; created 0700.
    static QString support();
    // $XDG_CACHE_HOME/Ryn
    static QString caches();
    // $XDG_STATE_HOME/Ryn: the program log; created 0700.
    static QString logs();
    // $XDG_STATE_HOME itself (~/.local/state by default), under which programs keep their state;
    // not created.
    static QString stateHome();
    // $XDG_CONFIG_HOME/Ryn: the user defaults.
    static QString config();
    static QString downloads();

    // Creates the missing parents with the default mode and the folder itself with mode 0700,
    // so that no other user can ever list or enter it, not even for a moment. Returns whether
    // the folder exists afterwards.
    static bool makePrivate(const QString& path);
    // Creates the folder and its missing parents with the default mode.
    static bool make(const QString& path);
};

} // namespace ryn
