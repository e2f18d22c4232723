#pragma once
// A vault in a fresh temporary HOME, removed afterwards.
#include "commands/projects.hpp"
#include "commands/vault_session.hpp"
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

// A home with a prepared vault (folders and database) and the session the commands take.
class TempVault : public TempHome {
  public:
    TempVault() : session_(prepare_vault()) {}
    VaultSession& session() { return *session_; }
    std::filesystem::path vault() const { return session_->state().vault_path(); }
    std::filesystem::path db() const { return session_->state().db_path(); }

  private:
    std::unique_ptr<VaultSession> session_;
};

// A vault with one project to bring files into, and a folder outside the vault for sources.
class VaultWithProject : public ::testing::Test {
  protected:
    void SetUp() override {
        auto p = create_project(vault.session(), "Designs");
        ASSERT_TRUE(p) << p.error();
        project_id = p->id;
    }

    TempVault vault;
    TempDir tmp;
    std::string project_id;
};

} // namespace dizor::testing
