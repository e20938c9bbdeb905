/*
 * Wraps one SQLite connection: open creates or opens the file and sets a busy timeout, and each
 * query prepares a statement whose unique_ptr finalizes it when it leaves scope. number and text
 * read only the first column of the first row, failures come back as nothing, and error() gives
 * SQLite's own message.
 */
#include "tools/pairing-server/sqlite_database.h"

#include <QFile>

#include <utility>

#include <sqlite3.h>

namespace ryn::pairing_server {

namespace {

// How long a statement waits for another connection's lock (a reader in WAL mode takes none
// that a writer waits for; an operator's `sqlite3` shell may).
constexpr int busyTimeoutMs = 5000;

} // namespace

void SqliteDatabase::FinalizeStatement::operator()(sqlite3_stmt* statement) const
{
    sqlite3_finalize(statement);
}

void SqliteDatabase::Close::operator()(sqlite3* database) const
{
    sqlite3_close_v2(database);
}

std::variant<SqliteDatabase, QString> SqliteDatabase::open(const QString& path)
{
    sqlite3* raw = nullptr;
    const int result = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // The handle is wrapped before the result is checked because it can be set even when opening
    // fails; the wrapper then closes it, and error() can read its message, while a null handle
    // means memory ran out.
    SqliteDatabase database(raw);
    if (result != SQLITE_OK)
        return QStringLiteral("cannot open %1: %2").arg(path, raw ? database.error() : QStringLiteral("out of memory"));
    sqlite3_busy_timeout(raw, busyTimeoutMs);
    return database;
}

bool SqliteDatabase::exec(const char* sql)
{
    return sqlite3_exec(database_.get(), sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

SqliteDatabase::Statement SqliteDatabase::prepare(const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    // On failure the pointer is finalized and reset, so the returned Statement is empty, which
    // callers read as not compiling.
    if (sqlite3_prepare_v2(database_.get(), sql, -1, &statement, nullptr) != SQLITE_OK)
        sqlite3_finalize(std::exchange(statement, nullptr));
    return Statement(statement);
}

std::optional<qint64> SqliteDatabase::number(const char* sql)
{
    const Statement statement = prepare(sql);
    if (!statement || sqlite3_step(statement.get()) != SQLITE_ROW)
        return std::nullopt;
    return sqlite3_column_int64(statement.get(), 0);
}

std::optional<QString> SqliteDatabase::text(const char* sql)
{
    const Statement statement = prepare(sql);
    if (!statement || sqlite3_step(statement.get()) != SQLITE_ROW)
        return std::nullopt;
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0)));
}

QString SqliteDatabase::error() const
{
    return QString::fromUtf8(sqlite3_errmsg(database_.get()));
}

} // namespace ryn::pairing_server
