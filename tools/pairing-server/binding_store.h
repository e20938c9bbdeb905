#pragma once

#include "base/serial_queue.h"
#include "tools/pairing-server/binding_table.h"
#include "tools/pairing-server/sqlite_database.h"

#include <QMutex>
#include <QString>

#include <functional>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace ryn::pairing_server {

// The bindings on disk: an SQLite database in WAL mode, private to the user (its folder 0700, its
// files 0600). It is written on a queue of its own, so that no registration waits for the disk,
// and only with what changed: the changes that gather while one batch is written go together in
// the next transaction. Each commit is durable (synchronous FULL): a binding the server answered
// must outlive a power cut, or another key could take the ID after it; `whenWritten` tells when
// it is safe to answer.
class BindingStore {
public:
    // Opens the store at `path`, making it and its folder when there are none. A file of the
    // earlier JSON format there is moved into a new store that takes its place, each key seen
    // `now`, and the JSON is kept beside it, private to the user, as `path` + ".v1.json" (".v1.2.json"
    // and on when an earlier copy is there); entries it leaves out are logged. The reason when the
    // file is neither, or cannot be used; nothing there is changed then.
    static std::variant<std::unique_ptr<BindingStore>, QString> open(const QString& path, qint64 now);
    // Writes what is pending first.
    ~BindingStore();

    BindingStore(const BindingStore&) = delete;
    BindingStore& operator=(const BindingStore&) = delete;

    // Every binding it holds; rows that are not a valid ID with a 32-byte key are left out.
    std::variant<Bindings, QString> read();
    // Any thread; returns at once.
    void write(std::vector<BindingChange> changes);
    // `done` learns whether every change handed in so far is committed (false: writing them
    // failed, and they are tried again with the next): at once on the calling thread when nothing
    // waits to be written, else on the store's queue once it is written.
    void whenWritten(std::function<void(bool written)> done);
    // Waits until what was handed in so far is written; false when that failed. Changes that
    // could not be written are kept and tried again with the next ones.
    bool flush();

private:
    explicit BindingStore(QString path);

    std::optional<QString> setUp(qint64 now);
    // Under the lock: a drain is on its way.
    void scheduleDrain();
    void drain();

    SerialQueue queue_;
    const QString path_;
    std::optional<SqliteDatabase> database_; // on the queue only
    bool failed_ = false; // on the queue only

    QMutex lock_;
    std::vector<BindingChange> pending_;
    std::vector<std::function<void(bool)>> waiters_; // told after the next batch
    bool draining_ = false; // a drain is on its way
    bool writing_ = false;  // a batch is being written
};

} // namespace ryn::pairing_server
