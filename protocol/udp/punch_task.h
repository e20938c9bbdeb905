#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// A hole punch as either side runs it: off every queue, on a thread of its own, towards what can be
// read of the candidates a peer handed in.
namespace ryn::P2P {

inline constexpr qsizetype maxPunchCandidates = 8;

// The candidates a punch goes to: the first 8 that read as candidateEndpoint reads them
// ("1.2.3.4:5", "[2001:db8::1]:5"), in their order. Names (which would need a lookup), texts in any
// other form and those beyond 8 are logged and left out.
QStringList punchTargets(const QStringList& candidates);

// Runs `work` on a detached thread of that name ("ryn.punch", "ryn.p2p.probe"): a punch blocks its
// thread for up to its window, and ends early only through its stop predicate or its socket
// closing; a probe for up to its limit.
void runDetached(const char* threadName, std::function<void()> work);

} // namespace ryn::P2P
