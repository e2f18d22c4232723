// Whatever stops a command (a kill at any moment, a full disk, a failed commit, a file that
// cannot be removed), the vault's files and its rows agree once start-up has run.
#include "commands/clock_ids.hpp"
#include "commands/import.hpp"
#include "commands/models.hpp"
#include "commands/projects.hpp"
#include "commands/schema.hpp"
#include "commands/vault_staging.hpp"
#include "file_bytes.hpp"
#include "imaging/png_codec.hpp"
#include "temp_vault.hpp"
#include "vault_files.hpp"
#include "zip_test_util.hpp"

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <linux/fs.h>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <sys/ioctl.h>

using namespace dizor;
using namespace dizor::testing;
namespace fs = std::filesystem;
using std::chrono::microseconds;

namespace {

std::string png_bytes(const TempDir& dir, std::uint32_t side) {
    auto image = imaging::allocate_image(side, side, 3, 8);
    if (!image) throw std::runtime_error(image.error());
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::size_t x = 0; x < image->row_bytes(); ++x)
            image->row(y)[x] = static_cast<std::uint8_t>(x * 7 + y);
    const fs::path p = dir / "picture.png";
    if (!imaging::write_png(*image, p)) throw std::runtime_error("png");
    return read_file(p);
}

std::int64_t count(const TempVault& v, const std::string& sql) {
    return count_rows(v.db(), sql);
}

// Files first placed, then start-up: nothing may disagree, nothing may stay staged.
void expect_agreement_after_start_up(TempVault& v) {
    EXPECT_EQ(files_without_a_row(v.vault(), v.db()), std::vector<fs::path>{})
        << "a placed file must never wait for its row";
    ASSERT_TRUE(initialize_vault(v.session()));
    EXPECT_EQ(vault_disagreements(v.vault(), v.db()), std::vector<std::string>{});
    EXPECT_EQ(staged_files(v.vault()), 0u);
    EXPECT_EQ(count(v, "SELECT COUNT(*) FROM staged_placements"), 0);
}

class StoppedArchive : public VaultWithProject {
  protected:
    std::string extract_request(const fs::path& zip) const {
        return request("extract_zip_to_project",
                       {{"projectId", project_id}, {"zipPath", zip.string()}});
    }
};

// Small meshes in folders, pictures (with thumbnails), a few larger entries and repeated names
// (free names), so that kills land in every step: staging, thumbnails, commits, placing.
std::vector<BuildEntry> mixed_archive(const std::string& picture) {
    std::vector<BuildEntry> entries;
    for (int i = 0; i < 600; ++i) {
        const std::string folder = "part-" + std::to_string(i / 100) + "/";
        if (i % 15 == 0)
            entries.push_back(
                {.name = folder + "view-" + std::to_string(i) + ".png", .plain = picture});
        else if (i % 97 == 3)
            entries.push_back({.name = folder + "big-" + std::to_string(i) + ".stl",
                               .plain = sample_bytes(300000, static_cast<uint32_t>(i))});
        else if (i % 40 == 5)
            entries.push_back({.name = "same.stl", .plain = "solid " + std::to_string(i)});
        else
            entries.push_back(
                {.name = folder + std::to_string(i) + ".stl",
                 .plain = sample_bytes(1000 + i * 13 % 7000, static_cast<uint32_t>(i))});
    }
    return entries;
}

} // namespace

TEST_F(StoppedArchive, KilledAtRandomMomentsLeavesFilesAndRowsAgreeing) {
    const fs::path zip = tmp / "kit.zip";
    write_file(zip, build_zip(mixed_archive(png_bytes(tmp, 64))));

    auto start = [&] {
        auto child = std::make_unique<IpcChild>();
        child->send(extract_request(zip));
        return child;
    };
    // One whole run gives the span the kills are spread over.
    const TimedEnd whole = run_to_end(start);
    ASSERT_NE(whole.end.output.find("{\"ok\":"), std::string::npos) << whole.end.output;
    expect_agreement_after_start_up(vault);
    const int cut_short = kill_at_random_moments(start, whole, 7, 16,
                                                 [&] { expect_agreement_after_start_up(vault); });
    EXPECT_GE(cut_short, 8) << "most kills must land before the answer";

    // The check after an unclean stop (the killed runs are still recorded) keeps every row
    // whose file is whole.
    const auto models = count(vault, "SELECT COUNT(*) FROM models");
    ASSERT_GT(count(vault, "SELECT COUNT(*) FROM app_runs"), 0);
    auto restarted = prepare_vault();
    EXPECT_EQ(count(vault, "SELECT COUNT(*) FROM models"), models);
    EXPECT_EQ(vault_disagreements(vault.vault(), vault.db()), std::vector<std::string>{});
}

// A file size limit whose excess writes fail (SIGXFSZ ignored) stands in for a full disk: it
// needs no privileges and no mount, and fails the write exactly where the disk would. SQLite
// reports that failure (EFBIG) as an I/O error where a full disk reads "database or disk is
// full"; the way out is the same.
TEST_F(StoppedArchive, AFullDiskEndsItWithACountAndKeepsWhatCameBefore) {
    struct Case {
        std::string label;
        std::vector<BuildEntry> entries;
        rlim_t limit;
        std::string error_start;
    };
    std::vector<BuildEntry> one_too_large;
    for (int i = 0; i < 40; ++i)
        one_too_large.push_back({.name = "a/" + std::to_string(i) + ".stl",
                                 .plain = sample_bytes(4000, static_cast<uint32_t>(i))});
    one_too_large.push_back({.name = "a/huge.stl", .plain = std::string(3 << 20, 'h')});
    for (int i = 0; i < 10; ++i)
        one_too_large.push_back({.name = "b/" + std::to_string(i) + ".stl", .plain = "after"});
    std::vector<BuildEntry> many_rows;
    for (int i = 0; i < 3000; ++i)
        many_rows.push_back({.name = "m/" + std::to_string(i) + ".stl", .plain = "solid"});
    const std::vector<Case> cases = {
        {"an entry's file outgrows the disk", one_too_large, 2 << 20,
         "File too large (os error 27) (40 entries of 51 imported before it stopped)"},
        {"the database outgrows the disk", many_rows, 512 << 10, "disk I/O error ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto before = count(vault, "SELECT COUNT(*) FROM models");
        // The log starts empty, so that the limit falls within this archive's rows.
        ASSERT_TRUE(
            Connection::open(vault.db().string())->execute("PRAGMA wal_checkpoint(TRUNCATE)"));
        const fs::path zip = tmp / "full.zip";
        write_file(zip, build_zip(c.entries));
        IpcChild child(c.limit, true);
        child.send(extract_request(zip));
        const ChildEnd end = child.end();
        ASSERT_TRUE(WIFEXITED(end.status)) << end.status;
        const auto reply = nlohmann::json::parse(end.output);
        ASSERT_TRUE(reply.contains("err")) << end.output;
        const std::string error = reply["err"];
        EXPECT_EQ(error.rfind(c.error_start, 0), 0u) << error;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(error, m, std::regex(R"(\((\d+) entr(y|ies) of (\d+) )")))
            << error;
        const auto imported = std::stoll(m[1]);
        EXPECT_GT(imported, 0);
        EXPECT_LT(imported, static_cast<long long>(c.entries.size()));
        // Each entry it counts kept its file and its row.
        EXPECT_EQ(count(vault, "SELECT COUNT(*) FROM models") - before, imported);
        expect_agreement_after_start_up(vault);
    }
}

// Back-to-back imports, meshes and pictures, into the vault and into a project, killed at
// random moments: a copy is either catalogued whole, with its thumbnail, or gone.
TEST(StoppedImports, KilledAtRandomMomentsLeaveNothingHalfDone) {
    TempVault v;
    TempDir src;
    auto project = create_project(v.session(), "Shelf");
    ASSERT_TRUE(project) << project.error();
    const std::string picture = png_bytes(src, 200);
    std::vector<std::string> requests;
    for (int i = 0; i < 200; ++i) {
        const bool is_picture = i % 4 == 0;
        const fs::path p = src / ("part-" + std::to_string(i) + (is_picture ? ".png" : ".stl"));
        write_file(p, is_picture ? picture : sample_bytes(20000, static_cast<uint32_t>(i)));
        requests.push_back(i % 2 ? request("import_model", {{"filePath", p.string()}})
                                 : request("import_file_to_project",
                                           {{"projectId", project->id}, {"filePath", p.string()}}));
    }
    auto run_all = [&] {
        auto child = std::make_unique<IpcChild>();
        for (const auto& r : requests)
            child->send(r);
        return child;
    };
    const TimedEnd whole = run_to_end(run_all);
    ASSERT_EQ(std::count(whole.end.output.begin(), whole.end.output.end(), '\n'), 200)
        << whole.end.output;
    expect_agreement_after_start_up(v);
    const int cut_short =
        kill_at_random_moments(run_all, whole, 11, 16, [&] { expect_agreement_after_start_up(v); });
    EXPECT_GE(cut_short, 8) << "most kills must land before the last answer";
}

// A crash at each step of a unit, made exact: a child process does the unit's first steps with
// the real code and ends without a word; start-up then finishes or removes what it left.
TEST(StartUp, FinishesCommittedPlacementsAndRemovesTheRest) {
    enum class Stop { before_commit, after_commit, after_placing, staged_file_lost };
    struct Case {
        const char* label;
        Stop stop;
        bool row_stays;
        bool file_placed;
    };
    const Case cases[] = {
        {"killed before its commit", Stop::before_commit, false, false},
        {"killed between its commit and placing", Stop::after_commit, true, true},
        {"killed after placing, before dropping the record", Stop::after_placing, true, true},
        {"a committed staged file lost", Stop::staged_file_lost, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempVault v;
        const std::string id = new_id();
        const fs::path files = v.vault() / "models" / id / "files";
        const fs::path dest = files / (id + ".stl");
        fs::create_directories(files);
        const int exit_code = run_in_child([&] {
            auto conn = Connection::open(v.db().string());
            auto staged = stage_file(v.session(), files, "stl");
            if (!conn || !staged || !write_all(staged->fd(), "solid crash\n")) ::_exit(1);
            SourceNames names{id + ".stl", id, "stl", true};
            Placements placements(v.session());
            const fs::path staged_path = staged->path();
            placements.add(std::move(*staged), dest, false, id);
            auto tx = Transaction::begin(*conn);
            if (!tx || !insert_model(*conn, new_model(names, id, dest, 12, now_timestamp())) ||
                !placements.record(*conn))
                ::_exit(1);
            if (c.stop == Stop::before_commit) ::_exit(0);
            if (!tx->commit()) ::_exit(1);
            if (c.stop == Stop::staged_file_lost) ::unlink(staged_path.c_str());
            if (c.stop == Stop::after_placing) ::rename(staged_path.c_str(), dest.c_str());
            ::_exit(0); // no destructor runs: the staged file and the record stay as they are
        });
        ASSERT_EQ(exit_code, 0);
        ASSERT_TRUE(initialize_vault(v.session()));
        EXPECT_EQ(count(v, "SELECT COUNT(*) FROM models WHERE id = '" + id + "'"), c.row_stays);
        EXPECT_EQ(fs::exists(dest), c.file_placed);
        if (c.file_placed) {
            EXPECT_EQ(read_file(dest), "solid crash\n");
        }
        // A file lost after its commit is what a user's removal leaves: the row stays, and
        // the page says the file is not found.
        const std::vector<std::string> expected =
            c.row_stays && !c.file_placed
                ? std::vector<std::string>{"row names a missing file: " + dest.string()}
                : std::vector<std::string>{};
        EXPECT_EQ(vault_disagreements(v.vault(), v.db()), expected);
        EXPECT_EQ(staged_files(v.vault()), 0u);
        EXPECT_EQ(count(v, "SELECT COUNT(*) FROM staged_placements"), 0);
    }
}

// A unit whose writer still lives is not the start-up's to finish.
TEST(StartUp, LeavesTheStagedFilesOfALiveWriterAlone) {
    TempVault v;
    const fs::path dest = v.vault() / "models" / "live.stl";
    auto staged = stage_file(v.session(), v.vault() / "models", "stl");
    ASSERT_TRUE(staged) << staged.error();
    auto conn = get_conn(v.session());
    Placements placements(v.session());
    placements.add(std::move(*staged), dest, false);
    ASSERT_TRUE(placements.record(*conn));
    ASSERT_TRUE(initialize_vault(v.session()));
    EXPECT_FALSE(fs::exists(dest));
    EXPECT_EQ(staged_files(v.vault()), 1u);
    EXPECT_EQ(placements.place_all(*conn).unplaced, std::set<std::string>{});
    EXPECT_TRUE(fs::exists(dest));
    ASSERT_TRUE(initialize_vault(v.session()));
    EXPECT_TRUE(fs::exists(dest));
    EXPECT_EQ(count(v, "SELECT COUNT(*) FROM staged_placements"), 0);
}

// A unit's record outlives its renames until the next unit's transaction drops it; a failed
// transaction drops nothing, and one left when the process ends without closing its session
// is start-up's.
TEST(StartUp, APlacedUnitsRecordGoesWithTheNextCommitOrAtStartUp) {
    TempVault v;
    TempDir src;
    const fs::path part = src / "part.stl";
    write_file(part, "solid part\n");
    auto import = [&] { return import_model(v.session(), part.string(), {}, {}, {}); };
    auto recorded_for = [&](const Model& m) {
        return count(v, "SELECT COUNT(*) FROM staged_placements WHERE model_id = '" + m.id + "'");
    };

    auto first = import();
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(recorded_for(*first), 1) << "kept until the next unit commits";

    {
        auto conn = Connection::open(v.db().string());
        ASSERT_TRUE(conn->execute("CREATE TRIGGER refuse BEFORE INSERT ON staged_placements "
                                  "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    EXPECT_FALSE(import());
    EXPECT_EQ(recorded_for(*first), 1) << "the failed transaction's drop rolled back";
    {
        auto conn = Connection::open(v.db().string());
        ASSERT_TRUE(conn->execute("DROP TRIGGER refuse"));
    }

    auto second = import();
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(recorded_for(*first), 0);
    EXPECT_EQ(recorded_for(*second), 1);

    ASSERT_TRUE(initialize_vault(v.session()));
    EXPECT_EQ(count(v, "SELECT COUNT(*) FROM staged_placements"), 0);
    EXPECT_EQ(count(v, "SELECT COUNT(*) FROM models"), 2);
    EXPECT_EQ(read_file(second->file_path), "solid part\n");
    EXPECT_EQ(vault_disagreements(v.vault(), v.db()), std::vector<std::string>{});
    EXPECT_EQ(staged_files(v.vault()), 0u);
}

// A unit this process placed is whole even if its file goes later (a user removed it): a
// preparation of the vault while the app runs must not read its record as a crash's.
TEST(StartUp, AFileRemovedAfterItsImportKeepsItsRowWhenTheVaultIsPreparedAgain) {
    TempVault v;
    TempDir src;
    const fs::path part = src / "part.stl";
    write_file(part, "solid part\n");
    auto model = import_model(v.session(), part.string(), {}, {}, {});
    ASSERT_TRUE(model) << model.error();
    fs::remove(model->file_path);

    ASSERT_TRUE(initialize_vault(v.session()));
    EXPECT_EQ(count(v, "SELECT COUNT(*) FROM models WHERE id = '" + model->id + "'"), 1);
    EXPECT_EQ(count(v, "SELECT COUNT(*) FROM staged_placements"), 0);
}

// After a run that did not end cleanly, the thumbnails it wrote are checked against their files:
// a power cut can keep a row whose picture never reached the disk. A model's row and file stay
// whatever became of the file: that may be the user's doing.
TEST(StartUp, AfterAnUncleanStopClearsLostThumbnailsAndKeepsEveryModel) {
    TempVault v;
    const fs::path files = v.vault() / "models";
    auto conn = get_conn(v.session());
    ASSERT_TRUE(conn->execute("INSERT INTO app_runs (id, started_at) VALUES ('crashed', ?1)",
                              {"2026-06-01T10:00:00+00:00"}));
    struct Case {
        const char* id;
        const char* created_at;
        std::optional<std::string> file; // on disk; none: missing
        std::uint64_t recorded;
        std::optional<std::string> thumbnail; // on disk; none: named but missing
        bool thumbnail_stays;
    };
    const Case cases[] = {
        {"whole", "2026-06-01T10:00:01+00:00", "12345", 5, "png", true},
        {"missing", "2026-06-01T10:00:02+00:00", std::nullopt, 5, "png", true},
        {"short", "2026-06-01T10:00:03+00:00", "", 5, "png", true},
        {"empty thumbnail", "2026-06-01T10:00:04+00:00", "12345", 5, "", false},
        {"missing thumbnail", "2026-06-01T10:00:05+00:00", "12345", 5, std::nullopt, false},
        {"older than the run", "2026-05-01T00:00:00+00:00", std::nullopt, 5, std::nullopt, true},
    };
    for (const auto& c : cases) {
        const fs::path file = files / (std::string(c.id) + ".stl");
        const fs::path thumbnail = files / (std::string(c.id) + ".png");
        if (c.file) write_file(file, *c.file);
        if (c.thumbnail) write_file(thumbnail, *c.thumbnail);
        Model m =
            new_model(SourceNames{"x.stl", "x", "stl", true}, c.id, file, c.recorded, c.created_at);
        m.thumbnail_path = thumbnail.string();
        ASSERT_TRUE(insert_model(*conn, m));
    }
    auto restarted = prepare_vault();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto m = get_model(*restarted, c.id);
        ASSERT_TRUE(m) << m.error();
        EXPECT_EQ(bool(m->thumbnail_path), c.thumbnail_stays);
        const fs::path file = files / (std::string(c.id) + ".stl");
        EXPECT_EQ(fs::exists(file), bool(c.file));
        if (c.file) {
            EXPECT_EQ(read_file(file), *c.file);
        }
        const fs::path thumbnail = files / (std::string(c.id) + ".png");
        EXPECT_EQ(fs::exists(thumbnail), c.thumbnail && !c.thumbnail->empty());
    }
    EXPECT_EQ(count(v, "SELECT COUNT(*) FROM app_runs WHERE id = 'crashed'"), 0);
}

// A run is recorded while it lasts; only one that ends cleanly takes its record away.
TEST(StartUp, OnlyACleanExitRemovesTheRunsRecord) {
    const std::pair<bool, std::int64_t> cases[] = {{true, 0}, {false, 1}};
    for (const auto& [clean, records] : cases) {
        SCOPED_TRACE(clean ? "clean exit" : "killed");
        TempVault v;
        ASSERT_TRUE(get_conn(v.session())->execute("DELETE FROM app_runs")); // this process's
        IpcChild child;
        child.send(request("get_stats", nlohmann::json::object()));
        ASSERT_NE(child.next_reply(), "") << "started, its run recorded";
        if (clean) {
            EXPECT_TRUE(WIFEXITED(child.end().status));
        } else {
            child.kill_after(microseconds(0));
        }
        EXPECT_EQ(count(v, "SELECT COUNT(*) FROM app_runs"), records);
    }
}

namespace {

// Ways to keep a file from being removed. Permission bits do not stop root, so the read-only
// folder is tried only for other users; the immutable flag needs root and a file system that
// has it; a folder in the file's place stops anyone.
struct Blocker {
    std::string label;
    std::function<bool(const fs::path&)> block; // false: not possible here
    std::function<void(const fs::path&)> unblock;
};

bool set_immutable(const fs::path& file, bool on) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}

std::vector<Blocker> blockers() {
    std::vector<Blocker> out;
    if (::geteuid() != 0)
        out.push_back(
            {"read-only folder",
             [](const fs::path& f) {
                 fs::permissions(f.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
                 return true;
             },
             [](const fs::path& f) { fs::permissions(f.parent_path(), fs::perms::owner_all); }});
    out.push_back({"immutable file", [](const fs::path& f) { return set_immutable(f, true); },
                   [](const fs::path& f) { set_immutable(f, false); }});
    out.push_back({"a folder in the file's place",
                   [](const fs::path& f) {
                       fs::remove(f);
                       write_file(f / "inside", "x");
                       return true;
                   },
                   [](const fs::path& f) { fs::remove_all(f); }});
    return out;
}

} // namespace

TEST(Delete, AFileThatCannotBeRemovedAnswersAnErrorAndKeepsTheRow) {
    for (const auto& blocker : blockers()) {
        SCOPED_TRACE(blocker.label);
        TempVault v;
        TempDir src;
        write_file(src / "a.stl", "solid a\n");
        auto project = create_project(v.session(), "P");
        ASSERT_TRUE(project);
        auto m = import_file_to_project(v.session(), project->id, (src / "a.stl").string(),
                                        std::nullopt, std::nullopt, std::nullopt);
        ASSERT_TRUE(m) << m.error();
        const fs::path file = m->file_path;
        if (!blocker.block(file)) {
            std::cout << "skipped: " << blocker.label << " is not possible here\n";
            continue;
        }
        const std::pair<const char*, Result<void>> answers[] = {
            {"delete_model", delete_model(v.session(), m->id)},
            {"delete_project", delete_project(v.session(), project->id)},
        };
        for (const auto& [what, answer] : answers) {
            SCOPED_TRACE(what);
            ASSERT_FALSE(answer);
            EXPECT_EQ(answer.error().rfind("Could not remove " + file.string() + ": ", 0), 0u)
                << answer.error();
            EXPECT_TRUE(get_model(v.session(), m->id)) << "kept for a retry";
            EXPECT_TRUE(get_project(v.session(), project->id));
        }
        blocker.unblock(file);
        ASSERT_TRUE(delete_project(v.session(), project->id));
        EXPECT_FALSE(get_model(v.session(), m->id));
        EXPECT_FALSE(fs::exists(file));
    }
}

// When the staging folder and a project's folder lie on different file systems, copies are
// staged beside their destination; a crash's leftovers there are still found at start-up.
TEST(Staging, OnAnotherFileSystemIsCleanedAtStartUp) {
    TempVault v;
    std::string other = "/dev/shm/dizor-test-XXXXXX";
    struct stat shm {
    }, vault{};
    if (::stat("/dev/shm", &shm) != 0 || ::stat(v.vault().c_str(), &vault) != 0 ||
        shm.st_dev == vault.st_dev || !::mkdtemp(other.data()))
        GTEST_SKIP() << "no second file system at /dev/shm";
    struct Remove {
        fs::path p;
        ~Remove() { fs::remove_all(p); }
    } remove_later{other};
    auto project = create_project(v.session(), "Elsewhere");
    ASSERT_TRUE(project);
    const fs::path folder = fs::path(other) / "project";
    ASSERT_TRUE(get_conn(v.session())
                    ->execute("UPDATE projects SET folder_path = ?1 WHERE id = ?2",
                              {folder.string(), project->id}));
    const fs::path big = v.path() / "big.stl";
    write_file(big, std::string(4 << 20, 's'));
    const auto end = run_ipc_with_file_limit(
        request("import_file_to_project", {{"projectId", project->id}, {"filePath", big.string()}}),
        1 << 20);
    ASSERT_TRUE(WIFSIGNALED(end.status) && WTERMSIG(end.status) == SIGXFSZ) << end.output;
    auto staged_in = [](const fs::path& dir) {
        std::size_t n = 0;
        for (const auto& e : fs::directory_iterator(dir))
            n += e.path().filename().string().find(".staged") != std::string::npos;
        return n;
    };
    EXPECT_EQ(staged_in(folder / "files"), 1u);
    ASSERT_TRUE(initialize_vault(v.session()));
    EXPECT_EQ(staged_in(folder / "files"), 0u);
    EXPECT_EQ(staged_files(v.vault()), 0u) << "the list of other folders goes once they are clean";

    // Whole copies land there as anywhere else.
    auto m = import_file_to_project(v.session(), project->id, big.string(), std::nullopt,
                                    std::nullopt, std::nullopt);
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(fs::path(m->file_path).parent_path(), folder / "files");
    EXPECT_EQ(fs::file_size(m->file_path), 4u << 20);
    EXPECT_EQ(staged_in(folder / "files"), 0u);

    // A clean-up while the app runs (the page prepares the vault again) empties the list; a
    // later crash there is still found. The child shares the session's memory of the list.
    ASSERT_TRUE(initialize_vault(v.session()));
    const int exit_code = run_in_child([&] {
        auto staged = stage_file(v.session(), folder / "files", "stl");
        ::_exit(staged ? 0 : 1); // no destructor runs: the staged file stays
    });
    ASSERT_EQ(exit_code, 0);
    EXPECT_EQ(staged_in(folder / "files"), 1u);
    ASSERT_TRUE(initialize_vault(v.session()));
    EXPECT_EQ(staged_in(folder / "files"), 0u);
}

// The staging folder is made once per session; one removed while the app runs is made again
// by the next copy rather than failing it.
TEST(Staging, AFolderRemovedWhileRunningIsMadeAgain) {
    TempVault v;
    TempDir src;
    write_file(src / "a.stl", "solid a\n");
    ASSERT_TRUE(import_model(v.session(), (src / "a.stl").string(), {}, {}, {}));
    fs::remove_all(v.vault() / "db" / "staging");
    auto again = import_model(v.session(), (src / "a.stl").string(), {}, {}, {});
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(read_file(again->file_path), "solid a\n");
    EXPECT_TRUE(fs::is_directory(v.vault() / "db" / "staging"));
    EXPECT_EQ(staged_files(v.vault()), 0u);
}
