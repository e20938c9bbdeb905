/*
 * Keeps the pairing bindings in an SQLite file, and moves a file of the earlier JSON format into
 * it once. `open` runs `setUp` on the store's serial queue and waits for it: the folder is made
 * private, anything at the path that is neither empty nor an SQLite file is migrated, and the path
 * is then opened in WAL mode. Writers on any thread append to `pending_` under `lock_` and queue
 * at most one drain. The drain takes the whole batch and the waiters, commits them in one
 * transaction, and on failure puts the batch back for the next drain. `database_` and `failed_`
 * are touched only on the queue; `pending_`, `waiters_`, `draining_` and `writing_` only under
 * `lock_`.
 */
#include "tools/pairing-server/binding_store.h"

#include "base/file_descriptor.h"
#include "base/folders.h"
#include "base/posix_io.h"
#include "base/stream_log.h"
#include "tools/pairing-server/binding_file.h"
#include "tools/pairing-server/machine_ids.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace ryn::pairing_server {

namespace {

// PRAGMA application_id of a bindings store: "RynB".
constexpr qint64 applicationID = 0x52796e42;
// The length is given because the header's last byte is a NUL: built from the literal alone, the
// array would stop before it and hold 15 bytes.
const QByteArray sqliteHeader("SQLite format 3\0", 16);

// Durable commits, the table, and the marks that tell the file is a bindings store.
bool setUpTable(SqliteDatabase& database)
{
    const QByteArray owner = "PRAGMA application_id = " + QByteArray::number(applicationID);
    // Each step runs only when the one before it succeeded, so the first failure stops the rest
    // and the caller reports `database.error()` for it.
    return database.exec("PRAGMA synchronous = FULL")
        && database.exec("CREATE TABLE IF NOT EXISTS bindings"
                         " (id TEXT PRIMARY KEY NOT NULL, key BLOB NOT NULL, seen INTEGER NOT NULL) WITHOUT ROWID")
        && database.exec(owner.constData()) && database.exec("PRAGMA user_version = 1");
}

// `nothing` means no file or an empty one, `database` means the file starts with the SQLite
// header, and `other` covers everything else, including a file that cannot be opened.
enum class Found { nothing, database, other };

// An empty file is what SQLite makes of a new database.
Found whatIsAt(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return Found::nothing;
    // A file that cannot be opened reads as "?", so it counts as `other` and goes to the migration
    // rather than being taken as a fresh database.
    const QByteArray head = file.open(QIODevice::ReadOnly) ? file.read(sqliteHeader.size()) : QByteArray("?");
    // A non-empty file shorter than the header cannot match it, so it counts as `other`.
    if (head.isEmpty())
        return Found::nothing;
    return head == sqliteHeader ? Found::database : Found::other;
}

// The file exists, private to the user, before SQLite opens it: SQLite gives the database's mode
// to its WAL and shared-memory files.
bool makePrivateFile(const QString& path)
{
    // There is no O_TRUNC, so an existing file keeps its bytes, and the 0600 mode applies only
    // when the file is created here.
    FileDescriptor file(::open(QFile::encodeName(path).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    return file.isOpen() && file.close();
}

// Opens the database at `path` and sets it up for bindings, in the journal mode `journalSql`
// sets. Refused when it holds anything but bindings.
std::variant<SqliteDatabase, QString> openForBindings(const QString& path, const char* journalSql,
                                                      const QString& expectedJournal)
{
    if (!makePrivateFile(path))
        return QStringLiteral("cannot create %1").arg(path);
    auto opened = SqliteDatabase::open(path);
    if (auto* error = std::get_if<QString>(&opened))
        return *error;
    SqliteDatabase& database = std::get<SqliteDatabase>(opened);
    const auto owner = database.number("PRAGMA application_id");
    const auto tables = database.number("SELECT count(*) FROM sqlite_schema");
    // Accepted: a file already marked with this store's application_id, or an unmarked file with
    // no schema entries at all. For example, id 0 with one table is refused. A failed query counts
    // as refused.
    if (!owner || !tables || (*owner != applicationID && (*owner != 0 || *tables != 0)))
        return QStringLiteral("%1 is not a bindings store of this server").arg(path);
    // Setting journal_mode returns the mode in effect afterwards, so a mismatch means SQLite did
    // not switch to the mode that was asked for.
    if (database.text(journalSql) != expectedJournal || !setUpTable(database))
        return QStringLiteral("cannot set up %1: %2").arg(path, database.error());
    return opened;
}

// In one transaction; what went wrong when it could not.
std::optional<QString> writeChanges(SqliteDatabase& database, const std::vector<BindingChange>& changes)
{
    // Every change of the batch commits together or none does; the write lock is taken before the
    // first statement.
    if (!database.exec("BEGIN IMMEDIATE"))
        return database.error();
    // Both statements are prepared once and reused for every change. The REPLACE makes a change
    // for an ID already stored overwrite its row.
    const auto put = database.prepare("INSERT OR REPLACE INTO bindings (id, key, seen) VALUES (?1, ?2, ?3)");
    const auto remove = database.prepare("DELETE FROM bindings WHERE id = ?1");
    bool written = put && remove;
    for (auto change = changes.cbegin(); written && change != changes.cend(); ++change) {
        // A change without a binding is a removal, and only the ID is bound for it.
        sqlite3_stmt* statement = change->binding ? put.get() : remove.get();
        const QByteArray id = change->id.toLatin1();
        // With SQLITE_TRANSIENT SQLite copies the value, because `id` is destroyed at the end of
        // this loop step.
        sqlite3_bind_text(statement, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        if (change->binding) {
            const QByteArray& key = change->binding->publicKey;
            sqlite3_bind_blob(statement, 2, key.constData(), int(key.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(statement, 3, change->binding->seen);
        }
        // The first change that does not finish ends the loop, and the whole batch is then rolled
        // back.
        written = sqlite3_step(statement) == SQLITE_DONE;
        // The reset lets the same statement run again. Every parameter it uses is bound again on
        // the next use.
        sqlite3_reset(statement);
    }
    if (written && database.exec("COMMIT"))
        return std::nullopt;
    // The error is read before the ROLLBACK, so the message that is returned is the failure, not
    // the rollback's own result.
    const QString error = database.error();
    database.exec("ROLLBACK");
    return error;
}

// Makes a rename in the folder durable.
void syncFolder(const QString& path)
{
    // Syncing the folder flushes its entries, so a rename in it survives a power cut. If the
    // folder cannot be opened, nothing is synced.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const FileDescriptor folderFile(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFile.isOpen())
        ::fsync(folderFile.get());
}

// A copy of the file at `path` under the first free name of path.v1.json, path.v1.2.json, ...,
// private to the user like the store, on disk: an earlier copy is never written over. The copy's
// name; nothing when it could not be made.
std::optional<QString> keepCopy(const QString& path)
{
    QFile original(path);
    if (!original.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = original.readAll();
    // Up to 100 names are tried. For example, when path.v1.json and path.v1.2.json exist, the copy
    // becomes path.v1.3.json; when all 100 exist, no copy is made.
    for (int number = 1; number <= 100; ++number) {
        const QString name = path + (number == 1 ? QStringLiteral(".v1.json") : QStringLiteral(".v1.%1.json").arg(number));
        // O_EXCL fails on an existing name, which keeps an earlier copy from being overwritten.
        FileDescriptor copy(::open(QFile::encodeName(name).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600));
        // Only an existing name moves on to the next number; any other failure to open ends the
        // search with nothing.
        if (!copy.isOpen() && errno == EEXIST)
            continue;
        // The copy is synced to disk before the caller renames the store over the original.
        const bool written = copy.isOpen() && writeAll(copy.get(), bytes) && ::fsync(copy.get()) == 0;
        return written && copy.close() ? std::optional(name) : std::nullopt;
    }
    return std::nullopt;
}

// Writes the earlier file's bindings to a new store beside it, keeps a copy of the file, and puts
// the store in its place. A crash at any point leaves either the file or the whole store there.
std::optional<QString> migrate(const QString& path, qint64 now)
{
    // A file that is not valid JSON of that format ends the migration here, and nothing on disk
    // has been touched.
    auto loaded = BindingFile(path).load();
    if (const auto* error = std::get_if<QString>(&loaded))
        return *error;
    const auto& [keys, conflicts] = std::get<BindingFile::Loaded>(loaded);
    for (const QString& conflict : conflicts)
        streamLog(QStringLiteral("máy chủ ghép nối: tệp JSON %1: %2").arg(path, conflict));
    const QString fresh = path + QStringLiteral(".new");
    // Leftovers of a migration that stopped earlier are removed, so the new store starts from an
    // empty file that `openForBindings` accepts.
    QFile::remove(fresh);
    QFile::remove(fresh + QStringLiteral("-journal"));
    {
        // The database is closed when this block ends, before the rename. DELETE mode leaves no
        // WAL file beside `.new`, so the rename moves the whole store.
        auto opened = openForBindings(fresh, "PRAGMA journal_mode = DELETE", QStringLiteral("delete"));
        if (const auto* error = std::get_if<QString>(&opened))
            return *error;
        std::vector<BindingChange> changes;
        for (auto it = keys.cbegin(); it != keys.cend(); ++it)
            changes.push_back(BindingChange{it.key(), Binding{it.value(), now}});
        if (const auto error = writeChanges(std::get<SqliteDatabase>(opened), changes))
            return QStringLiteral("cannot write %1: %2").arg(fresh, *error);
    }
    // When no copy can be made, the JSON stays in place and `.new` stays beside it; the next
    // attempt removes `.new`.
    const auto kept = keepCopy(path);
    if (!kept)
        return QStringLiteral("cannot keep a copy of %1 beside it").arg(path);
    // The rename replaces the file at `path` in one step, so a crash leaves either the JSON or the
    // complete store there.
    if (::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()) != 0)
        return QStringLiteral("cannot put the new store %1 in the place of %2").arg(fresh, path);
    syncFolder(path);
    streamLog(QStringLiteral("máy chủ ghép nối: chuyển %1 ràng buộc từ tệp JSON sang kho %2, giữ tệp cũ ở %3")
                  .arg(keys.size())
                  .arg(path, *kept));
    return std::nullopt;
}

} // namespace

BindingStore::BindingStore(QString path) : queue_(QStringLiteral("ryn.pairing.bindings")), path_(std::move(path)) {}

std::variant<std::unique_ptr<BindingStore>, QString> BindingStore::open(const QString& path, qint64 now)
{
    // The constructor is private, so `std::make_unique` cannot reach it.
    std::unique_ptr<BindingStore> store(new BindingStore(path));
    // On an error the store is destroyed here. Its destructor's drain finds an empty batch, so the
    // unset database is never used.
    if (auto error = store->queue_.sync([&store, now] { return store->setUp(now); }))
        return *error;
    return store;
}

std::optional<QString> BindingStore::setUp(qint64 now)
{
    if (!Folders::makePrivate(QFileInfo(path_).absolutePath()))
        return QStringLiteral("cannot make the folder of %1").arg(path_);
    // An SQLite file of another application is not migrated: `openForBindings` refuses it below.
    if (whatIsAt(path_) == Found::other) {
        if (auto error = migrate(path_, now))
            return error;
    }
    auto opened = openForBindings(path_, "PRAGMA journal_mode = WAL", QStringLiteral("wal"));
    if (auto* error = std::get_if<QString>(&opened))
        return *error;
    // `database_` is set only after the whole setup has succeeded.
    database_.emplace(std::move(std::get<SqliteDatabase>(opened)));
    return std::nullopt;
}

BindingStore::~BindingStore()
{
    // Pending changes are written first. The database is then closed on the queue, the only thread
    // that uses it.
    flush();
    queue_.sync([this] { database_.reset(); });
}

std::variant<Bindings, QString> BindingStore::read()
{
    return queue_.sync([this]() -> std::variant<Bindings, QString> {
        // The read runs on the queue, so it sees every batch drained before it, but not changes
        // still waiting in `pending_`.
        const auto rows = database_->prepare("SELECT id, key, seen FROM bindings");
        if (!rows)
            return QStringLiteral("cannot read %1: %2").arg(path_, database_->error());
        Bindings bindings;
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(rows.get())) == SQLITE_ROW) {
            const QString id = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(rows.get(), 0)));
            const QByteArray key(static_cast<const char*>(sqlite3_column_blob(rows.get(), 1)),
                                 sqlite3_column_bytes(rows.get(), 1));
            if (isMachineID(id) && key.size() == Binding::keySize)
                bindings.insert(id, Binding{key, sqlite3_column_int64(rows.get(), 2)});
        }
        // A step that ends with neither a row nor completion is an error, and the rows gathered so
        // far are dropped.
        if (step != SQLITE_DONE)
            return QStringLiteral("cannot read %1: %2").arg(path_, database_->error());
        return bindings;
    });
}

void BindingStore::write(std::vector<BindingChange> changes)
{
    if (changes.empty())
        return;
    QMutexLocker hold(&lock_);
    // Changes are appended in call order, so a batch is written oldest first.
    pending_.insert(pending_.end(), std::make_move_iterator(changes.begin()), std::make_move_iterator(changes.end()));
    scheduleDrain();
}

void BindingStore::whenWritten(std::function<void(bool written)> done)
{
    {
        QMutexLocker hold(&lock_);
        // `writing_` counts too: a batch that has been taken out of `pending_` but not yet
        // committed may hold the caller's changes. If that batch fails, it goes back to
        // `pending_`, so the drain this schedules retries it before the waiter is told.
        if (!pending_.empty() || writing_) {
            waiters_.push_back(std::move(done));
            scheduleDrain();
            return;
        }
    }
    // `done` is called outside the lock, so it can call `write` or `whenWritten` without
    // deadlocking on the mutex.
    done(true);
}

void BindingStore::scheduleDrain()
{
    // While a queued drain has not yet taken `pending_`, further writes share that one drain.
    if (std::exchange(draining_, true))
        return;
    queue_.async([this] { drain(); });
}

bool BindingStore::flush()
{
    return queue_.sync([this] {
        // Running the drain directly on the queue writes everything handed in before this call. An
        // async drain that runs later finds an empty batch.
        drain();
        // `failed_` changes only on a non-empty batch, so with nothing to write it keeps the
        // result of the last batch that was written.
        return !failed_;
    });
}

void BindingStore::drain()
{
    std::vector<BindingChange> batch;
    std::vector<std::function<void(bool)>> waiters;
    {
        QMutexLocker hold(&lock_);
        // Everything is taken under the lock and written without it, so writers never wait for the
        // disk.
        batch = std::exchange(pending_, {});
        waiters = std::exchange(waiters_, {});
        // Clearing `draining_` here lets a write that arrives during the disk write schedule the
        // next drain.
        draining_ = false;
        writing_ = true;
    }
    // An empty batch writes nothing, and its waiters are told it succeeded.
    const auto error = batch.empty() ? std::nullopt : writeChanges(*database_, batch);
    if (!batch.empty())
        failed_ = error.has_value();
    if (error)
        streamLog(QStringLiteral("máy chủ ghép nối: KHÔNG ghi được kho ràng buộc %1: %2 — thử lại lần ghi sau")
                      .arg(path_, *error));
    {
        QMutexLocker hold(&lock_);
        writing_ = false;
        if (error)
            pending_.insert(pending_.begin(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
    }
    // Every waiter gets the result of this batch, after the lock is released, on the queue.
    for (const auto& done : waiters)
        done(!error);
}

} // namespace ryn::pairing_server
