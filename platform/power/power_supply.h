#pragma once

#include <QString>

namespace ryn {

// The kernel's power supply class (/sys/class/power_supply), read afresh on every call.
struct PowerSupply {
    // Whether the machine runs on mains power: yes when a mains or USB supply is online; no when a
    // system battery discharges, or when the only supplies beside a system battery are offline.
    // Without any information (a desktop, a virtual machine) it counts as mains. Batteries of
    // devices (a mouse, a keyboard) are left out. `root` is put before the path, for tests.
    static bool isOnACPower(const QString& root = {});
};

} // namespace ryn
