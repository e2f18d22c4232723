// extract_zip_to_project: what lands on disk, what is catalogued, what a failure leaves, and
// the command as the page reaches it through dizor-ipc.
#include "base/free_name.hpp"
#include "base/utf8.hpp"
#include "commands/covers.hpp"
#include "commands/models.hpp"
#include "commands/projects.hpp"
#include "commands/zip_import.hpp"
#include "temp_vault.hpp"
#include "vault_files.hpp"
#include "zip_test_util.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <future>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace dizor;
using namespace dizor::testing;
namespace fs = std::filesystem;

namespace {

// A 4x4 red PNG, so that the thumbnail step has something real to decode.
std::string tiny_png() {
    // Builds one PNG chunk: length, type, body, checksum. Both numbers go out most significant
    // byte first, as PNG requires, by shifting 24, 16, 8 and 0 bits and keeping the low byte, so a
    // length of 13 becomes 00 00 00 0D.
    auto chunk = [](const std::string& type, const std::string& body) {
        std::string c;
        uint32_t len = static_cast<uint32_t>(body.size());
        for (int s = 24; s >= 0; s -= 8)
            c += static_cast<char>(len >> s);
        std::string tb = type + body;
        // The checksum covers the type and the body but not the length before them. A decoder may
        // refuse a chunk whose checksum includes anything else.
        uint32_t crc = crc_of(tb);
        c += tb;
        for (int s = 24; s >= 0; s -= 8)
            c += static_cast<char>(crc >> s);
        return c;
    };
    // Each row is a filter byte of 0 followed by four RGB pixels, 13 bytes in all and 52 for the
    // picture. The explicit lengths are needed because a string built from a plain literal would
    // end at the first zero byte.
    std::string raw;
    for (int y = 0; y < 4; ++y)
        raw += std::string("\0", 1) + std::string("\xFF\x00\x00", 3) +
               std::string("\xFF\x00\x00", 3) + std::string("\xFF\x00\x00", 3) +
               std::string("\xFF\x00\x00", 3);
    // The buffer starts at the largest size the compressed data can take. compress reads zlen as
    // the room available and writes the real length back, so the buffer has to be cut to it before
    // it goes into the chunk.
    std::string z(compressBound(raw.size()), '\0');
    uLongf zlen = z.size();
    compress(reinterpret_cast<Bytef*>(z.data()), &zlen, reinterpret_cast<const Bytef*>(raw.data()),
             raw.size());
    z.resize(zlen);
    // Width 4 and height 4 as four-byte numbers, then 8 bits per channel, colour type 2 (RGB
    // without a palette) and three zeros for compression, filter and interlace: 4 + 4 + 1 + 1 + 3
    // = 13 bytes.
    std::string ihdr("\0\0\0\x04\0\0\0\x04\x08\x02\0\0\0", 13);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", z) +
           chunk("IEND", "");
}

// Python's zipfile writes the named entries (deflated); a name ending in "/" is a folder.
void python_zip_entries(const TempDir& dir, const fs::path& zip,
                        const std::vector<std::pair<std::string, std::string>>& entries) {
    // The script gets the archive's path first and then name and path in turn, so a[0::2] are the
    // entry names and a[1::2] the files with their bytes. The archive keeps the order of the
    // arguments, on which the order of the models answered later depends.
    std::string cmd =
        "python3 -c " +
        shell_quote("import sys, zipfile\n"
                    "a = sys.argv[2:]\n"
                    "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                    "    for name, path in zip(a[0::2], a[1::2]):\n"
                    "        z.writestr(name, open(path, 'rb').read())\n") +
        " " + shell_quote(zip.string());
    // Contents travel in numbered files and not on the command line, which cannot carry zero
    // bytes. The number also keeps an entry's own name, which may hold slashes or end in one, out
    // of the path used here.
    int n = 0;
    for (const auto& [name, bytes] : entries) {
        auto p = dir / ("content/" + std::to_string(n++));
        write_file(p, bytes);
        cmd += " " + shell_quote(name) + " " + shell_quote(p.string());
    }
    ASSERT_TRUE(run(cmd));
}

// Shared ground for the extraction tests. The base class supplies the vault, the scratch folder
// tmp and the project; googletest makes a new fixture object for each test, so state carries over
// between the cases inside one test but not from one test to the next.
class ZipImport : public VaultWithProject {
  protected:
    fs::path project_folder() const { return vault.vault() / "projects" / project_id; }
    fs::path files() const { return project_folder() / "files"; }
    // Counts the project's models through the same listing call the application offers. A listing
    // that fails counts as 0, whereas extracted_records answers -1 for a failure.
    size_t catalogued() {
        auto models = get_project_models(vault.session(), project_id);
        return models ? models->size() : 0;
    }
    // Counts the rows of extracted_files over the whole vault, not per project. An unavailable
    // connection or a failed query gives -1, which no real count can equal.
    std::int64_t extracted_records() {
        auto conn = get_conn(vault.session());
        if (!conn) return -1;
        auto n = conn->query_row("SELECT COUNT(*) FROM extracted_files", {},
                                 [](const Statement& row) { return row.integer(0); });
        return n ? *n : -1;
    }
    Result<std::vector<Model>> extract(const fs::path& zip, bool resume = false) {
        return extract_zip_to_project(vault.session(), project_id, zip.string(), resume);
    }
    // Writes the archive to the same path on each call, replacing the one before, and extracts it
    // without the resume flag. The last archive stays at built.zip, and the project deletion test
    // extracts it from there once more.
    Result<std::vector<Model>> extract_built(const std::vector<BuildEntry>& entries) {
        auto zip = tmp / "built.zip";
        write_file(zip, build_zip(entries));
        return extract(zip);
    }
};

// The expected values fit an allowance of 3 seconds plus 1 second per MiB for the whole archive,
// less the time spent, never below zero and never above a single picture's own deadline. For 4 MiB
// that is 7,000 ms, so after 6,500 ms there are 500 left.
TEST(ArchiveThumbnails, ShareOneAllowanceInProportionToTheArchive) {
    using std::chrono::milliseconds;
    const milliseconds own{20'000};
    const std::uint64_t mib = 1 << 20;
    struct Case {
        const char* label;
        std::uint64_t bytes;
        milliseconds spent, left;
    };
    // For 100 MiB the allowance is 103,000 ms: after 10,000 there are 93,000 left, which the
    // picture's own 20,000 caps, and after 95,000 there are 8,000. The last case uses the largest
    // 64-bit size, where a multiplication that wrapped around could yield a tiny allowance instead
    // of the full deadline.
    const Case cases[] = {
        {"a small archive's first picture", 1000, milliseconds(0), milliseconds(3'000)},
        {"just under a small archive's allowance", 1000, milliseconds(2'999), milliseconds(1)},
        {"a small archive's allowance spent", 1000, milliseconds(3'000), milliseconds(0)},
        {"long past it", 4 * mib, milliseconds(480'000), milliseconds(0)},
        {"4 MiB: seven seconds in all", 4 * mib, milliseconds(6'500), milliseconds(500)},
        {"a large archive: each picture its own deadline", 100 * mib, milliseconds(10'000), own},
        {"a large archive near its end", 100 * mib, milliseconds(95'000), milliseconds(8'000)},
        {"the largest archive", ~std::uint64_t(0), milliseconds(0), own},
    };
    for (const auto& c : cases)
        EXPECT_EQ(archive_thumbnail_time_left(c.bytes, c.spent, own), c.left) << c.label;
}

// One archive with design files, other files, folders and a nested archive. Everything must reach
// the disk, while only names with a design extension become models; the answer, the disk and the
// stored catalogue are then compared with one another.
TEST_F(ZipImport, CataloguesDesignFilesInArchiveOrderAndExtractsEverything) {
    const std::string stl = sample_bytes(200000, 1),
                      svg = "<svg xmlns='http://www.w3.org/2000/svg'/>";
    const std::string png = tiny_png(), inner = build_zip({{.name = "inner.stl", .plain = "x"}});
    auto zip = tmp / "designs.zip";
    python_zip_entries(tmp, zip,
                       {{"parts/", ""},
                        {"parts/Left Arm.STL", stl},
                        {"readme.txt", "print at 0.2 mm"},
                        {"decor.v2.svg", svg},
                        {"img/pic.png", png},
                        {"img/photo.webp", "RIFF....WEBP"},
                        {".stl", "hidden"},
                        {"__MACOSX/._pic.png", "resource fork"},
                        {"nested/more.zip", inner},
                        {"empty/", ""}});
    auto got = extract(zip);
    ASSERT_TRUE(got) << got.error();

    std::vector<std::string> names;
    for (const auto& m : *got)
        names.push_back(m.original_filename);
    // Five of the eight files become models, named by the last part of their path. The name ".stl"
    // is all stem and no extension, so it gives no model, while "._pic.png" does have the
    // extension png and gives one.
    EXPECT_EQ(names, (std::vector<std::string>{"Left Arm.STL", "decor.v2.svg", "pic.png",
                                               "photo.webp", "._pic.png"}));
    const Model& arm = (*got)[0];
    EXPECT_EQ(arm.name, "Left Arm");
    EXPECT_EQ(arm.extension, "stl");
    EXPECT_EQ(arm.category, "THREE_D");
    // The folder inside the archive is kept below files, and the name on disk keeps its capitals
    // although the extension field is lower case.
    EXPECT_EQ(arm.file_path, (files() / "parts" / "Left Arm.STL").string());
    EXPECT_EQ(arm.metadata, "{\"file_size\":200000}");
    EXPECT_EQ(arm.maker_category, "other");
    EXPECT_EQ(arm.description, std::nullopt);
    EXPECT_EQ(arm.project_id, project_id);
    EXPECT_EQ(arm.thumbnail_path, std::nullopt);
    // Only the last extension comes off a model's name, so "decor.v2.svg" leaves "decor.v2".
    EXPECT_EQ((*got)[1].name, "decor.v2");
    EXPECT_EQ((*got)[1].category, "LASER_VECTOR");
    EXPECT_EQ((*got)[2].category, "LASER_RASTER");
    // The thumbnail path is optional, so it has to be present before the lines below dereference
    // it.
    ASSERT_TRUE((*got)[2].thumbnail_path);
    // The picture is named after the model's id and not after its file, so two models with files
    // of one name cannot share a thumbnail. It lies in images, beside the files folder.
    EXPECT_EQ(*(*got)[2].thumbnail_path,
              (project_folder() / "images" / ((*got)[2].id + ".png")).string());
    EXPECT_TRUE(fs::exists(*(*got)[2].thumbnail_path));
    EXPECT_EQ((*got)[3].thumbnail_path, std::nullopt); // WEBP has no decoder
    std::set<std::string> ids;
    for (const auto& m : *got) {
        // One run stamps all its models with a single time, so the time cannot tell them apart or
        // give their order; the ids have to be distinct.
        EXPECT_EQ(m.created_at, arm.created_at);
        EXPECT_EQ(m.updated_at, arm.created_at);
        ids.insert(m.id);
    }
    EXPECT_EQ(ids.size(), got->size());

    // The comparison is made inside EXPECT_TRUE, since EXPECT_EQ would print both 200,000-byte
    // strings on a failure.
    EXPECT_TRUE(read_file(files() / "parts" / "Left Arm.STL") == stl);
    EXPECT_EQ(read_file(files() / "readme.txt"), "print at 0.2 mm");
    // Files that get no model are still written, and the nested archive is stored byte for byte
    // and not unpacked.
    EXPECT_EQ(read_file(files() / ".stl"), "hidden");
    EXPECT_EQ(read_file(files() / "nested" / "more.zip"), inner);
    EXPECT_TRUE(fs::is_directory(files() / "empty"));
    EXPECT_TRUE(fs::is_empty(files() / "empty"));

    // The models answered must be the ones stored. They are compared as sets, because the order of
    // the listing is not what this test is about.
    auto listed = get_project_models(vault.session(), project_id);
    ASSERT_TRUE(listed);
    std::set<std::string> listed_ids;
    for (const auto& m : *listed)
        listed_ids.insert(m.id);
    EXPECT_EQ(listed_ids, ids);
}

TEST_F(ZipImport, HostileNamesStayInsideTheFilesFolderAndLinksBecomeFiles) {
    // What exists before the extraction is remembered, so that the walk at the end can judge new
    // paths alone.
    std::set<fs::path> before;
    for (auto& e : fs::recursive_directory_iterator(vault.path()))
        before.insert(e.path());
    // The upper 16 bits of an entry's external attributes hold its Unix mode: 0120000 marks a
    // symbolic link and 0777 its permissions. They count as a Unix mode when the upper byte of
    // made_by is 3, hence the 3 << 8 on that entry.
    const uint32_t symlink_mode = 0120777u << 16;
    auto got = extract_built({
        {.name = "../evil.stl", .plain = "1"},
        {.name = "../../../../outside.txt", .plain = "2"},
        {.name = "/abs/x.stl", .plain = "3"},
        {.name = "\\back\\slash.txt", .plain = "4"},
        {.name = "C:\\drive\\z.txt", .plain = "5"},
        {.name = "a/../b.txt", .plain = "6"},
        {.name = "..", .plain = "7"},
        {.name = "//server/share/unc.txt", .plain = "8"},
        {.name = "link.txt",
         .plain = "/etc/passwd",
         .external_attributes = symlink_mode,
         .made_by = 3 << 8},
        {.name = "../", .plain = ""},
    });
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->size(), 2u); // evil.stl and abs/x.stl
    // Parent steps are dropped, not resolved: "a/../b.txt" lands at a/b.txt and not at b.txt.
    // Backslashes separate folders, a drive letter goes, and a server and share go together,
    // leaving unc.txt. The entries ".." and "../" have no row because nothing of their names is
    // left to write.
    const std::vector<std::pair<fs::path, std::string>> want = {
        {"evil.stl", "1"},       {"outside.txt", "2"},       {"abs/x.stl", "3"},
        {"back/slash.txt", "4"}, {"drive/z.txt", "5"},       {"a/b.txt", "6"},
        {"unc.txt", "8"},        {"link.txt", "/etc/passwd"}};
    for (const auto& [rel, content] : want)
        EXPECT_EQ(read_file(files() / rel), content) << rel;
    // The link entry becomes a plain file whose content is the target's path as text, as the list
    // above expects. read_file alone could not rule out a link, since it would follow one.
    EXPECT_FALSE(fs::is_symlink(files() / "link.txt"));

    // Everything new lies in the files folder, apart from the database's own files.
    for (auto& e : fs::recursive_directory_iterator(vault.path())) {
        if (before.count(e.path())) continue;
        // The relative path is worked out from the text alone, without following links on disk. A
        // path outside the files folder starts with "..", and one that cannot be expressed
        // relative to it comes out empty; neither counts as inside.
        auto rel = e.path().lexically_relative(files());
        bool inside = !rel.empty() && *rel.begin() != "..";
        // Anything directly beside the database is let through, since SQLite may create journal
        // files there while it works.
        bool db = e.path().parent_path() == vault.db().parent_path();
        EXPECT_TRUE(inside || db) << e.path();
        EXPECT_FALSE(e.is_symlink()) << e.path();
    }
}

// A failure in the second entry must end the run with the exact text, keep the first entry's file
// and row, and leave nothing of the second.
TEST_F(ZipImport, FailuresAnswerTheirTextAndKeepWhatCameBefore) {
    const std::string data = sample_bytes(50000, 3);
    struct Case {
        std::string label;
        std::vector<BuildEntry> entries;
        std::string error;
    };
    // Each archive puts a good entry first, so that each text ends in "1 entry of 2". Flag bit 0
    // marks encryption, method 98 is PPMd, and crc ^ 1 differs from the true checksum in one bit.
    // The name with a zero byte needs its length of 8, or the string would end at "cut".
    const std::vector<Case> cases = {
        {"encrypted",
         {{.name = "ok.stl", .plain = "a"}, {.name = "secret.stl", .plain = data, .flags = 1}},
         "unsupported Zip archive: Password required to decrypt file"
         " (1 entry of 2 imported before it stopped)"},
        {"unsupported method",
         {{.name = "ok.stl", .plain = "a"},
          {.name = "ppmd.stl", .plain = data, .data = "xx", .method = 98}},
         "unsupported Zip archive: Compression method not supported"
         " (1 entry of 2 imported before it stopped)"},
        {"checksum",
         {{.name = "ok.stl", .plain = "a"},
          {.name = "bad.stl", .plain = data, .crc = crc_of(data) ^ 1}},
         "Invalid checksum (1 entry of 2 imported before it stopped)"},
        {"NUL in a name",
         {{.name = "ok.stl", .plain = "a"}, {.name = std::string("cut\0.stl", 8), .plain = "b"}},
         "Invalid argument (os error 22) (1 entry of 2 imported before it stopped)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Clearing the folder lets ok.stl take its own name again instead of "ok (2).stl". The
        // rows of earlier cases stay in the catalogue, which is why the count is compared with
        // models_before and not with 1.
        fs::remove_all(files());
        size_t models_before = catalogued();
        auto got = extract_built(c.entries);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), c.error);
        EXPECT_EQ(read_file(files() / "ok.stl"), "a");
        EXPECT_EQ(catalogued(), models_before + 1); // the entry before the failure stays
        // The failing entry leaves no file of its own, not even the bytes it wrote.
        std::vector<fs::path> on_disk;
        // The whole top level of the folder is listed, so a partial file left there under some
        // other name would show up too.
        for (auto& e : fs::directory_iterator(files()))
            on_disk.push_back(e.path().filename());
        EXPECT_EQ(on_disk, std::vector<fs::path>{"ok.stl"});
    }
}

// Runs a damaged archive, then the same archive with its checksum put right, and compares resuming
// with starting over. An entry counts as in place when a file of its name with its bytes is there;
// what was in place keeps its file, and for a design file its model as well.
TEST_F(ZipImport, AResumedRunWritesOnlyWhatIsNotInPlace) {
    const std::string data = sample_bytes(50000, 5);
    // The first run stops at bad.stl, after ok.stl and notes.txt went in.
    const std::vector<BuildEntry> broken = {
        {.name = "ok.stl", .plain = "a"},
        {.name = "notes.txt", .plain = "n"},
        {.name = "bad.stl", .plain = data, .crc = crc_of(data) ^ 1},
        {.name = "new.svg", .plain = "<svg/>"}};
    std::vector<BuildEntry> mended = broken;
    // With no checksum given, build_zip writes one that matches the data. Names, order and
    // contents stay the same, so the first two entries are the ones the failed run already placed.
    mended[2].crc.reset();
    struct Case {
        std::string label;
        bool resume;
        std::string ok_content; // what ok.stl holds when the mended archive runs
        std::vector<std::string> answered;
        std::set<std::string> on_disk;
    };
    // notes.txt is missing from each answer because it is no design file. Without resume both
    // finished entries are written again with a (2). With resume over "changed", only ok.stl is
    // written again, while notes.txt still matches and stays single.
    const std::vector<Case> cases = {
        {"resumed",
         true,
         "a",
         {"ok.stl", "bad.stl", "new.svg"},
         {"ok.stl", "notes.txt", "bad.stl", "new.svg"}},
        {"not resumed",
         false,
         "a",
         {"ok (2).stl", "bad.stl", "new.svg"},
         {"ok.stl", "ok (2).stl", "notes.txt", "notes (2).txt", "bad.stl", "new.svg"}},
        // A file of the entry's name with other bytes is not the entry: it goes in beside it.
        {"resumed over a changed file",
         true,
         "changed",
         {"ok (2).stl", "bad.stl", "new.svg"},
         {"ok.stl", "ok (2).stl", "notes.txt", "bad.stl", "new.svg"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Removing the folder does not remove the rows, so the earlier models are deleted as well.
        // The checks below count models from zero in each case.
        auto earlier = get_project_models(vault.session(), project_id);
        ASSERT_TRUE(earlier);
        for (const auto& m : *earlier)
            ASSERT_TRUE(delete_model(vault.session(), m.id));
        fs::remove_all(files());
        auto failed = extract_built(broken);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), "Invalid checksum (2 entries of 4 imported before it stopped)");
        auto first = get_project_models(vault.session(), project_id);
        // Two entries went in but one model exists, since notes.txt gets none. The size is looked
        // at only after the listing is known to have succeeded.
        ASSERT_TRUE(first && first->size() == 1u);
        // This comes after the failed run and before the second one, so the changed content stands
        // for an edit made between them. For the other cases it writes the same "a" again.
        write_file(files() / "ok.stl", c.ok_content);

        auto zip = tmp / "mended.zip";
        write_file(zip, build_zip(mended));
        auto got = extract(zip, c.resume);
        ASSERT_TRUE(got) << got.error();
        // The names are taken from the files on disk. original_filename would read "ok.stl" for
        // "ok (2).stl" too and hide the difference.
        std::vector<std::string> answered;
        for (const auto& m : *got)
            answered.push_back(fs::path(m.file_path).filename().string());
        EXPECT_EQ(answered, c.answered);
        // The model kept in place is the first run's own row, with its project.
        if (c.answered[0] == "ok.stl") {
            EXPECT_EQ((*got)[0].id, (*first)[0].id);
            EXPECT_EQ((*got)[0].project_id, project_id);
        }
        // When ok.stl was kept, the first run's row is among the three answered, so the catalogue
        // holds 3. Otherwise that row stands beside three new ones, which makes 4.
        EXPECT_EQ(catalogued(), c.answered.size() + (c.answered[0] == "ok.stl" ? 0 : 1));
        std::set<std::string> on_disk;
        for (auto& e : fs::directory_iterator(files()))
            on_disk.insert(e.path().filename().string());
        EXPECT_EQ(on_disk, c.on_disk);
        // The entry that broke the first run is now complete, whichever way the second run went.
        EXPECT_EQ(read_file(files() / "bad.stl"), data);
    }
}

// Archives that fail on opening leave the project's two folders in place but empty, and no model.
// The cases can share one project without clearing up, because each has to leave the state it
// found.
TEST_F(ZipImport, ArchivesThatCannotBeOpenedLeaveOnlyTheFolders) {
    write_file(tmp / "notes.zip", "this is not an archive");
    std::string valid = build_zip({{.name = "a.stl", .plain = sample_bytes(5000, 1)}});
    // The end record, from which a reader finds the directory of entries, lies at the end of an
    // archive. Half of a valid file has lost it, so the text is the same as for a file that never
    // was an archive.
    write_file(tmp / "cut.zip", valid.substr(0, valid.size() / 2));
    write_file(tmp / "whole.zip", valid);
    const std::vector<std::pair<fs::path, std::string>> cases = {
        {tmp / "notes.zip", "invalid Zip archive: Could not find EOCD"},
        {tmp / "cut.zip", "invalid Zip archive: Could not find EOCD"},
        {tmp / "missing.zip", "No such file or directory (os error 2)"},
        {"/dev/zero", "Not a file but a device: /dev/zero"},
        // A NUL would cut the path to that of an archive that does exist.
        {(tmp / "whole.zip").string() + std::string(1, '\0') + ".zip",
         "Invalid argument (os error 22)"},
    };
    for (const auto& [zip, error] : cases) {
        auto got = extract(zip);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), error);
        EXPECT_TRUE(fs::is_directory(files()));
        EXPECT_TRUE(fs::is_empty(files()));
        EXPECT_TRUE(fs::is_directory(project_folder() / "images"));
        EXPECT_EQ(catalogued(), 0u);
    }
}

// Anything but a regular file is named for what it is; a FIFO without a writer does not hold
// the command.
TEST_F(ZipImport, AnArchiveThatIsNoRegularFileSaysWhatItIs) {
    const fs::path fifo = tmp / "pipe.zip";
    // Opening a FIFO for reading normally waits until someone opens it for writing. Nobody does
    // here, so a command that opened it that way would hang.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(tmp / "folder.zip");
    const std::pair<std::string, std::string> cases[] = {
        {fifo.string(), "Not a file but a named pipe (FIFO): "},
        {(tmp / "folder.zip").string(), "Not a file but a folder: "},
        {"/dev/null", "Not a file but a device: "},
        {"/dev/zero", "Not a file but a device: "},
    };
    for (const auto& [path, text] : cases) {
        // The call runs on a thread of its own, so the test can stop waiting after 20 seconds and
        // report a hang instead of hanging with it.
        auto pending = std::async(std::launch::async, [&] { return extract(path); });
        if (pending.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            // Opening the other end releases the waiting reader. Without that, get() below would
            // wait for ever, and so would the future's destructor. O_NONBLOCK keeps this open from
            // blocking in its turn when no reader is there.
            ADD_FAILURE() << "the command waits for a writer";
            ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)); // lets it go on
        }
        auto got = pending.get();
        ASSERT_FALSE(got) << path;
        EXPECT_EQ(got.error(), text + path);
    }
    EXPECT_EQ(catalogued(), 0u);
}

// The project is looked up before any folder is made, so an unknown id leaves the projects folder
// exactly as it was, and the error is the one from the query that found no row.
TEST_F(ZipImport, UnknownProjectFailsBeforeAnythingIsMade) {
    write_file(tmp / "a.zip", build_zip({{.name = "a.stl", .plain = "x"}}));
    // Takes a snapshot of everything below projects. Comparing two of them catches a new folder as
    // well as a new file.
    auto folders = [&] {
        std::set<fs::path> all;
        for (auto& e : fs::recursive_directory_iterator(vault.vault() / "projects"))
            all.insert(e);
        return all;
    };
    auto before = folders();
    // The function is called directly because the fixture's extract() would pass the id of the
    // existing project.
    auto got = extract_zip_to_project(vault.session(), "no-such-project", (tmp / "a.zip").string());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "Query returned no rows");
    EXPECT_EQ(folders(), before);
}

// An archive without entries is valid: the result is a success with an empty list, not an error,
// and the files folder is made all the same.
TEST_F(ZipImport, EmptyArchiveAnswersNothingAndMakesTheFilesFolder) {
    auto got = extract_built({});
    ASSERT_TRUE(got) << got.error();
    EXPECT_TRUE(got->empty());
    EXPECT_TRUE(fs::is_directory(files()));
    EXPECT_TRUE(fs::is_empty(files()));
}

TEST(FreeName, NumbersTheStemAndKeepsTheExtensionWithinTheLimit) {
    const std::string cjk = "\xE6\x97\xA5"; // 日, three bytes
    auto times = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += s;
        return out;
    };
    // n is the number of the try: 1 asks for the name itself, 2 and up put " (n)" behind the stem.
    // The limit counts bytes, not characters. For a folder the whole name is the stem, so "s.stl"
    // becomes "s.stl (2)".
    struct Case {
        std::string name;
        int n;
        std::size_t limit;
        bool folder;
        std::string want;
    };
    // What fits is the limit less the number and the extension: 255 - 4 - 4 = 247 for " (2)", and
    // 246 for " (10)". With three-byte characters those 247 bytes hold 82 whole ones, 246 bytes. A
    // number already in a name is not read, so "b (2).stl" gives "b (2) (2).stl", and ".hidden"
    // counts as having no extension.
    const Case cases[] = {
        {"b.stl", 1, 255, false, "b.stl"},
        {"b.stl", 2, 255, false, "b (2).stl"},
        {"b.stl", 3, 255, false, "b (3).stl"},
        {"notes", 2, 255, false, "notes (2)"},
        {"part.v2.3mf", 2, 255, false, "part.v2 (2).3mf"},
        {".hidden", 2, 255, false, ".hidden (2)"},
        {"b (2).stl", 2, 255, false, "b (2) (2).stl"},
        {"s.stl", 2, 255, true, "s.stl (2)"},
        // Names at the limit keep their length; a number takes its room from the stem.
        {times("a", 251) + ".stl", 1, 255, false, times("a", 251) + ".stl"},
        {times("a", 251) + ".stl", 2, 255, false, times("a", 247) + " (2).stl"},
        {times("a", 248) + ".stl", 10, 255, false, times("a", 246) + " (10).stl"},
        {times("a", 300) + ".stl", 1, 255, false, times("a", 251) + ".stl"},
        {times("a", 300), 2, 255, true, times("a", 251) + " (2)"},
        // 86 characters of three bytes: no character is cut.
        {times(cjk, 86) + ".stl", 1, 255, false, times(cjk, 83) + ".stl"},
        {times(cjk, 86) + ".stl", 2, 255, false, times(cjk, 82) + " (2).stl"},
        {"x" + times("\xF0\x9F\x99\x82", 70) + ".obj", 1, 255, false,
         "x" + times("\xF0\x9F\x99\x82", 62) + ".obj"},
        // An extension that leaves too little of the stem is cut with the rest.
        {"a." + times("e", 250), 1, 255, false, "a." + times("e", 250)},
        {"a." + times("e", 260), 1, 255, false, "a." + times("e", 253)},
        {"a." + times("e", 250), 2, 255, false, "a." + times("e", 249) + " (2)"},
        // A file system with a shorter limit.
        {"abcdefghijklmnopqrstuvwxyz.stl", 1, 20, false, "abcdefghijklmnop.stl"},
    };
    for (const auto& c : cases) {
        const std::string got = free_name_candidate(c.name, c.n, c.limit, c.folder);
        EXPECT_EQ(got, c.want) << c.name << " " << c.n;
        EXPECT_LE(got.size(), c.limit);
        // utf8_lossy replaces broken sequences, so text that comes back unchanged is made of whole
        // characters.
        EXPECT_EQ(utf8_lossy(got), got) << "a character was cut";
    }
}

// The search for a free name never runs on: it takes the first candidate claimed, stops at the
// first error with its text, and gives up after its tries.
TEST(FreeName, TheSearchEndsAtAClaimAnErrorOrItsLastTry) {
    TempDir dir;
    write_file(dir / "b.stl", "taken");
    write_file(dir / "b (2).stl", "taken");
    write_file(dir / "file", "not a folder");
    // The last argument is asked about one candidate after another and decides whether it is
    // taken. Two names are occupied, so the third try, "b (3).stl", is the first that can be
    // claimed.
    auto first_free = claim_free_name(dir.path(), "b.stl", false, 255, nothing_at);
    ASSERT_TRUE(first_free) << first_free.error();
    EXPECT_EQ(*first_free, dir / "b (3).stl");

    // Below a file, lstat fails with another error than "does not exist".
    auto below_a_file = claim_free_name(dir / "file", "x.stl", false, 255, nothing_at);
    ASSERT_FALSE(below_a_file);
    // Error 20 says that a part of the path is a file where a folder is needed. The search has to
    // stop here, since a higher number would meet the same error again.
    EXPECT_EQ(below_a_file.error(), "Could not look at " + (dir / "file" / "x.stl").string() +
                                        ": Not a directory (os error 20)");

    int tries = 0;
    // Answering false means "not this one" and sends the search on to the next number, unlike an
    // error, which ends it. This callback refuses each candidate, so the search has to end through
    // its own limit, and the counter shows that it used exactly that many tries.
    auto never =
        claim_free_name(dir.path(), "b.stl", false, 255, [&](const fs::path&) -> Result<bool> {
            ++tries;
            return false;
        });
    ASSERT_FALSE(never);
    EXPECT_EQ(never.error(), "No free name for \"b.stl\" in " + dir.path().string() + " after " +
                                 std::to_string(kFreeNameTries) + " tries");
    EXPECT_EQ(tries, kFreeNameTries);
}

TEST_F(ZipImport, AnEntryNeverReplacesAFileAndTakesTheNextFreeName) {
    // Two entries of one name in one archive, then the same archive again.
    const std::vector<BuildEntry> entries = {{.name = "dup.stl", .plain = "first"},
                                             {.name = "/./dup.stl", .plain = "second"},
                                             {.name = "readme", .plain = "r1"}};
    auto one = extract_built(entries);
    ASSERT_TRUE(one) << one.error();
    ASSERT_EQ(one->size(), 2u);
    EXPECT_EQ((*one)[0].file_path, (files() / "dup.stl").string());
    EXPECT_EQ((*one)[1].file_path, (files() / "dup (2).stl").string());
    // Without resume, entries with the same bytes are written again. The numbers go on from what
    // is on disk: dup.stl and dup (2).stl are taken, so this run gets 3 and 4.
    auto two = extract_built(entries);
    ASSERT_TRUE(two) << two.error();
    ASSERT_EQ(two->size(), 2u);
    EXPECT_EQ((*two)[0].file_path, (files() / "dup (3).stl").string());
    EXPECT_EQ((*two)[1].file_path, (files() / "dup (4).stl").string());
    const std::pair<const char*, const char*> on_disk[] = {
        {"dup.stl", "first"},      {"dup (2).stl", "second"}, {"dup (3).stl", "first"},
        {"dup (4).stl", "second"}, {"readme", "r1"},          {"readme (2)", "r1"}};
    for (const auto& [name, bytes] : on_disk)
        EXPECT_EQ(read_file(files() / name), bytes) << name;
    // Each model keeps its own name and file: deleting one leaves the other's bytes.
    EXPECT_EQ((*two)[0].name, "dup");
    EXPECT_EQ((*two)[0].original_filename, "dup.stl");
    // This deletes the model of dup.stl, whose bytes equal those of dup (3).stl. Two runs made
    // four models, as readme has none, so three are left.
    ASSERT_TRUE(delete_model(vault.session(), (*one)[0].id));
    EXPECT_EQ(read_file((*two)[0].file_path), "first");
    EXPECT_EQ(catalogued(), 3u);
}

// Names at and over the limit of one name (255 bytes here), extracted twice into one project:
// each run ends, every file gets a name of its own that fits and keeps its extension, and the
// catalogue keeps the entry's whole name.
TEST_F(ZipImport, LongNamesExtractedTwiceFitAndStayUnique) {
    auto times = [](const std::string& s, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i)
            out += s;
        return out;
    };
    // The name is well within 255 characters but over 255 bytes, so a limit counted in characters
    // would let it through and the file could not be created.
    const std::string cjk86 = times("\xE6\x97\xA5", 86) + ".stl"; // 86 characters, 262 bytes
    std::vector<std::string> names;
    // Names of 252 to 255 bytes fit as they are, but the four bytes of " (2)" push each of them
    // over: 252 + 4 = 256. In the second run the stem therefore has to give way.
    for (std::size_t bytes = 252; bytes <= 255; ++bytes)
        names.push_back(times("n", bytes - 4) + ".stl");
    names.push_back(times("o", 296) + ".stl");
    names.push_back(cjk86);
    names.push_back(times("\xE6\x97\xA5", 90));     // no extension, 270 bytes
    names.push_back(times("d", 300) + "/" + cjk86); // a folder over the limit as well
    std::vector<BuildEntry> entries;
    // Each entry's content carries its index, so a file that got another entry's bytes is noticed.
    for (std::size_t i = 0; i < names.size(); ++i)
        entries.push_back({.name = names[i], .plain = "content " + std::to_string(i)});

    // Declared outside the loop, so a path from the second run is checked against those of the
    // first as well.
    std::set<std::string> paths;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        auto got = extract_built(entries);
        ASSERT_TRUE(got) << got.error();
        ASSERT_EQ(got->size(), names.size() - 1); // the extensionless one is not catalogued
        // i walks the entries and m the models. The entry without an extension has no model, so m
        // stays behind by one after it; without the skip, each later entry would be compared with
        // the wrong model.
        for (std::size_t i = 0, m = 0; i < names.size(); ++i) {
            if (names[i].find('.') == std::string::npos) continue;
            const Model& model = (*got)[m++];
            const fs::path file = model.file_path;
            EXPECT_TRUE(paths.insert(model.file_path).second) << "taken twice: " << file;
            EXPECT_EQ(utf8_lossy(file.filename().native()), file.filename().native());
            EXPECT_EQ(file.extension(), ".stl");
            EXPECT_EQ(read_file(file), "content " + std::to_string(i));
            // The catalogue holds the full name, for example all 262 bytes of cjk86, although the
            // file on disk has a shortened one.
            EXPECT_EQ(model.original_filename, fs::path(names[i]).filename().string());
            // The limit applies to each part of the path, so the shortened folder is checked along
            // with the file. The path is taken relative to files, which leaves the test's own
            // scratch folder out of it.
            for (const auto& part : file.lexically_relative(files()))
                EXPECT_LE(part.native().size(), 255u);
        }
    }
    // Every entry of both runs is on disk, each under a name that fits.
    std::size_t on_disk = 0;
    for (const auto& e : fs::recursive_directory_iterator(files())) {
        EXPECT_LE(e.path().filename().native().size(), 255u);
        // Folders add 0 and regular files 1. Eight entries in two runs make 16 files, the
        // uncatalogued ones included.
        on_disk += e.is_regular_file();
    }
    EXPECT_EQ(on_disk, 2 * names.size());
}

// A path that would pass the system's limit on a whole path ends the run with a text that says
// so; the entries before it stay.
TEST_F(ZipImport, APathLongerThanTheSystemAllowsEndsTheRunWithItsText) {
    // Each folder name has 250 bytes and is allowed by itself. Twenty of them with their slashes
    // come to 5,020 bytes, so it is the limit on the whole path that is hit and not the one on a
    // single name.
    std::string deep;
    for (int level = 0; level < 20; ++level)
        deep += std::string(250, static_cast<char>('a' + level)) + "/";
    auto got = extract_built(
        {{.name = "ok.stl", .plain = "a"}, {.name = deep + "deep.stl", .plain = "b"}});
    ASSERT_FALSE(got);
    // Only the end of the text is looked for, because the path named before it depends on where
    // the scratch folder lies.
    EXPECT_NE(got.error().find("would be longer than the system allows (4095 bytes) (1 entry of "
                               "2 imported before it stopped)"),
              std::string::npos)
        << got.error();
    EXPECT_EQ(read_file(files() / "ok.stl"), "a");
    EXPECT_EQ(catalogued(), 1u);
}

TEST_F(ZipImport, AFolderInTheWayOfAnEntryIsLeftAndPassedBy) {
    // The entry's own name is taken by a folder with something in it and the second candidate by a
    // file, so the third is the first free one. Both obstacles must come through unchanged.
    fs::create_directories(files() / "b.stl" / "inside");
    write_file(files() / "b (2).stl", "earlier");
    auto got = extract_built({{.name = "b.stl", .plain = "new"}});
    ASSERT_TRUE(got) << got.error();
    ASSERT_EQ(got->size(), 1u);
    EXPECT_EQ((*got)[0].file_path, (files() / "b (3).stl").string());
    EXPECT_EQ(read_file(files() / "b (3).stl"), "new");
    EXPECT_EQ(read_file(files() / "b (2).stl"), "earlier");
    EXPECT_TRUE(fs::is_directory(files() / "b.stl" / "inside"));
}

// Entries that make a file and a folder of one name: the later one takes the next free name,
// the entries below a renamed folder follow it there, and extraction goes on to the end.
TEST_F(ZipImport, AFileAndAFolderOfOneNameBothExtract) {
    struct Case {
        std::string label;
        std::vector<BuildEntry> entries;
        std::vector<std::pair<fs::path, std::string>> files; // relative path, content
        std::vector<fs::path> models;                        // each model's file, in order
    };
    // A renamed folder is remembered for the run: x/y.stl moves to "x (2)", and x/z.stl follows it
    // there instead of opening "x (3)". Only the part that collides gets a number, so in the last
    // case a/b becomes "a/b (2)" while c and d.stl below it keep their names.
    const std::vector<Case> cases = {
        {"a file, then a file below a folder of its name",
         {{.name = "x", .plain = "X"},
          {.name = "x/y.stl", .plain = "Y"},
          {.name = "x/z.stl", .plain = "Z"}},
         {{"x", "X"}, {"x (2)/y.stl", "Y"}, {"x (2)/z.stl", "Z"}},
         {"x (2)/y.stl", "x (2)/z.stl"}},
        {"a design file, then a folder entry of its name and a file in it",
         {{.name = "s.stl", .plain = "S"},
          {.name = "s.stl/"},
          {.name = "s.stl/t.stl", .plain = "T"}},
         {{"s.stl", "S"}, {"s.stl (2)/t.stl", "T"}},
         {"s.stl", "s.stl (2)/t.stl"}},
        {"a folder, then a file of its name",
         {{.name = "d/e.stl", .plain = "E"}, {.name = "d", .plain = "D"}},
         {{"d/e.stl", "E"}, {"d (2)", "D"}},
         {"d/e.stl"}},
        {"a deeper folder of a file's name",
         {{.name = "a/b", .plain = "B"}, {.name = "a/b/c/d.stl", .plain = "CD"}},
         {{"a/b", "B"}, {"a/b (2)/c/d.stl", "CD"}},
         {"a/b (2)/c/d.stl"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The cases share one project, so files left from the one before could take a name and
        // shift the expected numbers.
        fs::remove_all(files());
        auto got = extract_built(c.entries);
        ASSERT_TRUE(got) << got.error();
        for (const auto& [rel, content] : c.files)
            EXPECT_EQ(read_file(files() / rel), content) << rel;
        std::vector<fs::path> models;
        for (const auto& m : *got)
            models.push_back(fs::path(m.file_path).lexically_relative(files()));
        // Compared relative to the files folder and in order. Entries such as "x" and "d" are on
        // disk but have no design extension, so they are missing here.
        EXPECT_EQ(models, c.models);
    }
}

// A link in the files folder where an archive wants a folder is passed by, not followed.
TEST_F(ZipImport, ALinkWhereAFolderGoesIsNotFollowed) {
    const fs::path outside = tmp / "outside";
    fs::create_directories(outside);
    fs::create_directories(files());
    // The link leads out of the project. If the extraction took it for the folder "parts", p.stl
    // would end up in outside, which has to stay empty; the name counts as taken and the folder
    // becomes "parts (2)".
    fs::create_directory_symlink(outside, files() / "parts");
    auto got = extract_built({{.name = "parts/p.stl", .plain = "P"}});
    ASSERT_TRUE(got) << got.error();
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_EQ(read_file(files() / "parts (2)" / "p.stl"), "P");
}

// Killed in the middle of a long entry: every file placed before it has its row, the long one
// is only a staged temporary, and start-up removes that.
TEST_F(ZipImport, AnExtractionKilledMidwayLeavesNoFileWithoutARow) {
    // The two small entries come before the long one, so they are finished, with their rows, by
    // the time the process dies.
    const fs::path zip = tmp / "kit.zip";
    write_file(zip, build_zip({{.name = "a.stl", .plain = "A"},
                               {.name = "parts/b.stl", .plain = "B"},
                               {.name = "big.stl", .plain = std::string(4 << 20, 'g')}}));
    // The process may write files of up to 1 MiB. big.stl unpacks to 4 MiB, so the system kills
    // the process with SIGXFSZ partway through it, and no code of its own gets to clean up.
    const auto end = run_ipc_with_file_limit(
        nlohmann::json{{"cmd", "extract_zip_to_project"},
                       {"args", {{"projectId", project_id}, {"zipPath", zip.string()}}}}
            .dump(),
        1 << 20);
    // WTERMSIG means something only when the process ended by a signal, so that is asked first. An
    // ordinary exit would show that the limit never struck and the rest of the test proves
    // nothing.
    ASSERT_TRUE(WIFSIGNALED(end.status) && WTERMSIG(end.status) == SIGXFSZ)
        << "status " << end.status << ": " << end.output;
    EXPECT_EQ(read_file(files() / "a.stl"), "A");
    EXPECT_EQ(read_file(files() / "parts" / "b.stl"), "B");
    // The final name does not exist yet, because an entry's bytes first go into a staged file.
    // That file is the one left over, counted below.
    EXPECT_FALSE(fs::exists(files() / "big.stl"));
    EXPECT_EQ(catalogued(), 2u);
    EXPECT_EQ(files_without_a_row(vault.vault(), vault.db()), std::vector<fs::path>{});
    EXPECT_EQ(staged_files(vault.vault()), 1u);
    // Initialising the vault again stands for the next start of the application, which clears the
    // staged file away.
    ASSERT_TRUE(initialize_vault(vault.session()));
    EXPECT_EQ(staged_files(vault.vault()), 0u);
}

// "Ünïcödé 日本 drawing.svg"
const std::string kUnicodeName = "\xC3\x9Cn\xC3\xAF"
                                 "c\xC3\xB6"
                                 "d\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC drawing.svg";

// Names without the UTF-8 flag: UTF-8 bytes (as archivers on Linux and macOS write them) keep
// their reading on disk and in the catalogue; other bytes are code page 437.
TEST_F(ZipImport, NamesWithoutTheUtf8FlagAreWrittenAsTheirReading) {
    struct Case {
        std::string stored;
        std::string file; // the name on disk and in the catalogue
    };
    // The byte 82 on its own is not valid UTF-8, so the name is read as code page 437, where 82 is
    // é, and is written as C3 A9. The second name is valid UTF-8 and stays as it is.
    const Case cases[] = {
        {"caf\x82.stl", "caf\xC3\xA9.stl"},
        {kUnicodeName, kUnicodeName},
    };
    for (const auto& c : cases) {
        auto got = extract_built({{.name = c.stored, .plain = "x"}});
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(read_file(files() / c.file), "x") << c.file;
        ASSERT_EQ(got->size(), 1u);
        EXPECT_EQ((*got)[0].original_filename, c.file);
    }
}

// Deleting the project takes what its extractions wrote, catalogued or not, and the pictures
// left of its models; it keeps the files of a model another project still holds, and every file
// the user put there or changed since.
TEST_F(ZipImport, DeletingTheProjectRemovesWhatTheAppWroteAndKeepsTheUsersFiles) {
    // Three of the six entries become models: parts/a.stl, pic.png and shared.stl. The other three
    // get rows in extracted_files, by which the deletion can tell them from the user's own files.
    const std::vector<BuildEntry> entries = {
        {.name = "parts/a.stl", .plain = "A"},        {.name = "README.txt", .plain = "read me"},
        {.name = "docs/notes.txt", .plain = "notes"}, {.name = "docs/kept.txt", .plain = "kept"},
        {.name = "pic.png", .plain = tiny_png()},     {.name = "shared.stl", .plain = "S"}};
    auto first = extract_built(entries);
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(extract_built(entries)) << "a second run writes README (2).txt and the rest";
    // A model that another project holds as well; a cover that a saved thumbnail replaced.
    auto other = create_project(vault.session(), "Other");
    // The index counts models and not archive entries, so shared.stl, the sixth entry, is at 2.
    // The check below makes sure of that before the model is shared.
    const Model& shared = (*first)[2];
    ASSERT_EQ(shared.original_filename, "shared.stl");
    ASSERT_TRUE(add_model_to_project(vault.session(), other->id, shared.id));
    const Model& part = (*first)[0];
    write_file(tmp / "cover.jpg", "not really a jpeg");
    // Importing a cover and then saving a thumbnail gives one model two pictures in turn. After
    // the deletion the images folder must be gone, so neither picture may be left behind.
    auto cover = import_cover_image(vault.session(), part.id, (tmp / "cover.jpg").string());
    ASSERT_TRUE(cover) << cover.error();
    ASSERT_TRUE(save_thumbnail(vault.session(), part.id, "iVBORw0KGgo="));
    // What the user did in the folder.
    write_file(files() / "mine.txt", "the user's own");
    // The name and the record stay, but the content is no longer what was extracted, so the file
    // now counts as the user's. docs/kept.txt, which nobody touches, is removed despite its name.
    write_file(files() / "docs" / "notes.txt", "notes, with the user's additions");
    // The extracted file is removed first, so what follows is a new file that merely has the old
    // one's name. It must survive even though a record for that name exists.
    fs::remove(files() / "README (2).txt");
    write_file(files() / "README (2).txt", "the user's file under the extracted one's name");

    EXPECT_EQ(extracted_records(), 6) << "README.txt, docs/notes.txt and docs/kept.txt, twice";
    ASSERT_TRUE(delete_project(vault.session(), project_id));
    EXPECT_EQ(extracted_records(), 0);
    std::vector<std::string> left;
    // The walk starts at the project folder and not at files, so a forgotten picture would show up
    // as a path starting with "..". The order of a directory walk is unspecified, hence the sort
    // below.
    for (const auto& e : fs::recursive_directory_iterator(project_folder()))
        if (e.is_regular_file()) left.push_back(e.path().lexically_relative(files()).string());
    std::sort(left.begin(), left.end());
    // shared.stl stays because the other project still holds its model. The second run's "shared
    // (2).stl" belonged to this project alone and is gone, and so are README.txt and
    // docs/kept.txt.
    EXPECT_EQ(left, (std::vector<std::string>{"README (2).txt", "docs/notes.txt", "mine.txt",
                                              "shared.stl"}));
    EXPECT_EQ(read_file(files() / "README (2).txt"),
              "the user's file under the extracted one's name");
    EXPECT_EQ(read_file(files() / "shared.stl"), "S");
    EXPECT_TRUE(get_model(vault.session(), shared.id));
    EXPECT_FALSE(fs::exists(project_folder() / "images")) << "emptied, so it goes";
    // Both runs put an a.stl in this folder. Once both files are removed it is empty and goes too.
    EXPECT_FALSE(fs::exists(files() / "parts"));

    // Nothing the user put there: the whole folder goes.
    auto again = create_project(vault.session(), "Again");
    // built.zip still holds the entries of this test, since extract_built wrote it last with them.
    // With no file of the user's in the way, the deletion can take the project's folder itself.
    ASSERT_TRUE(extract_zip_to_project(vault.session(), again->id, (tmp / "built.zip").string()));
    ASSERT_TRUE(delete_project(vault.session(), again->id));
    EXPECT_FALSE(fs::exists(*again->folder_path));
    EXPECT_EQ(extracted_records(), 0);
}

// One request line through dizor-ipc, in the same temporary home as the test.
nlohmann::json ipc(const TempDir& dir, const nlohmann::json& request) {
    // getenv gives a null pointer when the variable is not set, and a std::string must not be
    // built from one, so this is checked before the path is put together. googletest reports the
    // exception as a failure of the calling test.
    const char* build = std::getenv("DIZOR_BUILD_DIR");
    if (!build) throw std::runtime_error("DIZOR_BUILD_DIR is not set");
    // The request is a single line: dump() without an indent writes no line breaks, and the one
    // added here ends it.
    write_file(dir / "ipc-in", request.dump() + "\n");
    std::string cmd = shell_quote(std::string(build) + "/dizor-ipc") + " < " +
                      shell_quote((dir / "ipc-in").string()) + " > " +
                      shell_quote((dir / "ipc-out").string());
    // A nonzero status means that the program itself failed. A command that fails still exits with
    // 0 and puts its text under "err", as the last check of the test below relies on.
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("dizor-ipc failed");
    return nlohmann::json::parse(read_file(dir / "ipc-out"));
}

// Runs the command in a separate process against the same vault and checks the JSON that comes
// back: the fields of a model, the optional resume flag and the form of an error.
TEST_F(ZipImport, ThroughTheDispatcher) {
    auto zip = tmp / "page.zip";
    write_file(zip, build_zip({{.name = "a/Cube.STL", .plain = "solid"},
                               {.name = "n.txt", .plain = "t"}}));
    auto reply = ipc(tmp, {{"cmd", "extract_zip_to_project"},
                           {"args", {{"projectId", project_id}, {"zipPath", zip.string()}}}});
    ASSERT_TRUE(reply.contains("ok")) << reply.dump();
    ASSERT_EQ(reply["ok"].size(), 1u);
    const auto& m = reply["ok"][0];
    // The full set of field names is compared, so a field that is added, renamed or dropped fails
    // the test. Optional fields such as description are present even without a value. Sorting
    // makes the check independent of the order in which the reply is written.
    std::vector<std::string> keys;
    for (auto it = m.begin(); it != m.end(); ++it)
        keys.push_back(it.key());
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"category", "created_at", "description", "extension",
                                              "file_path", "id", "maker_category", "metadata",
                                              "name", "original_filename", "project_id",
                                              "thumbnail_path", "updated_at"}));
    EXPECT_EQ(m["name"], "Cube");
    // The metadata is a string that contains JSON, not a nested object. The size is that of the
    // five bytes of "solid".
    EXPECT_EQ(m["metadata"], "{\"file_size\":5}");
    EXPECT_EQ(m["project_id"], project_id);

    // The resume flag is optional and must be a boolean.
    auto resumed = ipc(
        tmp, {{"cmd", "extract_zip_to_project"},
              {"args", {{"projectId", project_id}, {"zipPath", zip.string()}, {"resume", true}}}});
    ASSERT_TRUE(resumed.contains("ok")) << resumed.dump();
    EXPECT_EQ(resumed["ok"].size(), 1u);
    EXPECT_EQ(resumed["ok"][0]["id"], m["id"]);
    // A string is not converted to a boolean: the reply is an error that names the argument, the
    // command and the value it got.
    auto wrong = ipc(
        tmp, {{"cmd", "extract_zip_to_project"},
              {"args", {{"projectId", project_id}, {"zipPath", zip.string()}, {"resume", "yes"}}}});
    EXPECT_EQ(wrong,
              nlohmann::json({{"err", "invalid args `resume` for command `extract_zip_to_project`: "
                                      "invalid type: string \"yes\", expected a boolean"}}));

    // A failure inside the command arrives as "err" with the same text that the direct call gives
    // for a file that is no archive.
    write_file(tmp / "bad.zip", "nope");
    auto err =
        ipc(tmp, {{"cmd", "extract_zip_to_project"},
                  {"args", {{"projectId", project_id}, {"zipPath", (tmp / "bad.zip").string()}}}});
    EXPECT_EQ(err, nlohmann::json({{"err", "invalid Zip archive: Could not find EOCD"}}));
}

} // namespace
