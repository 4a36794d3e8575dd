#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

// A thin owner of one SQLite connection with the project's storage rules built in: the file and
// its -wal/-shm companions are owner-only from the moment they exist, the journal is a
// write-ahead log, freed pages are overwritten (secure delete), and values only ever reach SQL
// through bound parameters.
namespace norvail {

// A failure of the local store. `what()` is the case name; `message()` adds SQLite's generic
// text for the result code, never a value that was stored.
class SqliteError final : public std::exception {
public:
    // `cannotOpen`: the file cannot be created or opened; `notAStore`: the file is not a store
    // of this application or has another layout version; `busy`: another connection holds the
    // lock past the wait; `corrupt`: SQLite found the file damaged; `full`: the disk is full;
    // `tooLarge`: a stored value is over the size that is read back; `failed`: any other SQLite
    // or system failure.
    enum class Kind { cannotOpen, notAStore, busy, corrupt, full, tooLarge, failed };

    SqliteError(Kind kind, std::string detail);
    [[nodiscard]] Kind kind() const noexcept { return m_kind; }
    const char* what() const noexcept override;
    [[nodiscard]] const std::string& message() const noexcept { return m_message; }

    // The error for an SQLite result code: the kind it falls under, SQLite's text for it.
    [[nodiscard]] static SqliteError fromResultCode(int resultCode);

private:
    Kind m_kind;
    std::string m_message;
};

[[nodiscard]] std::string_view name(SqliteError::Kind kind) noexcept;

class SqliteStatement;

// One open connection. Not thread-safe: the owner serialises its use.
class SqliteDatabase {
public:
    // Opens `file`, creating it with mode 0600 when missing (the -wal and -shm files that SQLite
    // creates take the same mode); an existing file is narrowed to 0600. Refuses a symbolic link
    // or anything but a regular file with `cannotOpen`. The folder must exist.
    explicit SqliteDatabase(const std::filesystem::path& file);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // Runs statements that take no values (schema, pragmas, BEGIN/COMMIT). Never pass text that
    // came from outside: values go through `SqliteStatement::bind`.
    void execute(std::string_view sql);

    // A pragma that returns one integer, such as "PRAGMA user_version".
    [[nodiscard]] std::int64_t pragmaInteger(std::string_view sql);

    // Copies every write-ahead log frame into the database and truncates the log to zero bytes,
    // so text that an earlier transaction replaced or deleted is no longer in either file.
    // Throws `busy` when another connection's reader keeps the log from being emptied.
    void checkpointAndTruncateLog();

    [[nodiscard]] sqlite3* handle() const noexcept { return m_handle; }
    [[nodiscard]] const std::filesystem::path& file() const noexcept { return m_file; }

private:
    sqlite3* m_handle = nullptr;
    std::filesystem::path m_file;
};

// Runs a write transaction: BEGIN IMMEDIATE now, ROLLBACK on destruction unless `commit()`
// succeeded, so a failure anywhere in between leaves the file as it was.
class SqliteTransaction {
public:
    explicit SqliteTransaction(SqliteDatabase& database);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;
    void commit();

private:
    SqliteDatabase& m_database;
    bool m_open = true;
};

// One prepared statement with bound parameters (1-based, as SQLite numbers them).
class SqliteStatement {
public:
    SqliteStatement(SqliteDatabase& database, std::string_view sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    void bind(int index, std::string_view text);
    void bind(int index, double value);
    void bind(int index, std::int64_t value);
    // Binds bytes as a BLOB, stored and read back exactly, with no text conversion.
    void bindBlob(int index, std::string_view bytes);

    // Advances to the next row: true when a row is ready, false when the statement is done.
    [[nodiscard]] bool step();
    // Runs a statement that returns no rows to completion.
    void run();
    void reset();

    // Column values of the current row (0-based). Text is copied out; NULL reads as empty.
    [[nodiscard]] std::string text(int column) const;
    [[nodiscard]] std::string blob(int column) const;
    // The BLOB's bytes where SQLite holds them, without a copy: valid until the statement steps,
    // is reset or is destroyed, and only while no other accessor converts the same column.
    [[nodiscard]] std::string_view blobView(int column) const;
    [[nodiscard]] double real(int column) const;
    [[nodiscard]] std::int64_t integer(int column) const;
    [[nodiscard]] bool isNull(int column) const;

private:
    SqliteDatabase& m_database;
    sqlite3_stmt* m_statement = nullptr;
};

} // namespace norvail
