#pragma once
// Database connections kept open from one command to the next. Opening a connection reads and
// parses the schema, and closing the last one checkpoints the write-ahead log with its syncs:
// per command, that cost more than a small import itself.
#include "base/result.hpp"
#include "sqlite.hpp"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace dizor {

// A few idle connections, each handed to one command at a time. A connection given back
// inside a transaction or with a statement still open is closed instead, so none carries a
// command's leftovers. Its session closes it at the run's end: the idle ones close, the last of
// them checkpointing the log. It outlives every connection it hands out.
class ConnectionPool {
  public:
    ConnectionPool() = default;
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // An idle connection to the database file at `path`, or a new one. A file replaced since
    // the connection was made (another inode) is opened afresh.
    Result<Connection> take(const std::string& path,
                            Connection::Missing missing = Connection::Missing::fail);
    void give_back(sqlite3* db);
    // Closes every idle connection; connections given back later are closed at once.
    void close_all();

  private:
    struct Idle {
        sqlite3* db;
        std::string path;
        std::uint64_t device;
        std::uint64_t inode;
    };
    struct Identity {
        std::string path;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
    };
    std::mutex mutex_;
    std::vector<Idle> idle_; // most recently given back last
    std::vector<std::pair<sqlite3*, Identity>> busy_;
    bool closed_ = false;
};

} // namespace dizor
