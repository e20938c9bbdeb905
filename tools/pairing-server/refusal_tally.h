#pragma once

#include <QMap>
#include <QMutex>
#include <QString>

namespace ryn::pairing_server {

// The log's account of connections the server refuses or ends for what they did (too many from
// one address, silent, not reading, a foreign page, ...): the first of each kind since the last
// summary is logged whole, with who it was; the others are only counted, and `summarize` logs
// the counts in one line. A flood then costs the log a few lines per interval, and its history
// stays. Callable from any thread.
class RefusalTally {
public:
    // `kind` names what happened, the same text for every such case ("im lặng"); `line` is the
    // whole log line for this one.
    void note(const QString& kind, const QString& line);
    // One line with the count of each kind whose cases went unlogged since the last summary;
    // nothing when there were none.
    void summarize();

private:
    QMutex lock_;
    QMap<QString, qint64> unlogged_; // kinds seen since the last summary, by how many went unlogged
};

} // namespace ryn::pairing_server
