#pragma once

#include "viewer/client/file_sender.h"

#include <QList>
#include <QTest>
#include <QThread>

#include <memory>
#include <optional>

namespace ryn::test {

// What one file transfer reported, for tests: every progress share, how it ended, and whether
// every report came on the thread that made the recorder (the main thread).
struct TransferOutcome {
    QList<double> progress;
    std::optional<bool> finished;
    bool allOnMainThread = true;

    static std::shared_ptr<TransferOutcome> make() { return std::make_shared<TransferOutcome>(); }

    // The report that records into `outcome`.
    static FileSender::Report into(const std::shared_ptr<TransferOutcome>& outcome)
    {
        QThread* main = QThread::currentThread();
        return {[outcome, main](double share) {
                    outcome->progress << share;
                    outcome->allOnMainThread &= QThread::currentThread() == main;
                },
                [outcome, main](bool delivered) {
                    outcome->finished = delivered;
                    outcome->allOnMainThread &= QThread::currentThread() == main;
                }};
    }

    // Waits, bounded, for the end.
    bool waitFinished(int timeoutMs) const
    {
        return QTest::qWaitFor([this] { return finished.has_value(); }, timeoutMs);
    }
};

} // namespace ryn::test
