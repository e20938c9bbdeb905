#pragma once

#include "app/updater.h"

namespace ryn {

// The updater of this build: new versions come as packages through the system's package manager,
// so the program never updates itself.
class PackagedUpdater final : public Updater {
public:
    bool isSupported() const override { return false; }
    void start(RelaunchQuestion) override {}
    void checkForUpdates() override {}
};

} // namespace ryn
