#pragma once

#include <QString>

#include <optional>

namespace ryn {

// Appends one time-stamped line to the program log, $XDG_STATE_HOME/Ryn/stream.log.
// Callable from any thread; never fails visibly: a line that cannot be written is lost.
void streamLog(const QString& text);

// Text from a peer, quoted for a log line: quotes and backslashes escaped and control characters
// written as \xNN, so that nothing a peer sends can start a line of its own or leave the quotes.
QString quotedForLog(const QString& text);

// The log file's location: the one set by setStreamLogFile, else the program log's place, worked out
// once per process on first use.
QString streamLogFile();

// A log that keeps its history in whole files: past `fileSize` the file is set aside as file.1,
// file.1 as file.2, and so on up to file.<oldFiles>, which the next one replaces.
struct StreamLogRotation {
    qint64 fileSize = 0;
    int oldFiles = 0;
};

// Points the log at `file` from the next line on, for a program told where to log; with a
// rotation, the log keeps that much history instead of its newest part. The file's folder must
// exist; the file is made private to the user like the program log. An empty text goes back to
// the program log's place and its limits.
void setStreamLogFile(const QString& file, std::optional<StreamLogRotation> rotation = std::nullopt);

struct StreamLogLimits {
    // Past this size the file is cut to its newest part before the next line is appended.
    static constexpr qint64 maxSize = 524288;
    static constexpr qint64 keptSize = 262144;
};

} // namespace ryn
