#pragma once

#include "power/helper/helper_system.h"

#include <string>
#include <string_view>

namespace ryn::helper {

// The one-time grant that lets one user run this helper, and nothing else, as root without a
// password. Run as root on the user's behalf (through sudo or pkexec):
// - the user is the one sudo or pkexec names in SUDO_UID or PKEXEC_UID, never an argument;
// - the helper copies its own running image to /usr/local/libexec/ryn/, a root-owned folder, so the
//   grant names a file that only root can change;
// - the grant file holds one line per user granted: the lines of users granted before are kept,
//   and the calling user's is added once;
// - the file is written new (O_EXCL) in /etc/sudoers.d under a name with a dot, which sudo skips,
//   checked with `visudo -cf`, and only then renamed to /etc/sudoers.d/ryndo-pmset; on any
//   failure the new file is removed, since a broken drop-in would stop sudo for everyone.
struct GrantInstaller {
    static constexpr const char* helperFolder = "/usr/local/libexec/ryn";
    static constexpr const char* installedHelper = "/usr/local/libexec/ryn/ryn-power-helper";
    static constexpr const char* sudoersFolder = "/etc/sudoers.d";
    static constexpr const char* sudoersFile = "/etc/sudoers.d/ryndo-pmset";

    // An exit status.
    static int install(const HelperSystem& system);

    // A plain login name: lower-case letters, digits, "_" and "-", starting with a letter or "_";
    // nothing sudoers could read as a keyword, an alias, a list or a comment.
    static bool isSudoersUserName(std::string_view name);
    static std::string grantLine(const std::string& user);
};

} // namespace ryn::helper
