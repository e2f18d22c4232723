#pragma once
// The state every command shares: two paths, each copied out under its own lock.
#include <mutex>
#include <string>

namespace dizor {

class AppState {
  public:
    AppState(std::string db_path, std::string vault_path)
        : db_path_(std::move(db_path)), vault_path_(std::move(vault_path)) {}

    std::string db_path() const {
        std::lock_guard lock(db_mutex_);
        return db_path_;
    }
    std::string vault_path() const {
        std::lock_guard lock(vault_mutex_);
        return vault_path_;
    }

  private:
    mutable std::mutex db_mutex_;
    std::string db_path_;
    mutable std::mutex vault_mutex_;
    std::string vault_path_;
};

} // namespace dizor
