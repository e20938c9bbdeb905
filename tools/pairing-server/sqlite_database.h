#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

namespace ryn::pairing_server {

// One SQLite connection, used from one thread at a time, closed once; its statements likewise.
class SqliteDatabase {
public:
    struct FinalizeStatement {
        void operator()(sqlite3_stmt* statement) const;
    };
    using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

    // Opens the file, making it when missing. The reason when it cannot.
    static std::variant<SqliteDatabase, QString> open(const QString& path);

    // Runs statements that return nothing wanted; false on the first that fails.
    bool exec(const char* sql);
    // The first column of the first row as a number, as text; nothing on failure or no row.
    std::optional<qint64> number(const char* sql);
    std::optional<QString> text(const char* sql);
    // Nothing when it does not compile.
    Statement prepare(const char* sql);
    // What went wrong last, as SQLite says it.
    QString error() const;

private:
    struct Close {
        void operator()(sqlite3* database) const;
    };

    explicit SqliteDatabase(sqlite3* database) : database_(database) {}

    std::unique_ptr<sqlite3, Close> database_;
};

} // namespace ryn::pairing_server
