// A catalogue that is damaged, of another version, or cannot be written: every read answers
// the whole truth or an error, and nothing the user has is lost.
#include "commands/connection_pool.hpp"
#include "commands/dispatcher.hpp"
#include "commands/import.hpp"
#include "commands/models.hpp"
#include "commands/projects.hpp"
#include "commands/records.hpp"
#include "commands/schema.hpp"
#include "commands/stats.hpp"
#include "commands/tags.hpp"
#include "earliest_catalogue.hpp"
#include "temp_vault.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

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
    VaultSession& s = v.session();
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
std::vector<std::pair<std::string, std::string>> catalogue_answers(VaultSession& s) {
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
        auto session = prepare_vault(); // goes on either way
        ASSERT_TRUE(session);
        const std::string db = (root / "db/vault.db").string();
        if (!c.damaged) {
            EXPECT_EQ(user_version(db), schema_version());
            for (const auto& [cmd, error] : catalogue_answers(*session))
                EXPECT_EQ(error, "") << cmd;
            continue;
        }
        EXPECT_EQ(fs::file_size(db), 0u) << "left as it was";
        for (const auto& [cmd, error] : catalogue_answers(*session)) {
            EXPECT_NE(error.find(db), std::string::npos) << cmd << ": " << error;
            EXPECT_NE(error.find("0 bytes"), std::string::npos) << cmd << ": " << error;
        }
        EXPECT_EQ(fs::file_size(db), 0u) << "no command made a catalogue there";
        EXPECT_EQ(get_vault_path(*session), root.string());
    }
}

// The catalogue records its version; one made by a release that recorded none (version 0)
// is brought up to date whatever columns it already has, its rows kept.
TEST(CatalogueVersion, EarlierCataloguesAreBroughtUpToDate) {
    struct Case {
        const char* what;
        std::vector<const char*> before; // the catalogue an earlier release left
    };
    using namespace dizor::testing;
    const char* folders = "ALTER TABLE projects ADD COLUMN folder_path TEXT DEFAULT ''";
    const char* makers =
        "ALTER TABLE models ADD COLUMN maker_category TEXT NOT NULL DEFAULT 'other'";
    const Case cases[] = {
        {"no columns added", {kEarliestModelsTable, kEarliestModel}},
        {"some columns added",
         {kEarliestModelsTable, kEarliestModel, makers, kEarliestProjectsTable, folders}},
        {"every column and index",
         {kEarliestModelsTable, kEarliestModel, makers, kEarliestProjectsTable, folders,
          "ALTER TABLE projects ADD COLUMN notes TEXT DEFAULT ''",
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
        auto session = prepare_vault();
        EXPECT_EQ(user_version(db), schema_version());
        auto models = get_models(*session, {});
        ASSERT_TRUE(models) << models.error();
        ASSERT_EQ(models->size(), 1u);
        EXPECT_EQ((*models)[0].maker_category, "other");
        for (const auto& [cmd, error] : catalogue_answers(*session))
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
    }
    // Once that run has ended: its record is gone and its log written back.
    before = file_bytes(db);
    auto session = prepare_vault();
    for (const auto& [cmd, error] : catalogue_answers(*session)) {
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
        ASSERT_TRUE(conn->execute(dizor::testing::kEarliestModelsTable));
        // No column can be added to a view: the projects' folder step fails.
        ASSERT_TRUE(conn->execute("CREATE VIEW projects AS SELECT id, name, created_at "
                                  "FROM models"));
    }
    auto session = prepare_vault();
    ASSERT_TRUE(session);
    EXPECT_EQ(get_vault_path(*session), vault_root().string());
    for (const auto& [cmd, error] : catalogue_answers(*session)) {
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
    EXPECT_TRUE(initialize_vault(*session));
    for (const auto& [cmd, error] : catalogue_answers(*session))
        EXPECT_EQ(error, "") << cmd;
    EXPECT_EQ(user_version(db), schema_version());
}

namespace {

// This test's own mount namespace, so that it can mount a read-only view of the vault or a
// small file system under it without touching the machine's mounts. False where the kernel or
// the sandbox refuses (no CAP_SYS_ADMIN).
bool own_mount_namespace() {
    static const bool ok = ::unshare(CLONE_NEWNS) == 0 &&
                           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return ok;
}

// A vault with one project holding one imported model with a thumbnail, and one tag on it.
struct Browsable {
    std::string project_id, model_id;
    fs::path file, thumbnail;
};

Browsable fill_vault(VaultSession& s, const fs::path& sources) {
    Browsable b;
    auto project = create_project(s, "Shelf");
    EXPECT_TRUE(project) << project.error();
    b.project_id = project->id;
    std::ofstream(sources / "bracket.stl") << "solid bracket\nendsolid bracket\n";
    auto m = import_file_to_project(s, b.project_id, (sources / "bracket.stl").string(),
                                    std::nullopt, std::nullopt, std::nullopt);
    EXPECT_TRUE(m) << m.error();
    b.model_id = m->id;
    b.file = m->file_path;
    b.thumbnail = fs::path(m->file_path).parent_path() / "bracket.png";
    std::ofstream(b.thumbnail) << "png";
    auto conn = get_conn(s);
    EXPECT_TRUE(conn->execute("UPDATE models SET thumbnail_path = ?1 WHERE id = ?2",
                              {b.thumbnail.string(), b.model_id}));
    auto tag = create_tag(s, "parts");
    EXPECT_TRUE(tag && add_tag_to_model(s, b.model_id, tag->id));
    return b;
}

// The library, the project and the model's details read whole.
void expect_browsable(VaultSession& s, const Browsable& b) {
    auto models = get_models(s, {});
    ASSERT_TRUE(models) << models.error();
    ASSERT_EQ(models->size(), 1u);
    EXPECT_EQ((*models)[0].project_id, b.project_id);
    auto projects = get_projects(s);
    ASSERT_TRUE(projects) << projects.error();
    ASSERT_EQ(projects->size(), 1u);
    EXPECT_EQ((*projects)[0].model_count, 1);
    auto members = get_project_models(s, b.project_id);
    ASSERT_TRUE(members) << members.error();
    EXPECT_EQ(members->size(), 1u);
    auto model = get_model(s, b.model_id);
    ASSERT_TRUE(model) << model.error();
    EXPECT_EQ(model->thumbnail_path, b.thumbnail.string());
    auto tags = get_model_tags(s, b.model_id);
    ASSERT_TRUE(tags) << tags.error();
    EXPECT_EQ(tags->size(), 1u);
    auto stats = get_stats(s);
    ASSERT_TRUE(stats) << stats.error();
    EXPECT_EQ(stats->total_models, 1);
}

// Every write answers an error that names the cause (one of `causes`, in any case); the
// model, its files and its project stay.
void expect_writes_refused(VaultSession& s, const Browsable& b, const fs::path& sources,
                           std::initializer_list<std::string_view> causes) {
    std::ofstream(sources / "another.stl") << "solid another\n";
    const std::pair<const char*, std::string> answers[] = {
        {"update_model",
         update_model(s, b.model_id, "Renamed", std::nullopt, std::nullopt).error()},
        {"create_project", create_project(s, "New").error()},
        {"delete_model", delete_model(s, b.model_id).error()},
        {"delete_project", delete_project(s, b.project_id).error()},
        {"import_file_to_project",
         import_file_to_project(s, b.project_id, (sources / "another.stl").string(), std::nullopt,
                                std::nullopt, std::nullopt)
             .error()},
    };
    for (const auto& [what, error] : answers) {
        std::string lower = error;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        EXPECT_TRUE(std::any_of(
            causes.begin(), causes.end(),
            [&](std::string_view cause) { return lower.find(cause) != std::string::npos; }))
            << what << ": " << error;
    }
    EXPECT_TRUE(fs::exists(b.file)) << "the model's file went";
    EXPECT_TRUE(fs::exists(b.thumbnail)) << "the model's thumbnail went";
    auto model = get_model(s, b.model_id);
    ASSERT_TRUE(model) << model.error();
    EXPECT_EQ(model->name, "bracket");
    auto projects = get_projects(s);
    ASSERT_TRUE(projects);
    EXPECT_EQ(projects->size(), 1u);
}

} // namespace

// A vault on a read-only mount is browsed as it is, after an app that ended cleanly (no log)
// and beside one that still holds changes in its log; every write names the cause.
TEST(ReadOnlyVault, ShowsEverythingAndRefusesWritesNamingTheCause) {
    if (!own_mount_namespace())
        GTEST_SKIP() << "a read-only mount needs a mount namespace of its own (CAP_SYS_ADMIN)";
    dizor::testing::TempHome home;
    dizor::testing::TempDir sources;
    Browsable b;
    {
        auto session = prepare_vault();
        b = fill_vault(*session, sources.path());
    }
    // The session closed as at the app's exit: no connection kept, the log written back and
    // removed.
    const fs::path root = vault_root();
    const fs::path db = root / "db/vault.db";
    ASSERT_FALSE(fs::exists(db.string() + "-wal"));

    // Another process keeps a change in its log while the vault turns read-only.
    auto writer = Connection::open(db.string());
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->execute("PRAGMA wal_autocheckpoint=0"));

    struct Case {
        const char* what;
        bool log_in_use;
    };
    for (const Case c : {Case{"after a clean exit", false}, Case{"with a live log", true}}) {
        SCOPED_TRACE(c.what);
        if (c.log_in_use) {
            ASSERT_TRUE(writer->execute("UPDATE projects SET notes = 'kept in the log'"));
        }
        if (::mount(root.c_str(), root.c_str(), nullptr, MS_BIND, nullptr) != 0)
            GTEST_SKIP() << "a bind mount is refused here: " << std::strerror(errno);
        if (::mount(nullptr, root.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
            0) {
            const int err = errno;
            ::umount2(root.c_str(), MNT_DETACH);
            GTEST_SKIP() << "a read-only remount is refused here: " << std::strerror(err);
        }
        auto session = prepare_vault(); // start-up cannot write its marks; reading goes on
        expect_browsable(*session, b);
        if (c.log_in_use) {
            auto notes = get_project_notes(*session, b.project_id);
            EXPECT_EQ(notes ? *notes : notes.error(), "kept in the log");
        }
        expect_writes_refused(*session, b, sources.path(), {"read-only file system"});
        ASSERT_EQ(::umount2(root.c_str(), MNT_DETACH), 0);
    }
}

// A full disk: browsing works, at start-up and while running, and a delete that cannot commit
// leaves the model's files in place.
TEST(FullDisk, ShowsEverythingAndADeleteThatCannotCommitKeepsTheFiles) {
    if (!own_mount_namespace())
        GTEST_SKIP() << "a small file system needs a mount namespace of its own (CAP_SYS_ADMIN)";
    dizor::testing::TempHome home;
    dizor::testing::TempDir sources;
    if (::mount("tmpfs", home.path().c_str(), "tmpfs", 0, "size=8m") != 0)
        GTEST_SKIP() << "a small tmpfs cannot be mounted here: " << std::strerror(errno);
    const fs::path filler = home.path() / "filler";
    // Fills the file system to its last byte.
    auto fill = [&] {
        std::FILE* f = std::fopen(filler.c_str(), "ab");
        ASSERT_TRUE(f);
        std::setvbuf(f, nullptr, _IONBF, 0);
        const std::string block(4096, 'f');
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
        }
        while (std::fwrite("f", 1, 1, f) == 1) {
        }
        std::fclose(f);
    };
    struct Case {
        const char* what;
        bool restart;
    };
    Browsable b;
    std::unique_ptr<VaultSession> session = prepare_vault();
    b = fill_vault(*session, sources.path());
    for (const Case c : {Case{"while running", false}, Case{"at start-up", true}}) {
        SCOPED_TRACE(c.what);
        if (c.restart) {
            // As after the app's exit: the log written back and removed, then a new start.
            session.reset();
        } else {
            // The log holds no room a commit could reuse.
            ASSERT_TRUE(get_conn(*session)->execute("PRAGMA wal_checkpoint(TRUNCATE)"));
        }
        fill();
        if (c.restart) session = prepare_vault();
        expect_browsable(*session, b);
        expect_writes_refused(*session, b, sources.path(), {"full", "no space left"});
        fs::remove(filler);
    }
    session.reset();
    ASSERT_EQ(::umount2(home.path().c_str(), MNT_DETACH), 0);
}
