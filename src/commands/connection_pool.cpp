#include "connection_pool.hpp"

#include <algorithm>
#include <sqlite3.h>
#include <sys/stat.h>

namespace dizor {

namespace {

// One command runs at a time in the app; the others wait for the worker. A few spares cover
// tests and tools that hold two at once.
constexpr std::size_t kMaxIdle = 4;

bool file_identity(const std::string& path, std::uint64_t& device, std::uint64_t& inode) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    device = static_cast<std::uint64_t>(st.st_dev);
    inode = static_cast<std::uint64_t>(st.st_ino);
    return true;
}

// Nothing of the last command may be left: no open transaction, no unfinished statement.
bool clean(sqlite3* db) {
    return sqlite3_get_autocommit(db) != 0 && sqlite3_next_stmt(db, nullptr) == nullptr;
}

} // namespace

ConnectionPool::~ConnectionPool() {
    close_all();
}

Result<Connection> ConnectionPool::take(const std::string& path, Connection::Missing missing) {
    Identity id{path};
    const bool known = file_identity(path, id.device, id.inode);
    std::vector<sqlite3*> stale;
    sqlite3* reuse = nullptr;
    {
        std::lock_guard lock(mutex_);
        for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
            if (it->path != path) continue;
            if (known && it->device == id.device && it->inode == id.inode) {
                reuse = it->db;
                idle_.erase(std::next(it).base());
                break;
            }
        }
        // Connections to a file that is gone or replaced are no use to anyone.
        std::erase_if(idle_, [&](const Idle& i) {
            const bool old =
                i.path == path && (!known || i.device != id.device || i.inode != id.inode);
            if (old) stale.push_back(i.db);
            return old;
        });
    }
    for (sqlite3* db : stale)
        sqlite3_close_v2(db);
    if (!reuse) {
        auto opened = Connection::open_reading(path, missing);
        if (!opened) return opened.take_error();
        // One that only reads is not kept: each command tries to write again, and a connection
        // that ignores the log must not outlive a change another process makes.
        if (opened->read_only()) return opened;
        reuse = opened->db_;
        opened->db_ = nullptr;
        // The file exists now even when it did not before the open.
        if (!known) file_identity(path, id.device, id.inode);
    }
    std::lock_guard lock(mutex_);
    busy_.emplace_back(reuse, std::move(id));
    return Connection(reuse, this);
}

void ConnectionPool::give_back(sqlite3* db) {
    sqlite3* close = db;
    std::vector<sqlite3*> evicted;
    {
        std::lock_guard lock(mutex_);
        auto it =
            std::find_if(busy_.begin(), busy_.end(), [db](const auto& b) { return b.first == db; });
        if (it != busy_.end()) {
            Identity id = std::move(it->second);
            busy_.erase(it);
            if (!closed_ && clean(db)) {
                idle_.push_back(Idle{db, std::move(id.path), id.device, id.inode});
                close = nullptr;
                while (idle_.size() > kMaxIdle) {
                    evicted.push_back(idle_.front().db);
                    idle_.erase(idle_.begin());
                }
            }
        }
    }
    if (close) sqlite3_close_v2(close);
    for (sqlite3* e : evicted)
        sqlite3_close_v2(e);
}

void ConnectionPool::close_all() {
    std::vector<Idle> idle;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        idle.swap(idle_);
    }
    for (const auto& i : idle)
        sqlite3_close_v2(i.db);
}

} // namespace dizor
