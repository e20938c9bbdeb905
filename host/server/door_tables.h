#pragma once

#include "host/server/guessing_guard.h"
#include "host/server/handshakes.h"
#include "host/server/known_viewers.h"
#include "host/server/session_registry.h"

namespace ryn {

// The tables the door works on, which the server holds: the open handshakes, the guessers' record,
// the viewers that proved the passcode lately, and the sessions of those admitted.
struct DoorTables {
    Handshakes& handshakes;
    GuessingGuard& guard;
    KnownViewers& known;
    SessionRegistry& sessions;
};

} // namespace ryn
