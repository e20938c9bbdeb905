#pragma once

#include <QProcess>

#include <memory>
#include <vector>

namespace ryn::bench {

// Other work holding every core of the machine while it lives: one process per core that spins
// without pause, at the ordinary priority, as builds and other programs do.
class BusyCores {
public:
    BusyCores();
    // Ends the processes it started.
    ~BusyCores();

    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

    // How many of them run.
    int running() const;

private:
    std::vector<std::unique_ptr<QProcess>> spinners_;
};

} // namespace ryn::bench
