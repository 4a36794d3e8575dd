#include "platform/sqlite/sqlite_database.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace norvail {

std::string_view name(SqliteError::Kind kind) noexcept
{
    switch (kind) {
    case SqliteError::Kind::cannotOpen:
        return "cannotOpen";
    case SqliteError::Kind::notAStore:
        return "notAStore";
    case SqliteError::Kind::busy:
        return "busy";
    case SqliteError::Kind::corrupt:
        return "corrupt";
    case SqliteError::Kind::full:
        return "full";
    case SqliteError::Kind::tooLarge:
        return "tooLarge";
    case SqliteError::Kind::failed:
        return "failed";
    }
    std::unreachable();
}

SqliteError::SqliteError(Kind kind, std::string detail)
    : m_kind(kind)
    , m_message(std::move(detail))
{
}

const char* SqliteError::what() const noexcept
{
    return name(m_kind).data();
}

SqliteError SqliteError::fromResultCode(int resultCode)
{
    // sqlite3_errstr is SQLite's fixed English text for the code; unlike sqlite3_errmsg it can
    // never quote a stored value.
    std::string text = sqlite3_errstr(resultCode);
    switch (resultCode & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return { Kind::busy, std::move(text) };
    case SQLITE_CORRUPT:
        return { Kind::corrupt, std::move(text) };
    case SQLITE_NOTADB:
        return { Kind::notAStore, std::move(text) };
    case SQLITE_FULL:
        return { Kind::full, std::move(text) };
    case SQLITE_TOOBIG:
        return { Kind::tooLarge, std::move(text) };
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_READONLY:
        return { Kind::cannotOpen, std::move(text) };
    default:
        return { Kind::failed, std::move(text) };
    }
}

static void check(int resultCode)
{
    if (resultCode != SQLITE_OK)
        throw SqliteError::fromResultCode(resultCode);
}

// Creates the file owner-only before SQLite sees it, so there is no moment in which another
// user could open it; SQLite gives the -wal and -shm files the database file's mode.
static void prepareFile(const std::filesystem::path& file)
{
    const int fd
        = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0)
        throw SqliteError(SqliteError::Kind::cannotOpen, std::strerror(errno));
    struct stat info { };
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    const bool narrowed = !regular || (info.st_mode & 0777u) == 0600u || ::fchmod(fd, 0600) == 0;
    const int error = errno;
    ::close(fd);
    if (!regular)
        throw SqliteError(SqliteError::Kind::cannotOpen, "not a regular file");
    if (!narrowed)
        throw SqliteError(SqliteError::Kind::cannotOpen, std::strerror(error));
    // Companions left by an older run take the same narrowing; a missing one is fine.
    for (const char* suffix : { "-wal", "-shm" }) {
        const std::filesystem::path companion = file.string() + suffix;
        struct stat companionInfo { };
        if (::lstat(companion.c_str(), &companionInfo) != 0)
            continue;
        if (!S_ISREG(companionInfo.st_mode))
            throw SqliteError(
                SqliteError::Kind::cannotOpen, "a companion file is not a regular file");
        if ((companionInfo.st_mode & 0777u) != 0600u && ::chmod(companion.c_str(), 0600) != 0)
            throw SqliteError(SqliteError::Kind::cannotOpen, std::strerror(errno));
    }
}

// The store's own path with the links above it resolved: SQLite's no-follow mode refuses a link
// anywhere in the path, and only the store file itself being one is to be refused.
static std::filesystem::path resolvedParent(const std::filesystem::path& file)
{
    std::error_code error;
    const std::filesystem::path parent
        = std::filesystem::canonical(file.has_parent_path() ? file.parent_path() : ".", error);
    if (error)
        throw SqliteError(SqliteError::Kind::cannotOpen, error.message());
    return parent / file.filename();
}

SqliteDatabase::SqliteDatabase(const std::filesystem::path& path)
    : m_file(resolvedParent(path))
{
    const std::filesystem::path& file = m_file;
    prepareFile(file);
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX
        | SQLITE_OPEN_EXRESCODE;
    const int opened = sqlite3_open_v2(file.c_str(), &m_handle, flags, nullptr);
    if (opened != SQLITE_OK) {
        sqlite3_close(m_handle);
        m_handle = nullptr;
        throw SqliteError::fromResultCode(opened);
    }
    try {
        // The schema cannot run SQL functions or views planted by a damaged or hostile file.
        check(sqlite3_db_config(m_handle, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr));
        check(sqlite3_db_config(m_handle, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr));
        check(sqlite3_busy_timeout(m_handle, 5'000));
        execute("PRAGMA secure_delete = ON");
        // A reply other than "wal" means the file could not switch (for example a read-only
        // folder); the store would then lose its crash guarantees, so refuse it.
        SqliteStatement journal(*this, "PRAGMA journal_mode = WAL");
        if (!journal.step() || journal.text(0) != "wal")
            throw SqliteError(SqliteError::Kind::cannotOpen, "the write-ahead log cannot be used");
        // An accepted change is reported only once it is on stable storage.
        execute("PRAGMA synchronous = FULL");
    } catch (...) {
        sqlite3_close_v2(m_handle);
        m_handle = nullptr;
        throw;
    }
}

SqliteDatabase::~SqliteDatabase()
{
    // close_v2 defers the close while a statement is still alive instead of failing.
    sqlite3_close_v2(m_handle);
}

void SqliteDatabase::execute(std::string_view sql)
{
    const std::string statement(sql);
    check(sqlite3_exec(m_handle, statement.c_str(), nullptr, nullptr, nullptr));
}

std::int64_t SqliteDatabase::pragmaInteger(std::string_view sql)
{
    SqliteStatement statement(*this, sql);
    if (!statement.step())
        throw SqliteError(SqliteError::Kind::failed, "a pragma returned no value");
    return statement.integer(0);
}

void SqliteDatabase::checkpointAndTruncateLog()
{
    int logFrames = 0;
    int checkpointedFrames = 0;
    check(sqlite3_wal_checkpoint_v2(
        m_handle, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &checkpointedFrames));
}

SqliteTransaction::SqliteTransaction(SqliteDatabase& database)
    : m_database(database)
{
    // IMMEDIATE takes the write lock now, so a busy store fails here and not halfway through.
    m_database.execute("BEGIN IMMEDIATE");
}

SqliteTransaction::~SqliteTransaction()
{
    if (m_open)
        sqlite3_exec(m_database.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteTransaction::commit()
{
    m_database.execute("COMMIT");
    m_open = false;
}

SqliteStatement::SqliteStatement(SqliteDatabase& database, std::string_view sql)
    : m_database(database)
{
    check(sqlite3_prepare_v2(
        m_database.handle(), sql.data(), static_cast<int>(sql.size()), &m_statement, nullptr));
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_statement);
}

void SqliteStatement::bind(int index, std::string_view text)
{
    check(sqlite3_bind_text64(
        m_statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

void SqliteStatement::bindBlob(int index, std::string_view bytes)
{
    check(sqlite3_bind_blob64(m_statement, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
}

void SqliteStatement::bind(int index, double value)
{
    check(sqlite3_bind_double(m_statement, index, value));
}

void SqliteStatement::bind(int index, std::int64_t value)
{
    check(sqlite3_bind_int64(m_statement, index, value));
}

bool SqliteStatement::step()
{
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW)
        return true;
    if (result == SQLITE_DONE)
        return false;
    throw SqliteError::fromResultCode(result);
}

void SqliteStatement::run()
{
    while (step()) { }
}

void SqliteStatement::reset()
{
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
}

std::string SqliteStatement::text(int column) const
{
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    if (bytes == nullptr)
        return {};
    return std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column)));
}

std::string SqliteStatement::blob(int column) const
{
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(m_statement, column));
    if (bytes == nullptr)
        return {};
    return std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column)));
}

std::string_view SqliteStatement::blobView(int column) const
{
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(m_statement, column));
    if (bytes == nullptr)
        return {};
    return std::string_view(
        bytes, static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column)));
}

double SqliteStatement::real(int column) const
{
    return sqlite3_column_double(m_statement, column);
}

std::int64_t SqliteStatement::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

bool SqliteStatement::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

} // namespace norvail
