/*
 * Stands in for the relay dialer in tests, answering only what the script sets. Each call copies
 * the script under the lock at call time, so setScript affects later calls only. Each answer is
 * posted to the caller's queue and is never delivered synchronously. Every call returns a request
 * that is kept in requests_ for the dialer's life and whose cancel bumps a counter shared by all
 * of them.
 */
#include "pairing/testing/fake_relay_dialer.h"

#include "base/serial_queue.h"

#include <QMutexLocker>

namespace ryn::test {

namespace {

class CountedRequest : public RelayDialer::Request {
public:
    // The counter is shared between the dialer and every request, so cancels count even after the
    // requester drops its request.
    explicit CountedRequest(std::shared_ptr<std::atomic<int>> cancelled) : cancelled_(std::move(cancelled)) {}
    void cancel() override { cancelled_->fetch_add(1); }

private:
    std::shared_ptr<std::atomic<int>> cancelled_;
};

} // namespace

void FakeRelayDialer::setScript(Script script)
{
    QMutexLocker lock(&lock_);
    script_ = std::move(script);
}

FakeRelayDialer::Script FakeRelayDialer::script() const
{
    QMutexLocker lock(&lock_);
    return script_;
}

QStringList FakeRelayDialer::lastCandidates() const
{
    QMutexLocker lock(&lock_);
    return candidates_;
}

std::shared_ptr<RelayDialer::Request> FakeRelayDialer::request()
{
    // Kept, as a real request keeps itself until its server answers (here: never, or the script).
    const auto made = std::make_shared<CountedRequest>(cancelled_);
    QMutexLocker lock(&lock_);
    requests_.append(made);
    return made;
}

QString FakeRelayDialer::probeEndpoint() const
{
    return script().probeEndpoint;
}

std::shared_ptr<RelayDialer::Request> FakeRelayDialer::requestTicket(const QString&, const QStringList& candidates,
                                                                     std::optional<P2P::Probe> probe,
                                                                     SerialQueue& queue,
                                                                     std::function<void(TicketResult)> done)
{
    // Counted on every call, whether or not the script holds an answer.
    ++tickets_;
    {
        QMutexLocker lock(&lock_);
        candidates_ = candidates;
    }
    if (auto answer = script().ticket) {
        // Only a Ticket answer echoes the probe the caller passed, so a test can see it come back.
        if (auto* ticket = std::get_if<Ticket>(&*answer))
            ticket->probe = std::move(probe);
        queue.async([done, answer = *answer] { done(answer); });
    }
    return request();
}

std::shared_ptr<RelayDialer::Request> FakeRelayDialer::waitForHost(const QString&, SerialQueue& queue,
                                                                   std::function<void(HostState)> report,
                                                                   std::function<void(WaitEnd)> done)
{
    ++waits_;
    const Script now = script();
    // All reports are delivered and then the end, in one posted task; without waitEnd, the reports
    // arrive and done never runs.
    queue.async([report, done, reports = now.waitReports, end = now.waitEnd] {
        for (const HostState& state : reports)
            report(state);
        if (end)
            done(*end);
    });
    return request();
}

std::shared_ptr<RelayDialer::Request> FakeRelayDialer::joinSession(const QString&, SerialQueue& queue,
                                                                   std::function<void(JoinResult)> done)
{
    const Script now = script();
    queue.async([&queue, done, port = now.pipePort, failure = now.joinFailure] {
        // A join failure wins over a port; with neither set, done never runs.
        if (failure) {
            done(*failure);
            return;
        }
        if (!port)
            return;
        // The pipe keeps itself through its handler until it is ready or gone, then lets go.
        auto held = std::make_shared<net::SessionConnection::Ptr>(
            net::SessionConnection::connectTo(QStringLiteral("127.0.0.1"), *port, queue.thread()));
        (*held)->setStateHandler([done, held](net::SessionConnection::State state, const QString&) {
            if (state == net::SessionConnection::State::preparing)
                return;
            // The exchange breaks the cycle; a failed or cancelled state drops the pipe without
            // calling done, and any later state finds it empty.
            const net::SessionConnection::Ptr pipe = std::exchange(*held, nullptr);
            if (pipe && state == net::SessionConnection::State::ready)
                done(pipe);
        });
        (*held)->start();
    });
    return request();
}

} // namespace ryn::test
