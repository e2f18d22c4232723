// Importing files into the vault: names from the source path, the stored copy and its row,
// and the order in which failures are met.
#include "commands/import.hpp"
#include "commands/models.hpp"
#include "commands/projects.hpp"
#include "commands/schema.hpp"
#include "file_bytes.hpp"
#include "imaging/png_codec.hpp"
#include "temp_vault.hpp"
#include "vault_files.hpp"

#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace dizor;
using dizor::testing::ChildEnd;
using dizor::testing::files_without_a_row;
using dizor::testing::IpcChild;
using dizor::testing::read_file;
using dizor::testing::run_ipc_with_file_limit;
using dizor::testing::staged_files;
using dizor::testing::TempHome;
using dizor::testing::TempVault;
using dizor::testing::write_file;
namespace fs = std::filesystem;

namespace {

// Counts the direct children of a folder, files and subfolders alike, without descending. A folder
// that does not exist counts as 0, so a check for zero entries holds both when the folder is empty
// and when it was not made at all; tests that care about the difference check the folder itself as
// well.
std::size_t entries_in(const fs::path& dir) {
    std::error_code ec;
    if (!fs::exists(dir, ec)) return 0;
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// GoogleTest builds a fresh fixture for each test, so every one starts with its own vault and an
// empty source folder. The order of the members matters: s and src are initialised from v, so v
// has to be declared before them.
class Import : public ::testing::Test {
  protected:
    TempVault v;
    VaultSession& s = v.session();
    fs::path src = v.path() / "source";

    void SetUp() override { fs::create_directories(src); }

    fs::path source(const std::string& name, const std::string& bytes = "solid x\n") {
        const fs::path p = src / name;
        write_file(p, bytes);
        return p;
    }

    // Moves the connection out of the result without looking for an error, so it is meant for the
    // fixture's own session, whose database can be opened. Tests of a failing open call get_conn
    // on a session of their own.
    Connection conn() { return std::move(*get_conn(s)); }

    // Reads the first column of the first row as an integer. It is meant for COUNT(*) queries,
    // which give exactly one row even on an empty table. The connection is held in a local so that
    // it outlives the statement prepared on it.
    std::int64_t count(const std::string& sql) {
        auto c = conn();
        auto st = c.prepare(sql);
        EXPECT_TRUE(st && *st->step());
        return *st->integer(0);
    }
};

} // namespace

TEST(SourceNames, FromPathTable) {
    // Both slashes separate folders, even mixed in one path, and a trailing "/" or "/." is dropped
    // before the name is taken. The name splits at its last dot unless that dot comes first:
    // ".hidden" has no extension, while "..a" gives the stem "." and the extension "a". Extensions
    // are lower-cased beyond ASCII too, with the final sigma in "σας", and a byte that is not
    // valid UTF-8 becomes U+FFFD, the bytes ef bf bd.
    struct Case {
        const char* path;
        const char* file_name;
        const char* stem;
        const char* extension;
    } cases[] = {
        {"/home/me/Model.STL", "Model.STL", "Model", "stl"},
        {"C:\\Users\\me\\part.v2.final.obj", "part.v2.final.obj", "part.v2.final", "obj"},
        {"/a/mixed\\sep/x.Svg", "x.Svg", "x", "svg"},
        {"/a/README", "README", "README", ""},
        {"/a/.hidden", ".hidden", ".hidden", ""},
        {"/a/..a", "..a", ".", "a"},
        {"/a/name.", "name.", "name", ""},
        {"/a/dir/", "dir", "dir", ""},
        {"/a/foo.txt/.", "foo.txt", "foo", "txt"},
        {"relative.GLTF", "relative.GLTF", "relative", "gltf"},
        {"/a/..", "", "", ""},
        {"/", "", "", ""},
        {".", "", "", ""},
        {"", "", "", ""},
        {"/a/Modèle.ÉPS", "Modèle.ÉPS", "Modèle", "éps"},
        {"/a/x.ΣΑΣ", "x.ΣΑΣ", "x", "σας"},
        {"/a/bad\xff.P\xc3", "bad\xef\xbf\xbd.P\xef\xbf\xbd", "bad\xef\xbf\xbd", "p\xef\xbf\xbd"},
    };
    for (const auto& c : cases) {
        const SourceNames n = source_names(c.path);
        EXPECT_EQ(n.file_name, c.file_name) << c.path;
        EXPECT_EQ(n.stem, c.stem) << c.path;
        EXPECT_EQ(n.extension, c.extension) << c.path;
        // The model name used when none is given has to equal the stem, for paths without a usable
        // name as well, where both are empty.
        EXPECT_EQ(default_model_name(c.path), c.stem) << c.path;
    }
    // Both names have an empty extension text, so that text alone cannot tell a name ending in a
    // dot from one without an extension; the flag does.
    EXPECT_TRUE(source_names("/a/name.").has_extension);
    EXPECT_FALSE(source_names("/a/.hidden").has_extension);
}

TEST(SourceNames, MetadataText) {
    EXPECT_EQ(model_metadata_text(0), "{\"file_size\":0}");
    // The largest unsigned 64-bit value has to come out digit for digit. Going through a signed
    // integer would make it negative, and through a double would round it.
    EXPECT_EQ(model_metadata_text(18446744073709551615ULL), "{\"file_size\":18446744073709551615}");
}

TEST_F(Import, StoresCopyAndRowPerSourceName) {
    // The category follows from the whole extension after lower-casing. "stlx" and "st" are there
    // to catch a match on a prefix: both resemble "stl", yet both must end up in OTHER, as do
    // names with no extension.
    struct Case {
        const char* file_name;
        const char* name;
        const char* extension;
        const char* category;
    } cases[] = {
        {"Bracket.STL", "Bracket", "stl", "THREE_D"},
        {"gear.v2.final.obj", "gear.v2.final", "obj", "THREE_D"},
        {"scene.GLB", "scene", "glb", "THREE_D"},
        {"box.3mf", "box", "3mf", "THREE_D"},
        {"sign.DXF", "sign", "dxf", "LASER_VECTOR"},
        {"cut.lbrn2", "cut", "lbrn2", "LASER_VECTOR"},
        {"photo.JPEG", "photo", "jpeg", "LASER_RASTER"},
        {"logo.webp", "logo", "webp", "LASER_RASTER"},
        {"model.stlx", "model", "stlx", "OTHER"},
        {"notes.st", "notes", "st", "OTHER"},
        {"Makefile", "Makefile", "", "OTHER"},
        {".profile", ".profile", "", "OTHER"},
        {"trailing.", "trailing", "", "OTHER"},
    };
    for (const auto& c : cases) {
        const std::string bytes = std::string("content of ") + c.file_name;
        const fs::path p = source(c.file_name, bytes);
        auto m = import_model(s, p.string(), std::nullopt, std::nullopt, std::nullopt);
        ASSERT_TRUE(m) << c.file_name << ": " << m.error();
        EXPECT_EQ(m->name, c.name) << c.file_name;
        EXPECT_EQ(m->extension, c.extension) << c.file_name;
        EXPECT_EQ(m->category, c.category) << c.file_name;
        EXPECT_EQ(m->original_filename, c.file_name);
        const fs::path folder = v.vault() / "models" / m->id;
        // The copy is named after the model's id and not after the source, so names in the vault
        // do not depend on what the user called the file. The dot is there even when the extension
        // is empty: "Makefile" is stored under its id followed by a bare ".".
        EXPECT_EQ(m->file_path, (folder / "files" / (m->id + "." + c.extension)).string());
        EXPECT_EQ(read_file(m->file_path), bytes) << c.file_name;
        EXPECT_EQ(m->metadata, "{\"file_size\":" + std::to_string(bytes.size()) + "}");
        EXPECT_EQ(read_file(p), bytes) << "the source is left as it was";
    }
}

TEST_F(Import, ModelFolderRowAndAnswer) {
    const fs::path p = source("Part.STL", "solid part\n");
    // Sets a mode that differs from the usual 0644 for new files, so that the permission check
    // further down shows the mode was taken over from the source.
    chmod(p.c_str(), 0640);
    auto m = import_model(s, p.string(), std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->id.size(), 36u);
    const fs::path folder = v.vault() / "models" / m->id;
    for (const char* sub : {"files", "images", "documentation"})
        EXPECT_TRUE(fs::is_directory(folder / sub)) << sub;
    // Exactly the three subfolders: a leftover temporary or a copy placed beside them would raise
    // the count.
    EXPECT_EQ(entries_in(folder), 3u);
    EXPECT_EQ(entries_in(folder / "documentation"), 0u);
    EXPECT_EQ(fs::status(m->file_path).permissions(), fs::perms(0640));
    EXPECT_FALSE(m->description);
    EXPECT_EQ(m->maker_category, "other");
    EXPECT_FALSE(m->thumbnail_path);
    EXPECT_FALSE(m->project_id);
    EXPECT_EQ(m->created_at, m->updated_at);

    // The answer holds exactly what the row holds.
    auto stored = get_model(s, m->id);
    ASSERT_TRUE(stored);
    // Comparing the serialized texts covers all serialized fields in one go, so a value that was
    // filled in for the answer but stored differently in the row shows up here.
    std::string a, b;
    serialize_model(*m, a);
    serialize_model(*stored, b);
    EXPECT_EQ(a, b);
}

TEST_F(Import, GivenTextsAreStoredAsGivenEmptyIncluded) {
    const fs::path p = source("Widget.stl");
    // An empty text is a given value and not a missing one. With std::nullopt the name would fall
    // back to "Widget" and the maker category to "other"; with "" all three fields stay empty.
    auto empty = import_model(s, p.string(), "", "", "");
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(empty->name, "");
    EXPECT_EQ(empty->description, "");
    EXPECT_EQ(empty->maker_category, "");
    auto given = import_model(s, p.string(), "My widget", "A note", "laser");
    ASSERT_TRUE(given);
    auto stored = get_model(s, given->id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name, "My widget");
    EXPECT_EQ(stored->description, "A note");
    EXPECT_EQ(stored->maker_category, "laser");
    // Reads the row back, because an empty description could still turn into NULL on its way
    // through the database. An empty optional does not compare equal to "", so that would fail
    // here.
    EXPECT_EQ(get_model(s, empty->id)->description, "");
}

TEST_F(Import, SameFileTwiceMakesTwoModels) {
    const fs::path p = source("twice.obj", "o twice\n");
    // Neither the path nor the content is used to find an earlier import: the second call gets its
    // own id, its own copy and its own row.
    auto a = import_model(s, p.string(), std::nullopt, std::nullopt, std::nullopt);
    auto b = import_model(s, p.string(), std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->id, b->id);
    EXPECT_NE(a->file_path, b->file_path);
    EXPECT_EQ(read_file(a->file_path), read_file(b->file_path));
    EXPECT_EQ(count("SELECT COUNT(*) FROM models"), 2);
}

TEST_F(Import, EmptyAndLargeFilesAreCopiedWhole) {
    auto empty =
        import_model(s, source("empty.stl", "").string(), std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->metadata, "{\"file_size\":0}");
    EXPECT_EQ(fs::file_size(empty->file_path), 0u);

    // 5 MiB plus 17 bytes is 5242897, which is no multiple of a usual buffer size, so a copy loop
    // that loses its last, partly filled block is caught.
    std::string big(5 * 1024 * 1024 + 17, '\0');
    // Fills the file with bytes that change with their position. A block that was repeated or
    // shifted can then show in the comparison, which a file of zeros would hide.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>((i * 2654435761u) >> 13);
    auto large =
        import_model(s, source("big.stl", big).string(), std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(large);
    EXPECT_EQ(large->metadata, "{\"file_size\":" + std::to_string(big.size()) + "}");
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data, as
    // EXPECT_EQ would try to.
    EXPECT_TRUE(read_file(large->file_path) == big);
}

// A missing source is not found; anything but a regular file is named for what it is, and a
// FIFO without a writer does not hold the command.
TEST_F(Import, SourceThatIsNotARegularFileSaysWhatItIsAndNothingIsMade) {
    const fs::path fifo = src / "pipe.stl";
    // Nothing opens the other end of this pipe. An ordinary blocking open for reading would wait
    // for a writer, and the test would hang instead of failing.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(src / "folder.stl");
    fs::create_symlink(src / "missing.stl", src / "dangling.stl");
    fs::create_symlink(src / "folder.stl", src / "link-to-folder.stl");
    // Each pair is a source path and the start of its error, which ends with the path exactly as
    // given. Links are judged by their target, so a dangling one is not found and one to a folder
    // is a folder. The explicit length 18 keeps the zero byte inside the string: 13 characters of
    // "/etc/hostname", the zero byte and 4 of ".stl". A path cut at that byte would name a
    // different file from the one asked for.
    const std::pair<std::string, std::string> cases[] = {
        {(src / "missing.stl").string(), "File not found: "},
        {(src / "dangling.stl").string(), "File not found: "},
        {"", "File not found: "},
        {std::string("/etc/hostname\0.stl", 18), "File not found: "},
        {fifo.string(), "Not a file but a named pipe (FIFO): "},
        {(src / "folder.stl").string(), "Not a file but a folder: "},
        {(src / "link-to-folder.stl").string(), "Not a file but a folder: "},
        {"/dev/zero", "Not a file but a device: "},
        {"/dev/null", "Not a file but a device: "},
    };
    // The project has to exist before the loop, so that the project imports get past looking it up
    // and fail on the source path.
    auto created = create_project(s, "P");
    ASSERT_TRUE(created);
    const fs::path project = *created->folder_path;
    const std::string project_id = created->id;
    for (const auto& [p, text] : cases) {
        auto m = import_model(s, p, std::nullopt, std::nullopt, std::nullopt);
        ASSERT_FALSE(m);
        EXPECT_EQ(m.error(), text + p);
        auto pm =
            import_file_to_project(s, project_id, p, std::nullopt, std::nullopt, std::nullopt);
        ASSERT_FALSE(pm);
        EXPECT_EQ(pm.error(), text + p);
    }
    // Zero entries means that not even a model folder was made, so the source has to be checked
    // before any folder is created. A copy failure, by contrast, leaves the folders behind.
    EXPECT_EQ(entries_in(v.vault() / "models"), 0u);
    EXPECT_EQ(entries_in(project / "files"), 0u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM models"), 0);
}

TEST_F(Import, LinkedSourceIsFollowed) {
    const fs::path target = source("real.STL", "solid real\n");
    fs::create_symlink(target, src / "link.obj");
    auto m = import_model(s, (src / "link.obj").string(), std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(m) << m.error();
    // The name and extension come from the link's own path, though its target is called
    // "real.STL"; the content comes from the target. The stored file has to be a regular file,
    // since a copied link would still depend on the source.
    EXPECT_EQ(m->extension, "obj");
    EXPECT_EQ(m->original_filename, "link.obj");
    EXPECT_EQ(read_file(m->file_path), "solid real\n");
    EXPECT_FALSE(fs::is_symlink(m->file_path));
}

TEST_F(Import, FolderFailureAnswersTheSystemText) {
    // "models" is a file: the model folder cannot be made.
    fs::remove_all(v.vault() / "models");
    write_file(v.vault() / "models", "in the way");
    auto m = import_model(s, source("a.stl").string(), std::nullopt, std::nullopt, std::nullopt);
    ASSERT_FALSE(m);
    // The system's text stands alone here, whereas a failed copy puts "Copy failed: " in front of
    // it. The two steps can be told apart by their messages.
    EXPECT_EQ(m.error(), "File exists (os error 17)");
    EXPECT_EQ(count("SELECT COUNT(*) FROM models"), 0);
}

TEST_F(Import, CopyFailureKeepsFoldersAndWritesNoRow) {
    // The copy runs into the file size limit; the signal is ignored so the write fails instead.
    const fs::path p = source("big.stl", std::string(256 * 1024, 'x'));
    // By default SIGXFSZ ends the process, which would take the whole test program down. When it
    // is ignored, the write that passes the limit fails with EFBIG, error 27, and the import can
    // report it.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    // Just the soft limit is lowered, to 64 KiB against a source of 256 KiB. The hard limit stays
    // as it was, so the old value can be put back without special rights.
    rlimit small = old_limit;
    small.rlim_cur = 64 * 1024;
    setrlimit(RLIMIT_FSIZE, &small);
    auto m = import_model(s, p.string(), std::nullopt, std::nullopt, std::nullopt);
    // The limit and the handler belong to the whole process, so both are restored before the first
    // assertion. A failing ASSERT returns from the test at once and would otherwise leave them in
    // force for the tests that follow.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error(), "Copy failed: File too large (os error 27)");
    ASSERT_EQ(entries_in(v.vault() / "models"), 1u);
    // The failed import returns no model and so no id; the folder is found as the single entry
    // whose count was just asserted.
    const fs::path folder = fs::directory_iterator(v.vault() / "models")->path();
    EXPECT_TRUE(fs::is_directory(folder / "images"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM models"), 0);
    // Not even the bytes that were written stay, in place or staged.
    EXPECT_EQ(entries_in(folder / "files"), 0u);
    EXPECT_EQ(staged_files(v.vault()), 0u);
}

TEST_F(Import, DatabaseFailuresComeAfterTheCopyAndLeaveNoFileWithoutARow) {
    // No database to open: the model's folders stay, the copy does not.
    VaultSession no_db("/nonexistent-folder/db/vault.db", v.vault().string());
    // The expected text is taken from get_conn itself, so the test demands that the error is
    // passed on unchanged without fixing its wording.
    const std::string expected = get_conn(no_db).error();
    auto m =
        import_model(no_db, source("a.stl").string(), std::nullopt, std::nullopt, std::nullopt);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error(), expected);
    // The one folder left behind shows the order: the model's folders are made before the
    // connection is asked for.
    EXPECT_EQ(entries_in(v.vault() / "models"), 1u);

    // The insert fails: its error text, and neither the copy nor its thumbnail stays.
    ASSERT_TRUE(conn().execute("CREATE TRIGGER no_models BEFORE INSERT ON models BEGIN "
                               "SELECT RAISE(ABORT, 'models are frozen'); END"));
    // A real image, so that this round has a thumbnail to clean up besides the copy; b.stl covers
    // the case with a copy alone.
    auto image = imaging::allocate_image(8, 8, 3, 8);
    ASSERT_TRUE(image);
    ASSERT_TRUE(imaging::write_png(*image, src / "c.png"));
    source("b.stl");
    for (const char* name : {"b.stl", "c.png"}) {
        auto r = import_model(s, (src / name).string(), std::nullopt, std::nullopt, std::nullopt);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "models are frozen");
    }
    // One folder from the import without a database, and one each from b.stl and c.png.
    EXPECT_EQ(entries_in(v.vault() / "models"), 3u);
    EXPECT_EQ(files_without_a_row(v.vault(), v.db()), std::vector<fs::path>{});
    for (const auto& folder : fs::directory_iterator(v.vault() / "models")) {
        EXPECT_EQ(entries_in(folder.path() / "files"), 0u);
        EXPECT_EQ(entries_in(folder.path() / "images"), 0u);
    }
    EXPECT_EQ(staged_files(v.vault()), 0u);
}

TEST_F(Import, IntoProjectUsesTheProjectFolderAndLinksTheModel) {
    auto project = create_project(s, "Shelf");
    ASSERT_TRUE(project);
    const fs::path folder = *project->folder_path;
    auto m = import_file_to_project(s, project->id, source("Leg.STL", "solid leg\n").string(),
                                    std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->project_id, project->id);
    // All models of a project share its "files" folder, and the id in the name is what keeps two
    // files called "Leg.STL" apart.
    EXPECT_EQ(m->file_path, (folder / "files" / (m->id + ".stl")).string());
    EXPECT_EQ(read_file(m->file_path), "solid leg\n");
    EXPECT_EQ(entries_in(v.vault() / "models"), 0u) << "no model folder for a project import";

    auto c = conn();
    auto st = c.prepare("SELECT id, project_id FROM project_models WHERE model_id = ?1");
    ASSERT_TRUE(st && st->bind_all({m->id}) && *st->step());
    // The link row has an id of its own; reusing the model's id for it would be a mistake that the
    // other checks here do not notice.
    EXPECT_NE(*st->text(0), m->id);
    EXPECT_EQ(st->text(0)->size(), 36u);
    EXPECT_EQ(*st->text(1), project->id);
    auto listed = get_project_models(s, project->id);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].id, m->id);
}

TEST_F(Import, IntoProjectRemakesAMissingProjectFolder) {
    auto project = create_project(s, "Gone");
    ASSERT_TRUE(project);
    fs::remove_all(*project->folder_path);
    auto m = import_file_to_project(s, project->id, source("a.svg").string(), std::nullopt,
                                    std::nullopt, std::nullopt);
    ASSERT_TRUE(m) << m.error();
    EXPECT_TRUE(fs::exists(m->file_path));
    // The "images" folder is checked although the copy goes into "files": the import remakes the
    // project's subfolders and not just the one it writes to first.
    EXPECT_TRUE(fs::is_directory(fs::path(*project->folder_path) / "images"));
}

TEST_F(Import, IntoProjectFailureOrder) {
    const fs::path p = source("a.stl");
    // The connection is opened before the project is looked at.
    VaultSession no_db("/nonexistent-folder/db/vault.db", v.vault().string());
    // Two things are wrong at once here, the database and the project id. The connection's error
    // has to win, which makes the order of the steps visible.
    auto r =
        import_file_to_project(no_db, "nope", p.string(), std::nullopt, std::nullopt, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), get_conn(no_db).error());

    r = import_file_to_project(s, "nope", p.string(), std::nullopt, std::nullopt, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Query returned no rows");
    // An unknown project must be turned down before any folder is made for it.
    EXPECT_EQ(entries_in(v.vault() / "projects"), 0u);

    // The project's "files" is a file.
    auto project = create_project(s, "P");
    ASSERT_TRUE(project);
    const fs::path files = fs::path(*project->folder_path) / "files";
    fs::remove_all(files);
    write_file(files, "in the way");
    r = import_file_to_project(s, project->id, p.string(), std::nullopt, std::nullopt,
                               std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "File exists (os error 17)");
    // Clears the obstacle so that the next import gets past the folder step. With the file still
    // there it would fail with "File exists" again and would not reach the link.
    fs::remove(files);

    // The link fails: the row and its link are one unit, so neither stays, nor the copy.
    ASSERT_TRUE(conn().execute("CREATE TRIGGER no_links BEFORE INSERT ON project_models BEGIN "
                               "SELECT RAISE(ABORT, 'links are frozen'); END"));
    r = import_file_to_project(s, project->id, p.string(), std::nullopt, std::nullopt,
                               std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "links are frozen");
    // The trigger blocks the link, not the model row, so a model row inserted outside a shared
    // transaction would remain and be counted here.
    EXPECT_EQ(count("SELECT COUNT(*) FROM models"), 0);
    EXPECT_EQ(entries_in(files), 0u);
    EXPECT_EQ(staged_files(v.vault()), 0u);
}

TEST_F(Import, ImagesGetAThumbnailInTheirImagesFolder) {
    auto image = imaging::allocate_image(600, 300, 3, 8);
    ASSERT_TRUE(image);
    ASSERT_TRUE(imaging::write_png(*image, src / "Photo.PNG"));
    // The thumbnail's size, from its PNG header.
    auto size_of = [](const std::string& path) {
        const std::string bytes = read_file(path);
        // Reads a 32-bit big-endian number, the byte order of PNG. Each byte goes through unsigned
        // char first, because char may be signed and a byte of 0x80 or more would then spread its
        // sign over the higher bits.
        auto be32 = [&](std::size_t at) {
            return (std::uint32_t{static_cast<unsigned char>(bytes[at])} << 24) |
                   (std::uint32_t{static_cast<unsigned char>(bytes[at + 1])} << 16) |
                   (std::uint32_t{static_cast<unsigned char>(bytes[at + 2])} << 8) |
                   std::uint32_t{static_cast<unsigned char>(bytes[at + 3])};
        };
        // A PNG starts with 8 signature bytes, then the 4-byte length and 4-byte type of its first
        // chunk, so the width is at 16 and the height at 20. Reading both takes 24 bytes; a
        // shorter file gives 0 by 0 and fails the comparison instead of being read past its end.
        return bytes.size() < 24 ? std::pair{0u, 0u} : std::pair{be32(16), be32(20)};
    };

    auto m =
        import_model(s, (src / "Photo.PNG").string(), std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(m) << m.error();
    const fs::path images = v.vault() / "models" / m->id / "images";
    EXPECT_EQ(m->thumbnail_path, (images / (m->id + ".png")).string());
    // The longer side shrinks to 256 and the ratio is kept: 600 by 300 becomes 256 by 300 * 256 /
    // 600 = 128.
    EXPECT_EQ(size_of(*m->thumbnail_path), std::pair(256u, 128u));
    EXPECT_EQ(get_model(s, m->id)->thumbnail_path, m->thumbnail_path);

    auto project = create_project(s, "P");
    ASSERT_TRUE(project);
    auto pm = import_file_to_project(s, project->id, (src / "Photo.PNG").string(), std::nullopt,
                                     std::nullopt, std::nullopt);
    ASSERT_TRUE(pm) << pm.error();
    EXPECT_EQ(pm->thumbnail_path,
              (fs::path(*project->folder_path) / "images" / (pm->id + ".png")).string());
    EXPECT_TRUE(fs::exists(*pm->thumbnail_path));

    // A damaged image and a file that is no image are imported without one.
    for (const char* name : {"broken.png", "notes.txt", "README"}) {
        // All three files hold the same text, so "broken.png" is an image by its extension alone.
        // Failing to make a thumbnail must not fail the import; the path just stays unset and the
        // "images" folder empty.
        auto none = import_model(s, source(name, "not an image").string(), std::nullopt,
                                 std::nullopt, std::nullopt);
        ASSERT_TRUE(none) << name << ": " << none.error();
        EXPECT_FALSE(none->thumbnail_path) << name;
        EXPECT_TRUE(fs::is_empty(v.vault() / "models" / none->id / "images")) << name;
    }
}

// dizor-ipc killed (SIGKILL) while imports are still arriving: every import it acknowledged
// is in the database with its file, and the database is intact.
TEST(Durability, AKilledProcessLosesNoAcknowledgedImport) {
    TempVault v;
    const fs::path src = v.path() / "source";
    fs::create_directories(src);
    // Writes the source file before the request is returned, so it exists by the time the child
    // reads the command. The number in the content ties each stored copy to its own request.
    auto request = [&](int i) {
        const fs::path p = src / ("part-" + std::to_string(i) + ".stl");
        write_file(p, "solid part " + std::to_string(i) + "\n");
        return nlohmann::json{{"cmd", "import_model"}, {"args", {{"filePath", p.string()}}}}.dump();
    };

    IpcChild child;
    std::vector<std::pair<std::string, std::string>> acknowledged; // id, file path
    for (int i = 0; i < 30; ++i) {
        // Sends one request and waits for its reply before the next, so each entry in the list was
        // confirmed by the child before the kill. An empty line would mean that no reply came.
        child.send(request(i));
        const std::string line = child.next_reply();
        ASSERT_NE(line, "");
        const auto reply = nlohmann::json::parse(line);
        ASSERT_TRUE(reply.contains("ok")) << line;
        acknowledged.emplace_back(reply["ok"]["id"], reply["ok"]["file_path"]);
    }
    // More work in flight when the process dies.
    for (int i = 30; i < 60; ++i)
        child.send(request(i));
    // Checks that the child really died from a signal. Had it ended by itself, the test would say
    // nothing about a crash. The last 30 requests have no replies read, so nothing is claimed
    // about their outcome.
    EXPECT_TRUE(WIFSIGNALED(child.kill_after(std::chrono::microseconds(0)).status));

    // Opened after the child is dead, so the checks below see what SQLite recovers from the files
    // on disk.
    auto conn = Connection::open(v.db().string());
    ASSERT_TRUE(conn) << conn.error();
    EXPECT_EQ(*conn->query_text("PRAGMA integrity_check", {}), "ok");
    for (std::size_t i = 0; i < acknowledged.size(); ++i) {
        const auto& [id, path] = acknowledged[i];
        auto stored = conn->query_text("SELECT file_path FROM models WHERE id = ?1", {id});
        ASSERT_TRUE(stored) << id << ": " << stored.error();
        EXPECT_EQ(*stored, path);
        // The list is in sending order, so index i is also the number written into the source:
        // entry 7 must hold "solid part 7".
        EXPECT_EQ(read_file(path), "solid part " + std::to_string(i) + "\n");
    }
}

// Connections outlive each command, yet the last close, when the session closes at exit, still
// checkpoints: no log file is left next to the database.
TEST(Durability, ACleanExitLeavesNoLogBehind) {
    TempHome v; // dizor-ipc prepares the vault: no connection of this process keeps a log open
    const std::string db = (vault_root() / "db" / "vault.db").string();
    write_file(v.path() / "a.stl", "solid a\n");
    IpcChild child;
    for (int i = 0; i < 3; ++i)
        child.send(nlohmann::json{{"cmd", "import_model"},
                                  {"args", {{"filePath", (v.path() / "a.stl").string()}}}}
                       .dump());
    const ChildEnd end = child.end();
    ASSERT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0) << end.status;
    // One line per reply, so three newlines mean that all three requests were answered before the
    // child exited.
    EXPECT_EQ(std::count(end.output.begin(), end.output.end(), '\n'), 3) << end.output;
    // SQLite removes the -wal file when the last connection closes cleanly. This has to be checked
    // before the test opens a connection of its own, which could create the file again.
    EXPECT_FALSE(fs::exists(db + "-wal"));
    auto conn = Connection::open(db);
    ASSERT_TRUE(conn);
    // query_text reads a text column; appending '' turns the integer count into text.
    EXPECT_EQ(*conn->query_text("SELECT COUNT(*) || '' FROM models", {}), "3");
}

// A copy killed in the middle of its write (the file size limit ends the process there) leaves
// no file that no row names, only its staged temporary, which the next start-up removes.
TEST(Durability, ACopyKilledMidwayLeavesOnlyATemporaryThatStartUpRemoves) {
    TempVault v;
    const fs::path big = v.path() / "big.stl";
    // 4 MiB against the limit of 1 MiB set below, so the copy is cut off well before its end.
    write_file(big, std::string(4 << 20, 's'));
    auto project = create_project(v.session(), "Shelf");
    ASSERT_TRUE(project) << project.error();
    const std::pair<const char*, nlohmann::json> requests[] = {
        {"import_model", {{"filePath", big.string()}}},
        {"import_file_to_project", {{"projectId", project->id}, {"filePath", big.string()}}},
    };
    for (const auto& [cmd, args] : requests) {
        SCOPED_TRACE(cmd);
        // Here SIGXFSZ is meant to keep its default action and end the child, the opposite of the
        // copy failure test, where the signal is ignored and the import gets to clean up after
        // itself.
        const auto end =
            run_ipc_with_file_limit(nlohmann::json{{"cmd", cmd}, {"args", args}}.dump(), 1 << 20);
        ASSERT_TRUE(WIFSIGNALED(end.status) && WTERMSIG(end.status) == SIGXFSZ)
            << "status " << end.status << ": " << end.output;
        EXPECT_EQ(files_without_a_row(v.vault(), v.db()), std::vector<fs::path>{});
        // Looked at before the vault is initialised again, since that call removes the temporary.
        // Each round ends with none staged, so the count of 1 holds for the second command too.
        EXPECT_EQ(staged_files(v.vault()), 1u);
        ASSERT_TRUE(initialize_vault(v.session()));
        EXPECT_EQ(staged_files(v.vault()), 0u);
    }
}

// Start-up removes only what a dead writer left: a file this process is still writing stays.
TEST(Staging, StartUpKeepsAFileStillBeingWritten) {
    TempVault v;
    // The StagedFile stays alive in this variable through the start-up below, which marks it as
    // still in use. The file written next has no such owner and stands for what a crashed process
    // left.
    auto writing = StagedFile::create(staging_folder(v.vault()));
    ASSERT_TRUE(writing) << writing.error();
    write_file(staging_folder(v.vault()) / "0c1d2e3f.staged.stl", "left by a crash");
    ASSERT_TRUE(initialize_vault(v.session()));
    EXPECT_TRUE(fs::exists(writing->path()));
    // Of the two staged files one remains; together with the check above, that means the ownerless
    // one was removed.
    EXPECT_EQ(staged_files(v.vault()), 1u);
    // Placed, it is the file at its destination and no longer staged.
    ASSERT_TRUE(writing->place(v.vault() / "models" / "placed.stl", false));
    EXPECT_TRUE(fs::exists(v.vault() / "models" / "placed.stl"));
    EXPECT_EQ(staged_files(v.vault()), 0u);
}
