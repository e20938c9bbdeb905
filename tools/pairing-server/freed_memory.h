#pragma once

#include <chrono>

namespace ryn::pairing_server {

// How the server's memory goes back to the system once it is freed. glibc keeps what is freed for
// the next allocation: every thread's heap keeps a top of free memory up to the trim threshold,
// and free memory below a heap's top is not given back by free at all. A relay burst, or a flood
// of connections, leaves it all resident long after.
struct FreedMemory {
    // How often the free pages of every heap are handed back.
    static constexpr std::chrono::seconds giveBackEvery{30};

    // Process-wide, once, before any thread starts: a message buffer of a mebibyte or more is
    // mapped on its own, goes back the moment it is freed and grows without a copy; a heap's top
    // is trimmed once 4 MiB of it are free.
    static void configure();
    // Hands every heap's free pages back to the system (malloc_trim).
    static void giveBack();
};

} // namespace ryn::pairing_server
