#pragma once
// The state every command shares: two paths and what keeps the commands off the catalogue,
// each copied out under its own lock.
#include <mutex>
#include <optional>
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

    // Why every command that needs the catalogue must answer an error instead (damage, a newer
    // version, a step of bringing it up to date that failed); none when they may use it. Set
    // by start-up and initialize_vault, which look at the catalogue again.
    std::optional<std::string> catalogue_fault() const {
        std::lock_guard lock(fault_mutex_);
        return catalogue_fault_;
    }
    void set_catalogue_fault(std::optional<std::string> fault) {
        std::lock_guard lock(fault_mutex_);
        catalogue_fault_ = std::move(fault);
    }

  private:
    mutable std::mutex db_mutex_;
    std::string db_path_;
    mutable std::mutex vault_mutex_;
    std::string vault_path_;
    mutable std::mutex fault_mutex_;
    std::optional<std::string> catalogue_fault_;
};

} // namespace dizor
