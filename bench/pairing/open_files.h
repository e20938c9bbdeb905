#pragma once

namespace ryn::bench {

// The open-file limit the load runs under: this process's soft limit raised to its hard limit,
// never beyond, which the server it starts inherits.
struct OpenFiles {
    // Raises the soft limit as far as it may go; the limit that holds now.
    static long raise();
    // How many of `wanted` hosts fit under `limit`: each host holds one descriptor on the load's
    // side and one on the server's, beside room for the calls, the relayed pipes and the
    // programs' own files.
    static int hostsThatFit(int wanted, long limit);
};

} // namespace ryn::bench
