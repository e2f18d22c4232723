// Runs on one vault, each the app's or dizor-ipc's, stopped by a kill at any point: start-up
// judges only the runs whose processes are gone, and never takes a user's file or the row of a
// model away.
#include "base/process_mark.hpp"
#include "commands/clock_ids.hpp"
#include "commands/import.hpp"
#include "commands/models.hpp"
#include "commands/records.hpp"
#include "commands/schema.hpp"
#include "commands/unclean_stop.hpp"
#include "commands/vault_staging.hpp"
#include "file_bytes.hpp"
#include "temp_vault.hpp"
#include "vault_files.hpp"
#include "zip_test_util.hpp"

#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

using namespace dizor;
using namespace dizor::testing;
namespace fs = std::filesystem;
using std::chrono::microseconds;

namespace {

fs::path mark_of(const TempVault& v, const std::string& run) {
    return v.db().parent_path() / "runs" / (run + ".run");
}

std::set<std::string> recorded_runs(const TempVault& v) {
    auto conn = Connection::open(v.db().string());
    if (!conn) throw std::runtime_error(conn.error());
    std::set<std::string> runs;
    auto read = conn->for_each_row("SELECT id FROM app_runs", {},
                                   [&](const Statement& row) { runs.insert(*row.text(0)); });
    if (!read) throw std::runtime_error(read.error());
    return runs;
}

// Every recorded run has a mark that a live process holds, and every mark is a recorded run's.
void expect_only_live_runs_recorded(const TempVault& v) {
    const auto runs = recorded_runs(v);
    for (const auto& run : runs) {
        SCOPED_TRACE(run);
        EXPECT_TRUE(fs::exists(mark_of(v, run)));
        EXPECT_FALSE(ProcessMark::take_if_abandoned(mark_of(v, run))) << "its process is gone";
    }
    std::set<std::string> marked;
    for (const auto& e : fs::directory_iterator(v.db().parent_path() / "runs"))
        marked.insert(e.path().stem().string());
    EXPECT_EQ(marked, runs);
}

// The run a start just recorded: the one that was not recorded before it.
std::string new_run(const TempVault& v, const std::set<std::string>& before) {
    std::string found;
    for (const auto& run : recorded_runs(v))
        if (!before.count(run)) {
            EXPECT_EQ(found, "") << "one new run at a time";
            found = run;
        }
    EXPECT_NE(found, "") << "the start recorded its run";
    return found;
}

std::string ok_id(const std::string& reply) {
    auto json = nlohmann::json::parse(reply, nullptr, false);
    if (!json.is_object() || !json.contains("ok")) throw std::runtime_error(reply);
    return json["ok"]["id"].get<std::string>();
}

std::unique_ptr<IpcChild> start_app() {
    auto app = std::make_unique<IpcChild>(std::nullopt, false,
                                          std::vector<std::string>{"tests/app-start-up"});
    if (app->next_reply().empty()) throw std::runtime_error("the app's start-up failed");
    return app;
}

std::unique_ptr<IpcChild> start_ipc() {
    auto ipc = std::make_unique<IpcChild>();
    ipc->send(request("get_stats", nlohmann::json::object()));
    if (ipc->next_reply().empty()) throw std::runtime_error("dizor-ipc did not start");
    return ipc;
}

} // namespace

// A kill cannot be told from a user's edit: whatever the user did to a model's file after a
// run was killed, start-up keeps the row and the file as the user left them, and the page
// reads what is there ("File not found" for a file that is gone).
TEST(UncleanStop, AUsersEditsAfterAKillKeepEveryRowAndFile) {
    enum class Origin { created, updated, earlier };
    enum class Edit { resaved_smaller, replaced, renamed, removed };
    const std::pair<Origin, const char*> origins[] = {
        {Origin::created, "made in the killed run"},
        {Origin::updated, "changed in the killed run"},
        {Origin::earlier, "from an earlier run"},
    };
    struct Case {
        Edit edit;
        const char* label;
        std::optional<std::string> left; // the file's bytes at its path afterwards
    };
    const Case edits[] = {
        {Edit::resaved_smaller, "re-saved smaller", "solid repaired\n"},
        {Edit::replaced, "replaced by a smaller file", "solid other\n"},
        {Edit::renamed, "renamed", std::nullopt},
        {Edit::removed, "removed", std::nullopt},
    };
    for (const auto& [origin, origin_label] : origins)
        for (const auto& c : edits) {
            SCOPED_TRACE(std::string(origin_label) + ", " + c.label);
            TempVault v;
            TempDir src;
            const fs::path part = src / "part.stl";
            const std::string bytes = sample_bytes(20000, 7);
            write_file(part, bytes);
            const std::string import = request("import_model", {{"filePath", part.string()}});
            std::string id;
            if (origin != Origin::created) {
                IpcChild earlier;
                earlier.send(import);
                id = ok_id(earlier.next_reply());
                ASSERT_TRUE(WIFEXITED(earlier.end().status));
            }
            const auto before = recorded_runs(v);
            {
                IpcChild killed;
                if (origin == Origin::created) {
                    killed.send(import);
                    id = ok_id(killed.next_reply());
                } else if (origin == Origin::updated) {
                    killed.send(request("update_model", {{"id", id}, {"name", "Renamed"}}));
                    ASSERT_NE(killed.next_reply().find("\"ok\""), std::string::npos);
                } else {
                    killed.send(request("get_stats", nlohmann::json::object()));
                    ASSERT_NE(killed.next_reply(), "");
                }
                killed.kill_after(microseconds(0));
            }
            const std::string killed_run = new_run(v, before);
            const fs::path file = get_model(v.session(), id)->file_path;
            const fs::path renamed = file.parent_path() / "renamed.stl";
            switch (c.edit) {
            case Edit::resaved_smaller:
                write_file(file, "solid repaired\n");
                break;
            case Edit::replaced:
                write_file(src / "other.stl", "solid other\n");
                fs::rename(src / "other.stl", file);
                break;
            case Edit::renamed:
                fs::rename(file, renamed);
                break;
            case Edit::removed:
                fs::remove(file);
                break;
            }

            auto restarted = prepare_vault();
            auto m = get_model(*restarted, id);
            ASSERT_TRUE(m) << m.error();
            EXPECT_EQ(m->file_path, file.string());
            EXPECT_EQ(fs::exists(file), bool(c.left));
            if (c.left) {
                EXPECT_EQ(read_file(file), *c.left);
            }
            if (c.edit == Edit::renamed) {
                EXPECT_EQ(read_file(renamed), bytes);
            }
            EXPECT_FALSE(recorded_runs(v).count(killed_run)) << "the killed run was checked";
            expect_only_live_runs_recorded(v);
        }
}

// Two processes on one vault, one of them killed: a start beside a live run takes nothing of
// it, the killed run alone is checked at the next start, and a clean exit ends only its own
// run. The app's start-up and dizor-ipc keep the same rules.
TEST(SharedVault, EachRunIsJudgedByItsOwnProcess) {
    enum class Role { ipc, app };
    struct Case {
        const char* label;
        Role first, second;
        bool first_killed;
    };
    const Case cases[] = {
        {"dizor-ipc beside dizor-ipc, the first killed", Role::ipc, Role::ipc, true},
        {"dizor-ipc beside dizor-ipc, the second killed", Role::ipc, Role::ipc, false},
        {"the app beside dizor-ipc, the app killed", Role::ipc, Role::app, false},
        {"the app beside dizor-ipc, dizor-ipc killed", Role::ipc, Role::app, true},
        {"dizor-ipc beside the app, the app killed", Role::app, Role::ipc, true},
        {"dizor-ipc beside the app, dizor-ipc killed", Role::app, Role::ipc, false},
    };
    auto start = [](Role role) { return role == Role::app ? start_app() : start_ipc(); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempVault v;
        TempDir src;
        const auto own = recorded_runs(v); // this process's
        auto first = start(c.first);
        const std::string first_run = new_run(v, own);

        // Models of the live run whose files the user removed or cut short.
        write_file(src / "gone.stl", sample_bytes(5000, 1));
        write_file(src / "cut.stl", sample_bytes(5000, 2));
        auto gone = import_model(v.session(), (src / "gone.stl").string(), {}, {}, {});
        auto cut = import_model(v.session(), (src / "cut.stl").string(), {}, {}, {});
        ASSERT_TRUE(gone && cut);
        fs::remove(gone->file_path);
        write_file(cut->file_path, "solid");
        const auto models_kept = [&] {
            EXPECT_TRUE(get_model(v.session(), gone->id)) << "a file removed behind the app's back";
            EXPECT_TRUE(get_model(v.session(), cut->id));
            EXPECT_FALSE(fs::exists(gone->file_path));
            EXPECT_EQ(read_file(cut->file_path), "solid");
        };

        auto with_first = recorded_runs(v);
        auto second = start(c.second);
        const std::string second_run = new_run(v, with_first);
        models_kept();
        expect_only_live_runs_recorded(v);

        auto& killed = c.first_killed ? first : second;
        auto& survivor = c.first_killed ? second : first;
        const std::string killed_run = c.first_killed ? first_run : second_run;
        const std::string survivor_run = c.first_killed ? second_run : first_run;
        killed->kill_after(microseconds(0));
        EXPECT_TRUE(recorded_runs(v).count(killed_run)) << "a kill leaves its run recorded";

        // The next start checks the killed run; its own clean exit takes only its own run.
        auto third = start_ipc();
        ASSERT_TRUE(WIFEXITED(third->end().status));
        models_kept();
        auto expected = own;
        expected.insert(survivor_run);
        EXPECT_EQ(recorded_runs(v), expected);
        EXPECT_FALSE(fs::exists(mark_of(v, killed_run)));
        expect_only_live_runs_recorded(v);

        ASSERT_TRUE(WIFEXITED(survivor->end().status));
        EXPECT_EQ(recorded_runs(v), own);
        expect_only_live_runs_recorded(v);
        models_kept();
    }
}

namespace {

// What two killed runs leave, with a user's edits after them: a unit committed but not placed
// (a model and its thumbnail), one placed whose file the user then removed (its record still
// waits), one whose file the user re-saved smaller, a model whose thumbnail is empty, and a
// staged file no unit names.
struct Leftovers {
    std::string unplaced, removed, resaved, empty_thumbnail;
    fs::path unplaced_thumbnail, empty_thumbnail_file;
};

// A unit of one model (and a thumbnail, when given) through the real placement code; placed
// only when asked.
void commit_model(VaultSession& session, Connection& conn, const std::string& id,
                  const std::string& bytes, const std::optional<std::string>& thumbnail,
                  bool place) {
    const fs::path vault = session.state().vault_path();
    const fs::path files = vault / "models" / id / "files";
    const fs::path images = vault / "models" / id / "images";
    fs::create_directories(files);
    fs::create_directories(images);
    const fs::path dest = files / (id + ".stl");
    Model m = new_model(SourceNames{id + ".stl", id, "stl", true}, id, dest, bytes.size(),
                        now_timestamp());
    Placements placements(session);
    auto staged = stage_file(session, files, "stl");
    if (!staged || !write_all(staged->fd(), bytes)) ::_exit(1);
    placements.add(std::move(*staged), dest, false, id);
    if (thumbnail) {
        auto picture = stage_file(session, images, "png");
        if (!picture || !write_all(picture->fd(), *thumbnail)) ::_exit(1);
        m.thumbnail_path = (images / (id + ".png")).string();
        placements.add(std::move(*picture), *m.thumbnail_path, true, id);
    }
    auto tx = Transaction::begin(conn);
    if (!tx || !insert_model(conn, m) || !placements.record(conn) || !tx->commit()) ::_exit(1);
    if (place && placements.place_all(conn).first_error) ::_exit(1);
    if (!place) ::_exit(0); // killed between the commit and the renames
}

Leftovers leave_two_killed_runs(const TempVault& v) {
    Leftovers left{new_id(), new_id(), new_id(), new_id(), {}, {}};
    const auto run_killed = [&](auto work) {
        const int code = run_in_child([&] {
            // Another process's session on the vault.
            VaultSession session(v.db().string(), v.vault().string());
            auto conn = Connection::open(v.db().string());
            if (!conn) ::_exit(1);
            auto run = record_this_run(*conn, v.db().string());
            if (!run) ::_exit(1);
            work(session, *conn);
            ::_exit(0); // no clean exit: the run stays recorded, its mark unlocked
        });
        if (code != 0) throw std::runtime_error("the run to kill failed");
    };
    run_killed([&](VaultSession& session, Connection& conn) {
        commit_model(session, conn, left.resaved, "solid resaved, long first\n", {}, true);
        const fs::path images = v.vault() / "models" / left.empty_thumbnail / "images";
        fs::create_directories(images);
        left.empty_thumbnail_file = images / (left.empty_thumbnail + ".png");
        write_file(left.empty_thumbnail_file, "");
        write_file(v.vault() / "models" / (left.empty_thumbnail + ".stl"), "solid e\n");
        Model m =
            new_model(SourceNames{"e.stl", "e", "stl", true}, left.empty_thumbnail,
                      v.vault() / "models" / (left.empty_thumbnail + ".stl"), 8, now_timestamp());
        m.thumbnail_path = left.empty_thumbnail_file.string();
        if (!insert_model(conn, m)) ::_exit(1);
        // Placed last, so that no later unit drops its record.
        commit_model(session, conn, left.removed, "solid removed\n", {}, true);
        auto abandoned = stage_file(session, v.vault() / "models", "stl");
        if (!abandoned || !write_all(abandoned->fd(), "half")) ::_exit(1);
        ::_exit(0);
    });
    run_killed([&](VaultSession& session, Connection& conn) {
        commit_model(session, conn, left.unplaced, "solid unplaced\n", "picture", false);
    });
    left.unplaced_thumbnail =
        v.vault() / "models" / left.unplaced / "images" / (left.unplaced + ".png");
    // The user's edits after the kill.
    fs::remove(v.vault() / "models" / left.removed / "files" / (left.removed + ".stl"));
    write_file(v.vault() / "models" / left.resaved / "files" / (left.resaved + ".stl"),
               "solid short\n");
    return left;
}

std::string file_of(const std::string& id) {
    return "models/" + id + "/files/" + id + ".stl";
}

} // namespace

// Start-up stopped after each of its recovery's steps in turn, then started again: the files
// and rows agree as if it had never been stopped, and nothing of the user's is gone.
TEST(StartUp, StoppedAfterAnyStepOfItsRecoveryIsFinishedByTheNextStart) {
    long steps = 0;
    for (long stop_after = 1; stop_after <= 100; ++stop_after) {
        SCOPED_TRACE("stopped after step " + std::to_string(stop_after));
        TempVault v;
        const Leftovers left = leave_two_killed_runs(v);
        IpcChild stopped(std::nullopt, false, {"tests/app-start-up", std::to_string(stop_after)});
        const std::string finished = stopped.next_reply();
        const ChildEnd end = stopped.end();
        ASSERT_TRUE(WIFEXITED(end.status));
        if (finished.empty()) {
            ASSERT_EQ(WEXITSTATUS(end.status), 3) << "stopped at that step";
            start_app()->end(); // the next start, to its clean exit
        } else {
            steps = nlohmann::json::parse(finished)["ok"].get<long>();
        }

        const auto path = [&](const std::string& relative) { return v.vault() / relative; };
        EXPECT_EQ(read_file(path(file_of(left.unplaced))), "solid unplaced\n");
        EXPECT_EQ(read_file(left.unplaced_thumbnail), "picture");
        EXPECT_EQ(read_file(path(file_of(left.resaved))), "solid short\n");
        EXPECT_FALSE(fs::exists(left.empty_thumbnail_file));
        for (const auto& id : {left.unplaced, left.removed, left.resaved, left.empty_thumbnail}) {
            EXPECT_TRUE(get_model(v.session(), id)) << id;
        }
        EXPECT_FALSE(get_model(v.session(), left.empty_thumbnail)->thumbnail_path);
        const std::vector<std::string> user_edits = {
            "row names a missing file: " + path(file_of(left.removed)).string(),
            "row's size 26 is not its file's: " + path(file_of(left.resaved)).string(),
        };
        auto found = vault_disagreements(v.vault(), v.db());
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, user_edits);
        EXPECT_EQ(staged_files(v.vault()), 0u);
        EXPECT_EQ(count_rows(v.db(), "SELECT COUNT(*) FROM staged_placements"), 0);
        expect_only_live_runs_recorded(v);
        if (!finished.empty()) break;
    }
    EXPECT_GE(steps, 10) << "every step of the recovery was stopped after once";
}
