// A catalogue that is damaged, of another version, or cannot be written: every read answers
// the whole truth or an error, and nothing the user has is lost.
#include "commands/dispatcher.hpp"
#include "commands/models.hpp"
#include "commands/projects.hpp"
#include "commands/records.hpp"
#include "commands/schema.hpp"
#include "commands/stats.hpp"
#include "commands/tags.hpp"
#include "temp_vault.hpp"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>

using namespace dizor;
using dizor::testing::TempVault;
namespace fs = std::filesystem;

namespace {

constexpr int kModels = 300;

// A vault of kModels models, all in one project and under one tag, with their files.
class FullVault : public ::testing::Test {
  public:
    void SetUp() override {
        auto p = create_project(s, "All");
        ASSERT_TRUE(p) << p.error();
        project_id = p->id;
        auto t = create_tag(s, "every");
        ASSERT_TRUE(t) << t.error();
        tag_id = t->id;
        auto conn = get_conn(s);
        ASSERT_TRUE(conn);
        auto tx = Transaction::begin(*conn);
        ASSERT_TRUE(tx);
        for (int i = 0; i < kModels; ++i) {
            Model m;
            m.id = "model-" + std::to_string(1000 + i);
            m.name = "gear " + std::to_string(i);
            m.category = "THREE_D";
            m.extension = "stl";
            m.original_filename = m.name + ".stl";
            const fs::path dir = v.vault() / "models" / m.id;
            fs::create_directories(dir);
            m.file_path = (dir / "gear.stl").string();
            std::ofstream(m.file_path) << "solid " << i;
            // Long enough that the table spans many pages.
            m.description = std::string(200, 'd');
            m.maker_category = "other";
            m.created_at = "2026-01-01T00:00:00." + std::to_string(100000 + i) + "+00:00";
            m.updated_at = m.created_at;
            ASSERT_TRUE(insert_model(*conn, m));
            ASSERT_TRUE(conn->execute("INSERT INTO project_models VALUES (?1, ?2, ?3)",
                                      {"pl-" + m.id, project_id, m.id}));
            ASSERT_TRUE(conn->execute("INSERT INTO model_tags VALUES (?1, ?2, ?3)",
                                      {"tl-" + m.id, m.id, tag_id}));
        }
        ASSERT_TRUE(tx->commit());
    }

    // The leaf pages of a table or index, as the file holds them after a checkpoint.
    std::vector<std::int64_t> leaf_pages(const std::string& name) {
        auto conn = get_conn(s);
        EXPECT_TRUE(conn->execute("PRAGMA wal_checkpoint(TRUNCATE)"));
        std::vector<std::int64_t> pages;
        auto walked = conn->for_each_row(
            "SELECT pageno FROM dbstat WHERE name = ?1 AND pagetype = 'leaf' ORDER BY pageno",
            {name}, [&](const Statement& row) { pages.push_back(*row.integer(0)); });
        EXPECT_TRUE(walked) << walked.error();
        return pages;
    }

    // Overwrites one page of a copy of the file and puts the copy in its place, as a disk
    // that lost a write would leave it; connections open on the old file are not reused.
    void overwrite_page(std::int64_t page) {
        auto conn = get_conn(s);
        const auto page_size = *conn->query_row("PRAGMA page_size", {},
                                                [](const Statement& r) { return r.integer(0); });
        const fs::path copy = v.db().string() + ".damaged";
        fs::copy_file(v.db(), copy);
        std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp((page - 1) * page_size);
        const std::string junk(static_cast<std::size_t>(page_size), 'X');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
        f.close();
        fs::rename(copy, v.db());
    }

    TempVault v;
    AppState& s = v.state();
    std::string project_id, tag_id;
};

// How many models a listing answered; nullopt when it answered an error.
using Listing = std::function<std::optional<std::size_t>(FullVault&)>;

std::optional<std::size_t> count_of(const Result<std::vector<Model>>& r) {
    if (!r) return std::nullopt;
    return r->size();
}

struct Damage {
    const char* what;
    std::function<std::string(FullVault&)> object; // the table or index that loses a page
};

} // namespace

// One overwritten leaf page in the middle of a table or an index: every listing answers either
// all its models or an error, never the rows it read before the page; and the listing that
// reads the page does fail (which listing walks an index is the query planner's choice).
TEST_F(FullVault, DamagedPageGivesAnErrorNeverAPartialList) {
    const std::pair<const char*, Listing> listings[] = {
        {"get_models", [](FullVault& f) { return count_of(get_models(f.s, {})); }},
        {"get_models by project",
         [](FullVault& f) { return count_of(get_models(f.s, {.project_id = f.project_id})); }},
        {"get_models by tag",
         [](FullVault& f) { return count_of(get_models(f.s, {.tag_id = f.tag_id})); }},
        {"get_models by search",
         [](FullVault& f) { return count_of(get_models(f.s, {.search = "gear"})); }},
        {"get_project_models",
         [](FullVault& f) { return count_of(get_project_models(f.s, f.project_id)); }},
        {"get_recent_models", [](FullVault& f) { return count_of(get_recent_models(f.s, 1000)); }},
        {"get_stats",
         [](FullVault& f) -> std::optional<std::size_t> {
             auto st = get_stats(f.s);
             if (!st) return std::nullopt;
             return static_cast<std::size_t>(st->total_models);
         }},
        {"get_projects",
         [](FullVault& f) -> std::optional<std::size_t> {
             auto projects = get_projects(f.s);
             if (!projects) return std::nullopt;
             return static_cast<std::size_t>(projects->at(0).model_count.value_or(0));
         }},
        {"get_models through the dispatcher",
         [](FullVault& f) -> std::optional<std::size_t> {
             const nlohmann::json args = nlohmann::json::object();
             auto reply = invoke_handler(f.s, "get_models", CallArgs{&args, false});
             if (!reply || !reply->ok) return std::nullopt;
             return nlohmann::json::parse(reply->text).size();
         }},
    };
    const Damage damages[] = {
        {"a leaf of the models table", [](FullVault&) { return std::string("models"); }},
        {"a leaf of the project links' index",
         [](FullVault& f) {
             // The index a project's listing walks: the links' unique (project, model) pairs.
             auto c = get_conn(f.s);
             return *c->query_text(
                 "SELECT name FROM sqlite_master WHERE type = 'index' AND "
                 "tbl_name = 'project_models' AND (SELECT name FROM pragma_index_info("
                 "sqlite_master.name) WHERE seqno = 0) = 'project_id'",
                 {});
         }},
        {"a leaf of the models' links index",
         [](FullVault&) { return std::string("idx_project_models_model"); }},
        {"a leaf of the newest-first index",
         [](FullVault&) { return std::string("idx_models_created_at"); }},
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.what);
        const std::string object = damage.object(*this);
        const auto pages = leaf_pages(object);
        ASSERT_GE(pages.size(), 2u) << object; // a page past the first, read after some rows
        const fs::path good = v.db().string() + ".good";
        fs::copy_file(v.db(), good, fs::copy_options::overwrite_existing);
        overwrite_page(pages[pages.size() / 2]);
        int failed = 0;
        for (const auto& [name, list] : listings) {
            const auto n = list(*this);
            if (n) {
                EXPECT_EQ(*n, std::size_t{kModels}) << name << " answered a partial list";
            }
            failed += n ? 0 : 1;
        }
        EXPECT_GT(failed, 0) << "no listing met the damaged page";
        fs::rename(good, v.db()); // the next damage starts from the whole file
    }
}

namespace {

std::string file_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every command that needs the catalogue, through the dispatcher: name and error ("" when ok).
std::vector<std::pair<std::string, std::string>> catalogue_answers(AppState& s) {
    const std::pair<const char*, nlohmann::json> calls[] = {
        {"get_models", nlohmann::json::object()},       {"get_projects", nlohmann::json::object()},
        {"get_recent_models", {{"limit", 5}}},          {"get_stats", nlohmann::json::object()},
        {"get_tags", nlohmann::json::object()},         {"create_project", {{"name", "P"}}},
        {"initialize_vault", nlohmann::json::object()},
    };
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [cmd, args] : calls) {
        auto reply = invoke_handler(s, cmd, CallArgs{&args, false});
        out.emplace_back(cmd, reply && !reply->ok ? reply->text : "");
    }
    return out;
}

std::int64_t user_version(const fs::path& db) {
    auto conn = Connection::open(db);
    return *conn->query_row("PRAGMA user_version", {},
                            [](const Statement& r) { return r.integer(0); });
}

} // namespace

// A vault.db of no bytes is damage when the vault holds entries' folders: start-up goes on,
// leaves the file as it is, and every command answers what was found. Without such folders
// it is a vault about to get its catalogue.
TEST(EmptiedCatalogue, IsDamageBesideEntryFoldersAndNewOtherwise) {
    struct Case {
        const char* what;
        const char* folder; // made below the vault root before start-up; null for none
        bool damaged;
    };
    const Case cases[] = {
        {"model folders", "models/m1", true},
        {"project folders", "projects/p1", true},
        {"no entries' folders", nullptr, false},
        {"a loose file in models", "models/readme.txt", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dizor::testing::TempHome home;
        const fs::path root = vault_root();
        fs::create_directories(root / "db");
        std::ofstream(root / "db/vault.db").close();
        if (c.folder && std::string_view(c.folder).ends_with(".txt")) {
            fs::create_directories(root / "models");
            std::ofstream(root / c.folder) << "not a model";
        } else if (c.folder) {
            fs::create_directories(root / c.folder);
        }
        auto state = prepare_vault(); // goes on either way
        ASSERT_TRUE(state);
        const std::string db = (root / "db/vault.db").string();
        if (!c.damaged) {
            EXPECT_EQ(user_version(db), schema_version());
            for (const auto& [cmd, error] : catalogue_answers(*state))
                EXPECT_EQ(error, "") << cmd;
            continue;
        }
        EXPECT_EQ(fs::file_size(db), 0u) << "left as it was";
        for (const auto& [cmd, error] : catalogue_answers(*state)) {
            EXPECT_NE(error.find(db), std::string::npos) << cmd << ": " << error;
            EXPECT_NE(error.find("0 bytes"), std::string::npos) << cmd << ": " << error;
        }
        EXPECT_EQ(fs::file_size(db), 0u) << "no command made a catalogue there";
        EXPECT_EQ(get_vault_path(*state), root.string());
    }
}

// The catalogue records its version; one made by a release that recorded none (version 0)
// is brought up to date whatever columns it already has, its rows kept.
TEST(CatalogueVersion, EarlierCataloguesAreBroughtUpToDate) {
    struct Case {
        const char* what;
        std::vector<const char*> before; // the catalogue an earlier release left
    };
    const char* models_table =
        "CREATE TABLE models (id TEXT PRIMARY KEY, name TEXT NOT NULL, description TEXT, "
        "category TEXT NOT NULL, extension TEXT NOT NULL, original_filename TEXT NOT NULL, "
        "file_path TEXT NOT NULL, thumbnail_path TEXT, metadata TEXT, created_at TEXT NOT "
        "NULL, updated_at TEXT NOT NULL)";
    const char* one_model = "INSERT INTO models (id, name, category, extension, "
                            "original_filename, file_path, created_at, updated_at) VALUES "
                            "('m', 'Gear', 'THREE_D', 'stl', 'g.stl', '/g.stl', 't', 't')";
    const Case cases[] = {
        {"no columns added", {models_table, one_model}},
        {"some columns added",
         {models_table, one_model,
          "ALTER TABLE models ADD COLUMN maker_category TEXT NOT NULL DEFAULT 'other'",
          "CREATE TABLE projects (id TEXT PRIMARY KEY, name TEXT NOT NULL, created_at TEXT NOT "
          "NULL, folder_path TEXT DEFAULT '')"}},
        {"every column and index",
         {models_table, one_model,
          "ALTER TABLE models ADD COLUMN maker_category TEXT NOT NULL DEFAULT 'other'",
          "CREATE TABLE projects (id TEXT PRIMARY KEY, name TEXT NOT NULL, created_at TEXT NOT "
          "NULL, folder_path TEXT DEFAULT '', notes TEXT DEFAULT '')",
          "CREATE INDEX idx_models_created_at ON models(created_at)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dizor::testing::TempHome home;
        const fs::path db = vault_root() / "db/vault.db";
        fs::create_directories(db.parent_path());
        {
            auto conn = Connection::open(db.string(), Connection::Missing::create);
            ASSERT_TRUE(conn);
            for (const char* sql : c.before)
                ASSERT_TRUE(conn->execute(sql)) << sql;
        }
        auto state = prepare_vault();
        EXPECT_EQ(user_version(db), schema_version());
        auto models = get_models(*state, {});
        ASSERT_TRUE(models) << models.error();
        ASSERT_EQ(models->size(), 1u);
        EXPECT_EQ((*models)[0].maker_category, "other");
        for (const auto& [cmd, error] : catalogue_answers(*state))
            EXPECT_EQ(error, "") << cmd;
    }
}

// A catalogue of a newer version is refused, never rewritten.
TEST(CatalogueVersion, NewerCatalogueIsRefusedAndLeftAsItIs) {
    std::string before;
    dizor::testing::TempHome home;
    const fs::path db = vault_root() / "db/vault.db";
    {
        auto first = prepare_vault();
        auto conn = get_conn(*first);
        ASSERT_TRUE(conn);
        const std::string newer = std::to_string(schema_version() + 1);
        ASSERT_TRUE(conn->execute("PRAGMA user_version = " + newer));
        // What the newer release added, which this one must not touch.
        ASSERT_TRUE(conn->execute("CREATE TABLE later_things (id TEXT)"));
        ASSERT_TRUE(conn->execute("DROP INDEX idx_models_created_at"));
        ASSERT_TRUE(conn->execute("PRAGMA wal_checkpoint(TRUNCATE)"));
        before = file_bytes(db);
    }
    auto state = prepare_vault();
    for (const auto& [cmd, error] : catalogue_answers(*state)) {
        EXPECT_NE(error.find("newer version (" + std::to_string(schema_version() + 1) + ")"),
                  std::string::npos)
            << cmd << ": " << error;
        EXPECT_NE(error.find(db.string()), std::string::npos) << cmd << ": " << error;
    }
    auto conn = Connection::open(db.string());
    ASSERT_TRUE(conn->execute("PRAGMA wal_checkpoint(TRUNCATE)"));
    EXPECT_EQ(file_bytes(db), before) << "the catalogue was rewritten";
}

// A step that fails leaves nothing of the steps before it and is the answer of every command
// that needs the catalogue, naming the step; start-up goes on.
TEST(CatalogueVersion, FailedStepLeavesNothingHalfDoneAndIsTheAnswer) {
    dizor::testing::TempHome home;
    const fs::path db = vault_root() / "db/vault.db";
    fs::create_directories(db.parent_path());
    {
        auto conn = Connection::open(db.string(), Connection::Missing::create);
        ASSERT_TRUE(conn->execute(
            "CREATE TABLE models (id TEXT PRIMARY KEY, name TEXT NOT NULL, description TEXT, "
            "category TEXT NOT NULL, extension TEXT NOT NULL, original_filename TEXT NOT NULL, "
            "file_path TEXT NOT NULL, thumbnail_path TEXT, metadata TEXT, created_at TEXT NOT "
            "NULL, updated_at TEXT NOT NULL)"));
        // No column can be added to a view: the projects' folder step fails.
        ASSERT_TRUE(conn->execute("CREATE VIEW projects AS SELECT id, name, created_at "
                                  "FROM models"));
    }
    auto state = prepare_vault();
    ASSERT_TRUE(state);
    EXPECT_EQ(get_vault_path(*state), vault_root().string());
    for (const auto& [cmd, error] : catalogue_answers(*state)) {
        EXPECT_NE(error.find("projects.folder_path"), std::string::npos) << cmd << ": " << error;
        EXPECT_NE(error.find("Cannot add a column to a view"), std::string::npos)
            << cmd << ": " << error;
    }
    auto conn = Connection::open(db.string());
    EXPECT_EQ(user_version(db), 0);
    EXPECT_FALSE(conn->query_text("SELECT maker_category FROM models", {}))
        << "an earlier step of the failed run stayed";
    EXPECT_FALSE(conn->query_text("SELECT name FROM sqlite_master WHERE name = 'tags'", {}))
        << "the tables step of the failed run stayed";

    // Mended, the next look at the catalogue takes it up.
    ASSERT_TRUE(conn->execute("DROP VIEW projects"));
    EXPECT_TRUE(initialize_vault(*state));
    for (const auto& [cmd, error] : catalogue_answers(*state))
        EXPECT_EQ(error, "") << cmd;
    EXPECT_EQ(user_version(db), schema_version());
}
