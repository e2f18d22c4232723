#include "sqlite.hpp"

#include "base/utf8.hpp"
#include "connection_pool.hpp"

#include <cerrno>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace dizor {

// The source is left without a handle, so its destructor finalizes nothing and each statement is
// finalized once.
Statement::Statement(Statement&& o) noexcept : db_(o.db_), stmt_(o.stmt_) {
    o.db_ = nullptr;
    o.stmt_ = nullptr;
}

Statement& Statement::operator=(Statement&& o) noexcept {
    if (this != &o) {
        if (stmt_) sqlite3_finalize(stmt_);
        db_ = o.db_;
        stmt_ = o.stmt_;
        o.db_ = nullptr;
        o.stmt_ = nullptr;
    }
    return *this;
}

Statement::~Statement() {
    if (stmt_) sqlite3_finalize(stmt_);
}

std::string Statement::errmsg() const {
    return sqlite3_errmsg(db_);
}

// Parameters count from 1, while the column readers below count from 0.
Result<void> Statement::bind(int index, const Param& p) {
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::nullptr_t>(p.v)) {
        rc = sqlite3_bind_null(stmt_, index);
    } else if (auto* s = std::get_if<std::string_view>(&p.v)) {
        // SQLITE_TRANSIENT has SQLite copy the bytes now, so the viewed text may go before the
        // statement is stepped.
        rc = sqlite3_bind_text64(stmt_, index, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else {
        rc = sqlite3_bind_int64(stmt_, index, std::get<std::int64_t>(p.v));
    }
    if (rc != SQLITE_OK) return fail(errmsg());
    return {};
}

// The list's order gives the numbers: {"a", 5} binds ?1 to a and ?2 to 5. The first failure ends
// the walk, with the earlier parameters already bound.
Result<void> Statement::bind_all(std::initializer_list<Param> params) {
    int i = 1;
    for (const auto& p : params) {
        if (auto r = bind(i++, p); !r) return r;
    }
    return {};
}

namespace {

// Why the catalogue at `path`, opened for reading only, cannot be written, as far as the file
// system tells.
std::string why_read_only(const std::string& path) {
    // "/v/db/c" gives "/v/db/". Without a slash rfind answers npos, which plus 1 wraps to 0, so
    // the folder is empty and "." is asked about instead.
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    struct statvfs fs {};
    const bool known = ::statvfs(folder.empty() ? "." : folder.c_str(), &fs) == 0;
    // Asked before the permissions, since access also fails on a read-only mount and would give
    // the wrong reason.
    if (known && (fs.f_flag & ST_RDONLY)) return "it lies on a read-only file system";
    // The folder counts as well as the file, because SQLite makes its journal or log beside the
    // database.
    if (::access(folder.empty() ? "." : folder.c_str(), W_OK) != 0 ||
        ::access(path.c_str(), W_OK) != 0)
        return "there is no permission to write in " + folder;
    if (known && fs.f_bavail == 0) return "its disk is full";
    return "its catalogue is open for reading only";
}

} // namespace

// True means a row is ready to read, false that the statement has finished. A failure resets the
// statement, so it does not stay in mid-run, and its message is read before that.
Result<bool> Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    std::string msg = errmsg();
    sqlite3_reset(stmt_);
    // The low byte is the primary code, as extended codes are switched on at opening: 1032 & 0xFF
    // is 8, SQLITE_READONLY. The second test leaves out write refusals on a connection that was
    // opened for writing.
    if ((rc & 0xFF) == SQLITE_READONLY && sqlite3_db_readonly(db_, "main") == 1) {
        const char* file = sqlite3_db_filename(db_, "main");
        const std::string path = file ? file : "";
        msg = "The vault cannot be written: " + why_read_only(path) + " (" + path + "): " + msg;
    }
    return fail(std::move(msg));
}

// The return code is dropped because it only repeats a failure that step has already reported.
// Bound values survive a reset.
void Statement::reset() {
    sqlite3_reset(stmt_);
}

static const char* storage_name(int type) {
    switch (type) {
    case SQLITE_NULL:
        return "Null";
    case SQLITE_INTEGER:
        return "Integer";
    case SQLITE_FLOAT:
        return "Real";
    case SQLITE_TEXT:
        return "Text";
    default:
        return "Blob";
    }
}

Error Statement::column_type_error(int col) const {
    const char* name = sqlite3_column_name(stmt_, col);
    return fail(std::string("Invalid column type ") +
                storage_name(sqlite3_column_type(stmt_, col)) +
                " at index: " + std::to_string(col) + ", name: " + (name ? name : ""));
}

// The view points into SQLite's memory and holds only until the statement is stepped, reset or
// finalized. The type is tested first because sqlite3_column_text would turn a number into text
// instead of failing.
Result<std::string_view> Statement::text_view(int col) const {
    if (sqlite3_column_type(stmt_, col) != SQLITE_TEXT) return column_type_error(col);
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    // Asked after the text, so that the length is that of the UTF-8 form just fetched.
    const int len = sqlite3_column_bytes(stmt_, col);
    std::string_view view(data ? data : "", static_cast<std::size_t>(len));
    std::size_t bad = 0;
    if (auto at = invalid_utf8_at(view, &bad); at != std::string_view::npos)
        return fail("Conversion error from type Text at index: " + std::to_string(col) +
                    ", invalid utf-8 sequence of " + std::to_string(bad) + " bytes from index " +
                    std::to_string(at));
    return view;
}

Result<std::optional<std::string_view>> Statement::optional_text_view(int col) const {
    if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return std::optional<std::string_view>{};
    auto t = text_view(col);
    if (!t) return t.take_error();
    return std::optional<std::string_view>(*t);
}

Result<std::string> Statement::text(int col) const {
    auto t = text_view(col);
    if (!t) return t.take_error();
    return std::string(*t);
}

Result<std::optional<std::string>> Statement::optional_text(int col) const {
    auto t = optional_text_view(col);
    if (!t) return t.take_error();
    if (!*t) return std::optional<std::string>{};
    return std::optional<std::string>(std::string(**t));
}

// NULL is an empty optional, but a Real is an error even when whole: 2.0 is not read as 2.
Result<std::optional<std::int64_t>> Statement::optional_integer(int col) const {
    const int type = sqlite3_column_type(stmt_, col);
    if (type == SQLITE_NULL) return std::optional<std::int64_t>{};
    if (type != SQLITE_INTEGER) return column_type_error(col);
    return std::optional<std::int64_t>(sqlite3_column_int64(stmt_, col));
}

Result<std::int64_t> Statement::integer(int col) const {
    if (sqlite3_column_type(stmt_, col) != SQLITE_INTEGER) return column_type_error(col);
    return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, col));
}

namespace {

// The handle is null when SQLite could not allocate one; the message then comes from the code
// alone.
std::string open_error(sqlite3* db, int rc, const std::string& path) {
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    if ((rc & 0xFF) != SQLITE_CANTOPEN) return msg;
    struct stat st {};
    // SQLITE_CANTOPEN covers a missing file and a forbidden one alike; stat tells them apart, and
    // only ENOENT is reported as missing.
    return ::stat(path.c_str(), &st) != 0 && errno == ENOENT
               ? "The vault's database is missing: " + path
               : msg + ": " + path;
}

// The path as a URI's path: SQLite reads '?' and '#' as the path's end and '%' as an escape.
std::string uri_path(const std::string& path) {
    // "a?b" becomes "file:a%3fb": '?' is 0x3F, whose high half gives 3 and low half f.
    std::string out = "file:";
    for (const char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            static constexpr char kHex[] = "0123456789abcdef";
            out += '%';
            out += kHex[static_cast<unsigned char>(c) >> 4];
            out += kHex[static_cast<unsigned char>(c) & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// Failures of a first read that a connection for reading only may not meet: the file, its log
// or the log's index cannot be written or made (a read-only mount, no permission, a full disk).
bool unwritable(int rc) {
    switch (rc & 0xFF) {
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_PERM:
        return true;
    default:
        return false;
    }
}

} // namespace

Result<Connection> Connection::open_with(const std::string& name, int flags,
                                         const std::string& path) {
    sqlite3* db = nullptr;
    // NOMUTEX leaves out SQLite's own locking, so one connection must not be used by two threads
    // at once.
    const int rc =
        sqlite3_open_v2(name.c_str(), &db, flags | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = open_error(db, rc, path);
        // A failed open can still yield a handle, which has to be closed, and only after its
        // message was read.
        sqlite3_close(db);
        return fail(std::move(msg));
    }
    // From here conn owns the handle, so the early return below releases it.
    Connection conn(db);
    sqlite3_extended_result_codes(db, 1);
    // A locked database is retried for up to 5 seconds before the call fails as busy.
    sqlite3_busy_timeout(db, 5000);
    // Debian's SQLite leaves foreign keys off by default.
    if (auto r = conn.execute("PRAGMA foreign_keys=ON"); !r) return r.take_error();
    // Listing a large vault walks the newest-first index and reads rows out of order; mapping
    // the file spares a read and a copy per page.
    (void)conn.execute("PRAGMA mmap_size=1073741824");
    // In write-ahead-log mode NORMAL keeps the database consistent and syncs at checkpoints
    // instead of at every commit; each command commits on its own, so FULL costs a sync each.
    (void)conn.execute("PRAGMA synchronous=NORMAL");
    (void)conn.execute("PRAGMA wal_autocheckpoint=10000");
    return conn;
}

Result<Connection> Connection::open(const std::string& path, Missing missing) {
    int flags = SQLITE_OPEN_READWRITE;
    // Without this flag a missing file fails to open instead of becoming a new, empty database.
    if (missing == Missing::create) flags |= SQLITE_OPEN_CREATE;
    return open_with(path, flags, path);
}

// Opening a database does not yet read it, so trouble with the file or its log shows only at a
// first query such as this one.
int Connection::first_read() {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW || rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    sqlite3_finalize(stmt);
    return rc;
}

// Tries up to three ways in turn: for writing, read-only with the log, then as an immutable file.
// Each counts only once a first read succeeds.
Result<Connection> Connection::open_reading(const std::string& path, Missing missing) {
    auto conn = open(path, missing);
    if (!conn) return conn;
    const int rc = conn->first_read();
    // Other failures, such as a busy or damaged file, keep this connection; a later query on it
    // meets them.
    if (rc == SQLITE_OK || !unwritable(rc)) return conn;
    const std::string first_error = open_error(conn->db_, rc, path);
    // Read-only with the log: works where its index file exists or can be made.
    if (auto ro = open_with(uri_path(path) + "?mode=ro", SQLITE_OPEN_READONLY, path);
        ro && ro->first_read() == SQLITE_OK)
        return ro;
    // Without the log at all: right only when the log holds nothing the file lacks.
    struct stat log {};
    // A missing log and one of 0 bytes both count as holding nothing. Otherwise an immutable
    // connection, which ignores the log, would miss commits that exist only there.
    const bool log_holds_frames = ::stat((path + "-wal").c_str(), &log) == 0 && log.st_size > 0;
    if (!log_holds_frames) {
        if (auto fixed = open_with(uri_path(path) + "?immutable=1", SQLITE_OPEN_READONLY, path);
            fixed && fixed->first_read() == SQLITE_OK)
            return fixed;
    }
    // The first failure is the answer, as it tells why the ordinary opening did not work.
    return fail(first_error);
}
Connection& Connection::operator=(Connection&& o) noexcept {
    if (this != &o) {
        release();
        db_ = o.db_;
        pool_ = o.pool_;
        o.db_ = nullptr;
    }
    return *this;
}

Connection::~Connection() {
    release();
}

// Clearing db_ first makes a second call do nothing. With a pool the handle goes back to it still
// open; otherwise close_v2 puts off the closing until the last statement on it is finalized.
void Connection::release() {
    sqlite3* db = db_;
    db_ = nullptr;
    if (!db) return;
    if (pool_)
        pool_->give_back(db);
    else
        sqlite3_close_v2(db);
}

bool Connection::read_only() const {
    return sqlite3_db_readonly(db_, "main") == 1;
}

std::string Connection::errmsg() const {
    return sqlite3_errmsg(db_);
}

// The length is passed because a view need not end in a zero byte. Only the first statement in the
// text is compiled.
Result<Statement> Connection::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    const int rc =
        sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) return fail(errmsg());
    return Statement(db_, stmt);
}

Result<void> Connection::execute(std::string_view sql, std::initializer_list<Param> params) {
    auto stmt = prepare(sql);
    if (!stmt) return stmt.take_error();
    if (auto r = stmt->bind_all(params); !r) return r;
    if (auto r = stmt->step(); !r) return r.take_error();
    return {};
}

// IMMEDIATE takes the write lock at once, so waiting for another writer happens here and not at a
// write halfway through the transaction.
Result<Transaction> Transaction::begin(Connection& conn) {
    if (auto r = conn.execute("BEGIN IMMEDIATE"); !r) return r.take_error();
    return Transaction(conn);
}

Transaction::~Transaction() {
    if (conn_) (void)conn_->execute("ROLLBACK");
}

Result<void> Transaction::commit() {
    Connection* conn = conn_;
    // Cleared before COMMIT, so the destructor does not roll back again whatever the outcome.
    // Commit may therefore be called only once.
    conn_ = nullptr;
    if (auto r = conn->execute("COMMIT"); !r) {
        // A failed COMMIT may leave the transaction open; it must not outlive the guard.
        if (!sqlite3_get_autocommit(conn->raw())) (void)conn->execute("ROLLBACK");
        return r;
    }
    return {};
}

// A NULL or a number in the first column is an error here, since text converts nothing.
Result<std::string> Connection::query_text(std::string_view sql,
                                           std::initializer_list<Param> params) {
    return query_row(sql, params, [](const Statement& row) { return row.text(0); });
}

} // namespace dizor
