// ryn-power-helper: the few things Ryn's power features need root for, each checked before it is
// done. Run through sudo (after the one-time grant) or, for the grant itself, through sudo or pkexec.

#include "power/helper/power_helper.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    ::umask(077);
    const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
    return ryn::helper::runPowerHelper(arguments, ryn::helper::HelperSystem::machine(), ::geteuid());
}
