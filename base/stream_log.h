#pragma once

#include <QString>

namespace ryn {

// Appends one time-stamped line to the program log, $XDG_STATE_HOME/Ryn/stream.log.
// Callable from any thread; never fails visibly: a line that cannot be written is lost.
void streamLog(const QString& text);

// Text from a peer, quoted for a log line: quotes and backslashes escaped and control characters
// written as \xNN, so that nothing a peer sends can start a line of its own or leave the quotes.
QString quotedForLog(const QString& text);

// The log file's location, worked out once per process on first use.
const QString& streamLogFile();

struct StreamLogLimits {
    // Past this size the file is cut to its newest part before the next line is appended.
    static constexpr qint64 maxSize = 524288;
    static constexpr qint64 keptSize = 262144;
};

} // namespace ryn
