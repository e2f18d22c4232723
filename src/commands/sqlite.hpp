#pragma once
// A thin RAII layer over SQLite: connections closed (or given back to their pool) and
// statements finalised by scope.
#include "base/result.hpp"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

namespace dizor {

inline constexpr const char* kNoRows = "Query returned no rows";

// One value bound to a numbered parameter.
struct Param {
    std::variant<std::nullptr_t, std::string_view, std::int64_t> v = nullptr;
    Param(std::nullptr_t) : v(nullptr) {}
    Param(std::string_view s) : v(s) {}
    Param(const std::string& s) : v(std::string_view(s)) {}
    Param(const char* s) : v(std::string_view(s)) {}
    Param(std::int64_t i) : v(i) {}
    Param(const std::optional<std::string>& s) {
        if (s) v = std::string_view(*s);
    }
};

class Statement {
  public:
    Statement() = default;
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    Statement(Statement&& o) noexcept;
    Statement& operator=(Statement&& o) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    Result<void> bind(int index, const Param& p);
    Result<void> bind_all(std::initializer_list<Param> params);
    // true when a row is ready, false at the end.
    Result<bool> step();
    void reset();
    // Steps through the rows left, handing each to `each(const Statement&)`; a step that fails
    // ends the walk with its error.
    template <class Each> Result<void> for_each_row(Each each) {
        for (;;) {
            auto more = step();
            if (!more) return more.take_error();
            if (!*more) return {};
            each(static_cast<const Statement&>(*this));
        }
    }

    // Column readers by kind; a value of another storage type fails the read.
    Result<std::string> text(int col) const;
    // Views into the row, valid until the next step; they spare a copy per column.
    Result<std::string_view> text_view(int col) const;
    Result<std::optional<std::string_view>> optional_text_view(int col) const;
    Result<std::optional<std::string>> optional_text(int col) const;
    Result<std::optional<std::int64_t>> optional_integer(int col) const;
    Result<std::int64_t> integer(int col) const;

  private:
    Error column_type_error(int col) const;
    std::string errmsg() const;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
};

class ConnectionPool;

class Connection {
  public:
    // Opens read-write with the settings every command relies on; a missing file is made only
    // when asked, else it is an error that names it.
    enum class Missing { create, fail };
    static Result<Connection> open(const std::string& path, Missing missing = Missing::fail);
    // The same, read once; when that read fails because the vault cannot be written (a
    // read-only mount, no permission, a full disk), a connection that only reads instead. Its
    // writes fail with an error that names the cause.
    static Result<Connection> open_reading(const std::string& path,
                                           Missing missing = Missing::fail);
    // Whether the connection was opened for reading only (the file cannot be written).
    bool read_only() const;

    Connection(Connection&& o) noexcept : db_(o.db_), pool_(o.pool_) { o.db_ = nullptr; }
    Connection& operator=(Connection&& o) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    Result<Statement> prepare(std::string_view sql);
    // Prepare, bind and step once; rows are ignored.
    Result<void> execute(std::string_view sql, std::initializer_list<Param> params = {});
    // Prepare, bind and step once; no row gives kNoRows, else what `reader` makes of the row.
    // Rows after the first are not read.
    template <class Reader>
    auto query_row(std::string_view sql, std::initializer_list<Param> params, Reader reader)
        -> decltype(reader(std::declval<const Statement&>())) {
        auto stmt = prepare(sql);
        if (!stmt) return stmt.take_error();
        if (auto r = stmt->bind_all(params); !r) return r.take_error();
        auto row = stmt->step();
        if (!row) return row.take_error();
        if (!*row) return fail(kNoRows);
        return reader(static_cast<const Statement&>(*stmt));
    }
    // Prepare, bind and hand every row to `each(const Statement&)`; the first failure ends it.
    template <class Each>
    Result<void> for_each_row(std::string_view sql, std::initializer_list<Param> params,
                              Each each) {
        auto stmt = prepare(sql);
        if (!stmt) return stmt.take_error();
        if (auto r = stmt->bind_all(params); !r) return r;
        return stmt->for_each_row(each);
    }
    // The first row's column 0 as text.
    Result<std::string> query_text(std::string_view sql, std::initializer_list<Param> params);

    std::string errmsg() const;
    sqlite3* raw() const { return db_; }

  private:
    friend class ConnectionPool;
    explicit Connection(sqlite3* db, ConnectionPool* pool = nullptr) : db_(db), pool_(pool) {}
    static Result<Connection> open_with(const std::string& name, int flags,
                                        const std::string& path);
    // SQLite's code for a first read of the file (SQLITE_OK when it reads).
    int first_read();
    void release();
    sqlite3* db_ = nullptr;
    ConnectionPool* pool_ = nullptr; // set: given back to it instead of closed
};

// All or nothing: begins when made, rolls back when it goes unless committed.
class Transaction {
  public:
    // Takes the write lock at once, so that two writers wait for each other instead of
    // failing halfway.
    static Result<Transaction> begin(Connection& conn);
    Transaction(Transaction&& o) noexcept : conn_(o.conn_) { o.conn_ = nullptr; }
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    Result<void> commit();

  private:
    explicit Transaction(Connection& conn) : conn_(&conn) {}
    Connection* conn_; // null once committed or rolled back
};

} // namespace dizor
