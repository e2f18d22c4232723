// Sessions on two vaults in one process: each keeps its own connections, the units whose
// records wait to be dropped, and its run's record; closing one leaves the other as it was.
#include "commands/import.hpp"
#include "commands/vault_session.hpp"
#include "file_bytes.hpp"
#include "temp_vault.hpp"

#include <gtest/gtest.h>
#include <set>
#include <sqlite3.h>
#include <string>

using namespace dizor;
using namespace dizor::testing;
namespace fs = std::filesystem;

namespace {

std::set<std::string> rows(VaultSession& session, const std::string& sql) {
    auto conn = get_conn(session);
    if (!conn) throw std::runtime_error(conn.error());
    std::set<std::string> out;
    auto read =
        conn->for_each_row(sql, {}, [&](const Statement& row) { out.insert(*row.text(0)); });
    if (!read) throw std::runtime_error(read.error());
    return out;
}

std::set<std::string> marks(const TempVault& v) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(v.db().parent_path() / "runs"))
        out.insert(e.path().stem().string());
    return out;
}

std::string import_one(TempVault& v, const std::string& name) {
    const fs::path source = v.path() / (name + ".stl");
    write_file(source, "solid " + name + "\n");
    auto m = import_model(v.session(), source.string(), std::nullopt, std::nullopt, std::nullopt);
    if (!m) throw std::runtime_error(m.error());
    return m->id;
}

} // namespace

TEST(VaultSession, TwoVaultsInOneProcessShareNothing) {
    TempVault a;
    TempVault b;
    ASSERT_NE(a.vault(), b.vault());

    // Each session's connections are to its own catalogue.
    {
        auto conn_a = get_conn(a.session());
        auto conn_b = get_conn(b.session());
        ASSERT_TRUE(conn_a && conn_b);
        EXPECT_EQ(fs::path(sqlite3_db_filename(conn_a->raw(), "main")), a.db());
        EXPECT_EQ(fs::path(sqlite3_db_filename(conn_b->raw(), "main")), b.db());
    }

    // Each run is recorded in its own vault, with its own mark.
    const auto runs_a = rows(a.session(), "SELECT id FROM app_runs");
    const auto runs_b = rows(b.session(), "SELECT id FROM app_runs");
    ASSERT_EQ(runs_a.size(), 1u);
    ASSERT_EQ(runs_b.size(), 1u);
    EXPECT_NE(runs_a, runs_b);
    EXPECT_EQ(marks(a), runs_a);
    EXPECT_EQ(marks(b), runs_b);

    // A unit's record waits for the next unit of its own session: an import into b drops
    // nothing of a's.
    const std::string placements = "SELECT model_id FROM staged_placements";
    const std::string first_a = import_one(a, "first");
    const std::string only_b = import_one(b, "only");
    EXPECT_EQ(rows(a.session(), placements), std::set<std::string>{first_a});
    EXPECT_EQ(rows(b.session(), placements), std::set<std::string>{only_b});
    const std::string second_a = import_one(a, "second");
    EXPECT_EQ(rows(a.session(), placements), std::set<std::string>{second_a});
    EXPECT_EQ(rows(b.session(), placements), std::set<std::string>{only_b});

    // Closing a ends a's run and its connections only.
    ASSERT_TRUE(get_conn(b.session())); // an idle connection of b's keeps b's log open
    a.session().close();
    EXPECT_FALSE(fs::exists(a.db().string() + "-wal")) << "a's last connection wrote its log back";
    EXPECT_TRUE(fs::exists(b.db().string() + "-wal")) << "b's connections are still open";
    EXPECT_EQ(marks(a), std::set<std::string>{});
    EXPECT_EQ(marks(b), runs_b);
    EXPECT_EQ(rows(b.session(), "SELECT id FROM app_runs"), runs_b);
    EXPECT_EQ(rows(b.session(), placements), std::set<std::string>{only_b});
    {
        auto conn = Connection::open(a.db().string());
        ASSERT_TRUE(conn);
        const auto count = [&](const char* table) {
            return *conn->query_row(std::string("SELECT COUNT(*) FROM ") + table, {},
                                    [](const Statement& row) { return row.integer(0); });
        };
        EXPECT_EQ(count("app_runs"), 0);
        EXPECT_EQ(count("staged_placements"), 0);
    }
    // b goes on as before.
    const std::string next_b = import_one(b, "next");
    EXPECT_EQ(rows(b.session(), placements), std::set<std::string>{next_b});
}
