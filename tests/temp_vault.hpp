#pragma once
// A vault in a fresh temporary HOME, removed afterwards.
#include "commands/app_state.hpp"
#include "commands/vault_startup.hpp"
#include "temp_dir.hpp"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace dizor::testing {

class TempHome : public TempDir {
  public:
    TempHome() {
        setenv("HOME", path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (path() / ".config").c_str(), 1);
        setenv("XDG_DATA_HOME", (path() / ".local/share").c_str(), 1);
    }
};

// A home with a prepared vault (folders and database) and the state the commands take.
class TempVault : public TempHome {
  public:
    TempVault() : state_(prepare_vault()) {}
    AppState& state() { return *state_; }
    std::filesystem::path vault() const { return state_->vault_path(); }
    std::filesystem::path db() const { return state_->db_path(); }

  private:
    std::unique_ptr<AppState> state_;
};

} // namespace dizor::testing
