#pragma once

#include "base/file_descriptor.h"
#include "viewer/client/file_send_link.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace ryn {

class SerialQueue;

// How a piece of a file waits while the connection is busy.
struct FileSendTiming {
    std::chrono::milliseconds waitStep {20};
    // After this many steps a piece goes regardless.
    int maxWaits = 200;
};

// Sends one file to the host: fileStart with its name and size, the bytes in fileData pieces,
// and fileEnd, empty when the whole file went or holding a byte when reading failed, so that the
// host drops what it received. A piece waits, within a bound, while the connection has many writes
// outstanding. The transfer belongs to the session that started it and stops, sending nothing
// more, when that session ends.
//
// Every transfer of the process runs on one shared serial queue, "ryndo.mac.stream.file", one
// after another; its waits block that queue. Reports run on the main thread, in order.
class FileSender {
public:
    static constexpr qsizetype chunkSize = 262144;
    // A piece waits while this many writes, or more, are outstanding.
    static constexpr int busyWrites = 25;

    using Timing = FileSendTiming;

    struct Report {
        // The share of the file sent, 0 to 1; only when its size is known, and 1 at the end.
        std::function<void(double)> progress;
        // Whether the whole file went out.
        std::function<void(bool)> finished;
    };

    // Opens the file and queues its transfer; false, sending nothing, when it cannot be opened
    // for reading.
    static bool sendFile(const QString& path, std::weak_ptr<FileSendLink> link, quint64 session, Report report,
                         Timing timing = {});
    // Queues the transfer of a file already open, announced under `name` with `size` (0 when not
    // known).
    static void sendOpened(FileDescriptor file, const QString& name, qint64 size, std::weak_ptr<FileSendLink> link,
                           quint64 session, Report report, Timing timing = {});

    // The shared queue, made on first use.
    static SerialQueue& queue();

private:
    struct Transfer;
    static void run(Transfer& transfer);
    static void waitForRoom(const Transfer& transfer);
    static void finish(const Transfer& transfer, bool delivered);
};

} // namespace ryn
