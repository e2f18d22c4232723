#pragma once
// A vault in a fresh temporary HOME, removed afterwards.
#include "commands/app_state.hpp"
#include "lib/vault_startup.hpp"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace dizor::testing {

class TempHome {
  public:
    TempHome() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "dizor-test-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        root_ = tmpl;
        setenv("HOME", root_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root_ / ".config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root_ / ".local/share").c_str(), 1);
    }
    ~TempHome() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;
    const std::filesystem::path& path() const { return root_; }

  private:
    std::filesystem::path root_;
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
