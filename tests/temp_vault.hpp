#pragma once
// A vault in a fresh temporary HOME, removed afterwards.
#include "commands/app_state.hpp"
#include "commands/projects.hpp"
#include "commands/vault_startup.hpp"
#include "temp_dir.hpp"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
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

// A vault with one project to bring files into, and a folder outside the vault for sources.
class VaultWithProject : public ::testing::Test {
  protected:
    void SetUp() override {
        auto p = create_project(vault.state(), "Designs");
        ASSERT_TRUE(p) << p.error();
        project_id = p->id;
    }

    TempVault vault;
    TempDir tmp;
    std::string project_id;
};

} // namespace dizor::testing
