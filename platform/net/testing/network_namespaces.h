#pragma once

#include "base/file_descriptor.h"
#include "platform/process/tied_process.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <thread>
#include <utility>

namespace ryn::test {

// Runs iproute2's `program` ("ip" or "tc") with an argument list; true when it succeeded.
inline bool runIproute(const QString& program, const QStringList& arguments)
{
    TiedProcess process;
    process.start(program, arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Moves the calling thread into the named network namespace; sockets it makes from then on belong
// there (threads it starts later too). False when it could not.
inline bool joinNetworkNamespace(const QString& name)
{
    const FileDescriptor space(::open(QFile::encodeName("/run/netns/" + name).constData(), O_RDONLY | O_CLOEXEC));
    return space.isOpen() && ::setns(space.get(), CLONE_NEWNET) == 0;
}

// Runs `work` on a thread of its own inside the named namespace; false when it could not join.
template <typename F>
bool inNetworkNamespace(const QString& name, F work)
{
    bool joined = false;
    std::thread thread([&] {
        joined = joinNetworkNamespace(name);
        if (joined)
            work();
    });
    thread.join();
    return joined;
}

// Moves the calling thread into the named network namespace for as long as it lives, then back
// into the one it came from. `isInside` says whether the move worked.
class NamespaceVisit {
public:
    explicit NamespaceVisit(const QString& name)
        : home_(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC))
        , inside_(home_.isOpen() && joinNetworkNamespace(name))
    {
    }
    ~NamespaceVisit()
    {
        if (inside_)
            ::setns(home_.get(), CLONE_NEWNET);
    }

    NamespaceVisit(const NamespaceVisit&) = delete;
    NamespaceVisit& operator=(const NamespaceVisit&) = delete;

    bool isInside() const { return inside_; }

private:
    const FileDescriptor home_;
    const bool inside_;
};

// One network namespace of the test's own whose loopback also carries the given addresses, so
// that one machine can play many peers of a local network: sockets bound to those addresses
// reach each other inside it. Making it needs root and iproute2; `create` says whether it worked,
// and the destructor removes it.
class LoopbackNamespace {
public:
    // `tag` keeps the name apart from other tests that run at the same time.
    LoopbackNamespace(const QString& tag, QStringList addresses)
        : name_(QStringLiteral("ryn-%1-%2").arg(tag).arg(::getpid())), addresses_(std::move(addresses))
    {
    }
    ~LoopbackNamespace() { runIproute(QStringLiteral("ip"), {"netns", "del", name_}); }

    LoopbackNamespace(const LoopbackNamespace&) = delete;
    LoopbackNamespace& operator=(const LoopbackNamespace&) = delete;

    bool create()
    {
        const QString ip = QStringLiteral("ip");
        if (!runIproute(ip, {"netns", "add", name_}) || !runIproute(ip, {"-n", name_, "link", "set", "lo", "up"}))
            return false;
        for (const QString& address : addresses_) {
            const bool v6 = address.contains(QLatin1Char(':'));
            QStringList arguments{"-n", name_, "addr", "add", address + (v6 ? "/128" : "/32"), "dev", "lo"};
            if (v6)
                arguments << "nodad";
            if (!runIproute(ip, arguments))
                return false;
        }
        return true;
    }

    const QString& name() const { return name_; }
    bool join() const { return joinNetworkNamespace(name_); }

private:
    const QString name_;
    const QStringList addresses_;
};

// Two network namespaces of the test's own, joined by a veth pair: side A at 10.77.0.1/24, side B
// at 10.77.0.2/24. Each side's sending can be held to a rate by a token bucket (`tc tbf`), the
// kernel's own shaper. Making namespaces needs root and iproute2; `create` says whether it worked,
// and the destructor removes whatever was made.
class NamespacePair {
public:
    enum class Side { a, b };

    // `tag` keeps the names apart from other tests that run at the same time.
    explicit NamespacePair(const QString& tag)
        : a_(QStringLiteral("ryn-%1-a-%2").arg(tag).arg(::getpid()))
        , b_(QStringLiteral("ryn-%1-b-%2").arg(tag).arg(::getpid()))
    {
    }
    ~NamespacePair()
    {
        runIproute(QStringLiteral("ip"), {"netns", "del", a_});
        runIproute(QStringLiteral("ip"), {"netns", "del", b_});
    }

    NamespacePair(const NamespacePair&) = delete;
    NamespacePair& operator=(const NamespacePair&) = delete;

    bool create()
    {
        const QString ip = QStringLiteral("ip");
        return runIproute(ip, {"netns", "add", a_}) && runIproute(ip, {"netns", "add", b_})
               && runIproute(ip, {"link", "add", deviceA, "netns", a_, "type", "veth", "peer", "name", deviceB,
                                  "netns", b_})
               && runIproute(ip, {"-n", a_, "addr", "add", addressA + "/24", "brd", "+", "dev", deviceA})
               && runIproute(ip, {"-n", b_, "addr", "add", addressB + "/24", "brd", "+", "dev", deviceB})
               && runIproute(ip, {"-n", a_, "link", "set", deviceA, "up"})
               && runIproute(ip, {"-n", b_, "link", "set", deviceB, "up"})
               && runIproute(ip, {"-n", a_, "link", "set", "lo", "up"})
               && runIproute(ip, {"-n", b_, "link", "set", "lo", "up"});
    }

    const QString& name(Side side) const { return side == Side::a ? a_ : b_; }

    // Holds what `side` sends to `bitsPerSecond`: a bucket of 32 KiB, and at most 100 ms of
    // waiting packets before the shaper drops.
    bool limitRate(Side side, qint64 bitsPerSecond)
    {
        return runIproute(QStringLiteral("tc"), {"-n", name(side), "qdisc", "replace", "dev", device(side), "root", "tbf",
                                                 "rate", QString::number(bitsPerSecond) + "bit", "burst", "32kb",
                                                 "latency", "100ms"});
    }
    bool liftLimit(Side side)
    {
        return runIproute(QStringLiteral("tc"), {"-n", name(side), "qdisc", "del", "dev", device(side), "root"});
    }

    bool join(Side side) const { return joinNetworkNamespace(name(side)); }

    // Routes everything each side sends into the veth, where nothing is forwarded on, so no packet
    // leaves the pair. Chromium gathers host candidates only on an interface that carries a default
    // route.
    bool routeIntoTheVeth()
    {
        return runIproute(QStringLiteral("ip"), {"-n", a_, "route", "add", "default", "dev", deviceA})
               && runIproute(QStringLiteral("ip"), {"-n", b_, "route", "add", "default", "dev", deviceB});
    }

    // Names inside the namespaces, so they cannot collide with other tests; not named like the
    // container and virtual-machine links that address lists leave out.
    const QString deviceA = QStringLiteral("rt0");
    const QString deviceB = QStringLiteral("rt1");
    const QString addressA = QStringLiteral("10.77.0.1");
    const QString addressB = QStringLiteral("10.77.0.2");

private:
    const QString& device(Side side) const { return side == Side::a ? deviceA : deviceB; }

    const QString a_;
    const QString b_;
};

} // namespace ryn::test
