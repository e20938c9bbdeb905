#!/bin/sh
# Runs a test in a home of its own, emptied first, so that no test reads or writes the user's
# settings, log, caches or downloads, and a repeated run starts as fresh as the first. What the
# test leaves stays there to be read after it.
# Usage: own_home.sh <home> <program> [arguments...]
set -e
home="$1"
shift
rm -rf "$home"
mkdir -p "$home/config" "$home/data" "$home/state" "$home/cache"
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_STATE_HOME="$home/state"
export XDG_CACHE_HOME="$home/cache"
exec "$@"
