#include "tools/pairing-server/freed_memory.h"

#include <malloc.h>

namespace ryn::pairing_server {

void FreedMemory::configure()
{
    // Fixed, and so no longer raised by glibc after each large buffer it unmaps.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 4 * 1024 * 1024);
}

void FreedMemory::giveBack()
{
    malloc_trim(0);
}

} // namespace ryn::pairing_server
