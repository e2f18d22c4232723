// Pictures that stand for a model: the strict Base64 decoder, the images folder, page
// thumbnails and cover images.
#include "commands/covers.hpp"
#include "commands/models.hpp"
#include "commands/projects.hpp"
#include "commands/schema.hpp"
#include "file_bytes.hpp"
#include "temp_vault.hpp"
#include "vault_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace dizor;
using dizor::testing::read_file;
using dizor::testing::staged_files;
using dizor::testing::TempVault;
using dizor::testing::write_file;
namespace fs = std::filesystem;

namespace {

// Three bytes form a 24-bit number that is cut into four 6-bit indexes from the top. "ABC" is
// 0x414243, which gives 16, 20, 9 and 3, so QUJD. The tests use this to build input for the
// decoder under test.
std::string encode(const std::string& bytes) {
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The casts matter where char is signed: a byte such as 0x89 would otherwise widen to a
        // negative number and spoil the bits above it.
        const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 |
                           (unsigned char)bytes[i + 2];
        for (int k = 18; k >= 0; k -= 6)
            out.push_back(a[(v >> k) & 63]);
    }
    if (bytes.size() - i == 1) {
        // One byte left over fills two symbols, the second with four zero bits at its end: "A"
        // gives 16 and 16, so QQ==. The first index needs no mask, as v has at most 24 bits.
        const unsigned v = (unsigned char)bytes[i] << 16;
        out += {a[v >> 18], a[(v >> 12) & 63], '=', '='};
    } else if (bytes.size() - i == 2) {
        // Two bytes fill three symbols, the last with two zero bits at its end: "AB" gives 16, 20
        // and 8, so QUI=.
        const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
        out += {a[v >> 18], a[(v >> 12) & 63], a[(v >> 6) & 63], '='};
    }
    return out;
}

struct Decoded {
    const char* input;
    std::string expected; // bytes, or the error text when `error`
    bool error;
};

// The text to decode comes apart from c.input, which just labels failure messages; the data URL
// test decodes a stripped text but reports the original. An ASSERT leaves this function alone, so
// the caller's loop goes on with its next case.
void check(const Decoded& c, std::string_view input) {
    auto r = decode_base64_strict(input);
    if (c.error) {
        ASSERT_FALSE(r) << c.input;
        EXPECT_EQ(r.error(), c.expected) << c.input;
    } else {
        ASSERT_TRUE(r) << c.input << ": " << r.error();
        EXPECT_EQ(*r, c.expected) << c.input;
    }
}

} // namespace

// Errors give the byte value in decimal and its offset from 0, so "=" is symbol 61. Where several
// faults meet, the table fixes which one is named: A-CDE also has the bad length 5, yet the answer
// is its "-" at offset 1.
TEST(Base64, StrictDecodingTable) {
    // In QR== the R stands for 17, binary 010001, and a single byte uses just its top two bits.
    // The low four are not zero, so it is refused although it would decode to "A" like QQ==. In
    // QUJ= the J is 001001, with a set bit among the two unused ones.
    const Decoded cases[] = {
        {"", "", false},
        {"QQ==", "A", false},
        {"QUI=", "AB", false},
        {"QUJD", "ABC", false},
        {"QUJDRA==", "ABCD", false},
        {"+/+/", "\xfb\xff\xbf", false},
        // Padding missing, short or surplus.
        {"QQ", "Invalid padding", true},
        {"QQ=", "Invalid padding", true},
        {"QUJDRA=", "Invalid padding", true},
        {"QUJDRA", "Invalid padding", true},
        {"Q===", "Invalid symbol 61, offset 1.", true},
        {"QUJD====", "Invalid symbol 61, offset 4.", true},
        {"====", "Invalid symbol 61, offset 0.", true},
        // "=" anywhere but the end.
        {"QQ==QUJD", "Invalid symbol 61, offset 2.", true},
        {"QQ=A", "Invalid symbol 61, offset 2.", true},
        {"QU=JQUJD", "Invalid symbol 61, offset 2.", true},
        // A lone last symbol.
        {"QUJDR", "Invalid input length: 5", true},
        {"Q", "Invalid input length: 1", true},
        // Unused bits of the last symbol.
        {"QR==", "Invalid last symbol 82, offset 1.", true},
        {"QUJ=", "Invalid last symbol 74, offset 2.", true},
        // White space, line breaks and the URL-safe alphabet.
        {"QUJD\nQUJD", "Invalid symbol 10, offset 4.", true},
        {"QUJD\r\n", "Invalid symbol 13, offset 4.", true},
        {" QUJD", "Invalid symbol 32, offset 0.", true},
        {"Pz8-", "Invalid symbol 45, offset 3.", true},
        {"Pz8_", "Invalid symbol 95, offset 3.", true},
        {"Pz8_Pz8-", "Invalid symbol 95, offset 3.", true},
        // A stray last character is named before an earlier bad one.
        {"A-CD\n", "Invalid symbol 10, offset 4.", true},
        {"A-CDE", "Invalid symbol 45, offset 1.", true},
    };
    for (const auto& c : cases)
        check(c, c.input);
}

TEST(Base64, LongInputsDecodeAndNameTheRightOffset) {
    std::string bytes;
    // Since 7 is odd, the low byte of i * 7 + 3 runs through all 256 values before it repeats, so
    // the 1000 bytes cover the whole range.
    for (int i = 0; i < 1000; ++i)
        bytes.push_back(static_cast<char>(i * 7 + 3));
    // The short lengths give each kind of ending. 48 bytes make exactly 64 symbols, with one byte
    // less and one more beside it, and 1000 bytes end in a group with a single byte.
    for (std::size_t n : {0u, 1u, 2u, 3u, 47u, 48u, 49u, 1000u}) {
        auto r = decode_base64_strict(encode(bytes.substr(0, n)));
        ASSERT_TRUE(r) << n << ": " << r.error();
        EXPECT_TRUE(*r == bytes.substr(0, n)) << n;
    }
    std::string text = encode(bytes);
    // The text has 1336 symbols, so 777 lies well inside it. It is the second symbol of its group,
    // which shows that the offset names the symbol and not the group's start at 776.
    text[777] = '.';
    auto r = decode_base64_strict(text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Invalid symbol 46, offset 777.");
}

TEST(Base64, DataUrlPrefixes) {
    // PNG prefixes are taken off first, as many as there are, then JPEG ones. After jpeg + png the
    // PNG prefix is left over, and its ":" (58) is the first bad symbol. Offsets count in the
    // stripped text.
    const std::string png = "data:image/png;base64,", jpeg = "data:image/jpeg;base64,";
    struct Case {
        std::string input;
        Decoded result;
    } cases[] = {
        {png + "QUJD", {"", "ABC", false}},
        {png + png + "QUJD", {"", "ABC", false}},
        {jpeg + "QUJD", {"", "ABC", false}},
        {png + jpeg + jpeg + "QUJD", {"", "ABC", false}},
        {png, {"", "", false}},
        // The PNG prefix is only taken before the JPEG one.
        {jpeg + png + "QUJD", {"", "Invalid symbol 58, offset 4.", true}},
        {"DATA:image/png;base64,QUJD", {"", "Invalid symbol 58, offset 4.", true}},
        {"data:image/gif;base64,R0lG", {"", "Invalid symbol 58, offset 4.", true}},
        {" " + png + "QUJD", {"", "Invalid symbol 32, offset 0.", true}},
    };
    // The table leaves Decoded's input empty; the original text is filled in here as the label.
    // The pointer is good for the call because c outlives it.
    for (const auto& c : cases)
        check({c.input.c_str(), c.result.expected, c.result.error},
              strip_image_data_prefixes(c.input));
}

TEST(ModelId, PlainNameTable) {
    // Dots are refused just as the whole names "." and "..", so "a.b" and "..a" pass, as does a
    // space.
    for (const char* ok : {"abc", "0f8e2c1a-1111-4222-8333-944455556666", "a.b", "..a", "a b"})
        EXPECT_TRUE(is_plain_name(ok)) << ok;
    // These are std::string and not C strings so that the last one keeps its NUL byte. Cut off at
    // the NUL it would be "a", a plain name.
    const std::string refused[] = {"",     ".",     "..",  "a/b", "/abc",
                                   "a\\b", "..\\x", "c:x", "C:",  std::string("a\0b", 3)};
    for (const auto& bad : refused)
        EXPECT_FALSE(is_plain_name(bad)) << bad;
}

// GoogleTest builds a new fixture object for each test, so no test sees another's vault. v must
// stay declared before s, because members are initialised in that order and s refers to v's
// session.
class Covers : public ::testing::Test {
  protected:
    TempVault v;
    VaultSession& s = v.session();

    // The result is dereferenced unchecked, so this is for tests whose database is in place.
    Connection conn() { return std::move(*get_conn(s)); }

    // A model row; its files are not needed here.
    std::string add_model(const std::string& id) {
        Model m;
        m.id = id;
        m.name = id;
        m.category = "THREE_D";
        m.extension = "stl";
        m.original_filename = id + ".stl";
        m.file_path = "/nowhere/" + id + ".stl";
        m.maker_category = "other";
        // A fixed time in the past lets the tests see whether a command changed updated_at.
        m.created_at = m.updated_at = "2026-01-01T00:00:00+00:00";
        auto c = conn();
        EXPECT_TRUE(insert_model(c, m));
        return id;
    }

    // Needs an id that is in the catalogue, as the result of get_model is dereferenced directly.
    std::optional<std::string> thumbnail_of(const std::string& id) {
        return get_model(s, id)->thumbnail_path;
    }

    fs::path own_images(const std::string& id) { return v.vault() / "models" / id / "images"; }
};

TEST_F(Covers, ImagesFolderRule) {
    add_model("loose");
    add_model("linked");
    add_model("in-unfiled");
    auto project = create_project(s, "P");
    auto unfiled = create_project(s, "No folder");
    ASSERT_TRUE(project && unfiled);
    ASSERT_TRUE(add_model_to_project(s, project->id, "linked"));
    ASSERT_TRUE(add_model_to_project(s, unfiled->id, "in-unfiled"));
    auto c = conn();
    // An empty folder_path and, further down, a NULL one both count as no folder: the linked model
    // then falls back to its own images folder.
    ASSERT_TRUE(c.execute("UPDATE projects SET folder_path = '' WHERE id = ?1", {unfiled->id}));
    const std::string root = v.vault().string();
    EXPECT_EQ(*model_images_dir(c, "loose", root), own_images("loose"));
    EXPECT_EQ(*model_images_dir(c, "linked", root), fs::path(*project->folder_path) / "images");
    EXPECT_EQ(*model_images_dir(c, "in-unfiled", root), own_images("in-unfiled"));
    // An unknown id is no error at this level, since the rule just works out a path. Refusing such
    // a model is left to save_thumbnail and import_cover_image.
    EXPECT_EQ(*model_images_dir(c, "unknown", root), own_images("unknown"));
    ASSERT_TRUE(c.execute("UPDATE projects SET folder_path = NULL WHERE id = ?1", {unfiled->id}));
    EXPECT_EQ(*model_images_dir(c, "in-unfiled", root), own_images("in-unfiled"));
    // A vault root given with its separator gets no second one.
    EXPECT_EQ(model_images_dir(c, "loose", root + "/")->string(), own_images("loose").string());
    EXPECT_FALSE(fs::exists(own_images("loose"))) << "the rule makes nothing";
}

TEST_F(Covers, SaveThumbnailWritesDecodedBytesAndRecordsThePath) {
    const std::string id = add_model("m1");
    // The eight signature bytes contain both CR LF and a lone LF, so any line-end conversion on
    // the way to the file would show up in the comparison.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(300, '\x01');
    auto path = save_thumbnail(s, id, "data:image/png;base64," + encode(png));
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, (own_images(id) / "m1.png").string());
    EXPECT_TRUE(read_file(*path) == png);
    auto stored = get_model(s, id);
    EXPECT_EQ(stored->thumbnail_path, *path);
    EXPECT_EQ(stored->updated_at, "2026-01-01T00:00:00+00:00") << "updated_at stays";

    // A JPEG is stored as it came, under the same name; a second save replaces the first.
    const std::string jpeg = "\xff\xd8\xff\xe0 jpeg bytes";
    auto again = save_thumbnail(s, id, "data:image/jpeg;base64," + encode(jpeg));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *path);
    EXPECT_EQ(read_file(*path), jpeg);

    // Only a prefix: an empty file.
    auto empty = save_thumbnail(s, id, "data:image/png;base64,");
    ASSERT_TRUE(empty);
    EXPECT_EQ(fs::file_size(*empty), 0u);
}

TEST_F(Covers, SaveThumbnailGoesToTheProjectFolder) {
    const std::string id = add_model("m2");
    auto project = create_project(s, "P");
    ASSERT_TRUE(project && add_model_to_project(s, project->id, id));
    // The images folder is looked up when the picture is saved, so the link has to be made first.
    // The text carries no data URL prefix, which is accepted too.
    auto path = save_thumbnail(s, id, "QUJD");
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, (fs::path(*project->folder_path) / "images" / "m2.png").string());
    EXPECT_EQ(thumbnail_of(id), *path);
}

// A picture for a model the catalogue does not hold would be a file nothing names.
TEST_F(Covers, PicturesForAnUnknownModelAnswerAnErrorAndWriteNothing) {
    const fs::path src = v.path() / "c.png";
    // The source has to exist, or import_cover_image could fail over the missing picture instead
    // of the unknown model.
    write_file(src, "png");
    const std::pair<const char*, Result<std::string>> answers[] = {
        {"save_thumbnail", save_thumbnail(s, "ghost", "QUJD")},
        {"import_cover_image", import_cover_image(s, "ghost", src.string())},
    };
    for (const auto& [what, answer] : answers) {
        ASSERT_FALSE(answer) << what;
        EXPECT_EQ(answer.error(), "Model not found: ghost") << what;
    }
    EXPECT_FALSE(fs::exists(v.vault() / "models" / "ghost"));
    EXPECT_EQ(staged_files(v.vault()), 0u);
}

TEST_F(Covers, SaveThumbnailFailures) {
    const std::string id = add_model("m3");
    // A model id that is not a plain name writes nothing anywhere.
    for (const char* bad : {"", ".", "..", "../escape", "a/b", "a\\b", "c:x"}) {
        auto r = save_thumbnail(s, bad, "QUJD");
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error(), std::string("Invalid model id: ") + bad);
    }
    // This has to be checked before the next step, which makes m3's folder below models.
    EXPECT_TRUE(fs::is_empty(v.vault() / "models"));
    EXPECT_FALSE(fs::exists(v.vault() / "escape.png"));

    // Bad Base64: the folder is made, no file is written, the row is untouched.
    auto r = save_thumbnail(s, id, "QUJD\n");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Invalid symbol 10, offset 4.");
    EXPECT_TRUE(fs::is_directory(own_images(id)));
    EXPECT_FALSE(fs::exists(own_images(id) / "m3.png"));
    EXPECT_FALSE(thumbnail_of(id));

    // The images folder cannot be made.
    add_model("blocked");
    // A regular file sits where the model's folder belongs, so making the folder gives EEXIST,
    // error 17 on Linux.
    write_file(v.vault() / "models" / "blocked", "a file");
    r = save_thumbnail(s, "blocked", "QUJD");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "File exists (os error 17)");

    // The target is a folder: placing fails with the system's text, and the row keeps no
    // path to it.
    fs::create_directories(own_images(id) / "m3.png");
    r = save_thumbnail(s, id, "QUJD");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Is a directory (os error 21)");
    EXPECT_FALSE(thumbnail_of(id));
    // The folder has to go again, or the later check that no m3.png exists would fail because of
    // it.
    fs::remove(own_images(id) / "m3.png");

    // The update fails (a database that takes no writes): no file is written.
    ASSERT_TRUE(conn().execute("CREATE TRIGGER frozen BEFORE UPDATE ON models BEGIN "
                               "SELECT RAISE(ABORT, 'models are frozen'); END"));
    r = save_thumbnail(s, id, "QUJD");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "models are frozen");
    EXPECT_FALSE(fs::exists(own_images(id) / "m3.png"));
    EXPECT_FALSE(thumbnail_of(id));
    EXPECT_EQ(staged_files(v.vault()), 0u);

    // No database: nothing is made.
    VaultSession no_db("/nonexistent-folder/db/vault.db", v.vault().string());
    r = save_thumbnail(no_db, "fresh", "QUJD");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), get_conn(no_db).error());
    EXPECT_FALSE(fs::exists(own_images("fresh")));
}

TEST_F(Covers, CoverImageIsCopiedUnderALowerCaseExtension) {
    const std::string id = add_model("m4");
    // Of the source name just the extension is used, in lower case; the rest is replaced by the
    // model id and "_cover".
    const fs::path src = v.path() / "Cover Photo.JPG";
    write_file(src, "jpeg cover bytes");
    auto path = import_cover_image(s, id, src.string());
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, (own_images(id) / "m4_cover.jpg").string());
    EXPECT_EQ(read_file(*path), "jpeg cover bytes");
    auto stored = get_model(s, id);
    EXPECT_EQ(stored->thumbnail_path, *path);
    // Unlike save_thumbnail, importing a cover moves updated_at.
    EXPECT_NE(stored->updated_at, "2026-01-01T00:00:00+00:00");

    const fs::path bare = v.path() / "cover";
    write_file(bare, "no extension");
    auto plain = import_cover_image(s, id, bare.string());
    ASSERT_TRUE(plain) << plain.error();
    // Without an extension the stored name ends in the bare dot. It differs from m4_cover.jpg, so
    // the two files stand side by side and the row points to the newer one.
    EXPECT_EQ(*plain, (own_images(id) / "m4_cover.").string());
    EXPECT_TRUE(fs::exists(*path)) << "the earlier cover stays";

    // Into a linked project's images folder, replacing an earlier cover there.
    auto project = create_project(s, "P");
    ASSERT_TRUE(project && add_model_to_project(s, project->id, id));
    // New bytes under the same source name tell this copy apart from the one made earlier.
    write_file(src, "second cover");
    auto moved = import_cover_image(s, id, src.string());
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, (fs::path(*project->folder_path) / "images" / "m4_cover.jpg").string());
    EXPECT_EQ(read_file(*moved), "second cover");
}

TEST_F(Covers, StoredCoverPickedAgainKeepsItsBytes) {
    const std::string id = add_model("m6");
    const fs::path src = v.path() / "cover.png";
    write_file(src, "cover bytes");
    auto first = import_cover_image(s, id, src.string());
    ASSERT_TRUE(first) << first.error();
    // The stored copy itself, and the same file under another name, are already in place.
    const fs::path linked = v.path() / "linked.png";
    // A hard link is another name for the same file, so comparing path texts would not notice that
    // source and target are one. Opening the target for writing would then empty the source before
    // it was read.
    fs::create_hard_link(*first, linked);
    for (const std::string& again : {*first, linked.string()}) {
        auto r = import_cover_image(s, id, again);
        ASSERT_TRUE(r) << again << ": " << r.error();
        // Both sources end in .png, so the target name is the same as before and the recorded path
        // does not change.
        EXPECT_EQ(*r, *first);
        EXPECT_EQ(read_file(*first), "cover bytes") << again;
        EXPECT_EQ(thumbnail_of(id), *first);
    }
}

TEST_F(Covers, CoverImageFailures) {
    const std::string id = add_model("m5");
    const fs::path missing = v.path() / "missing.png";
    auto r = import_cover_image(s, id, missing.string());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Image not found: " + missing.string());
    EXPECT_FALSE(fs::exists(v.vault() / "models" / id)) << "nothing is made";

    const fs::path src = v.path() / "c.png";
    write_file(src, "png");
    r = import_cover_image(s, "../x", src.string());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Invalid model id: ../x");

    // A folder, a FIFO or a device is named for what it is, without being read.
    fs::create_directories(v.path() / "folder.png");
    const fs::path fifo = v.path() / "pipe.png";
    // Opening a FIFO for reading waits until a writer comes, and /dev/zero has no end, so an
    // import that tried to read them would hang the test. The kind must be found out beforehand.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::pair<std::string, std::string> not_files[] = {
        {(v.path() / "folder.png").string(), "Not a file but a folder: "},
        {fifo.string(), "Not a file but a named pipe (FIFO): "},
        {"/dev/zero", "Not a file but a device: "},
        {"/dev/null", "Not a file but a device: "},
    };
    for (const auto& [p, text] : not_files) {
        r = import_cover_image(s, id, p);
        ASSERT_FALSE(r) << p;
        EXPECT_EQ(r.error(), text + p);
    }
    // After all these refusals the row still has no thumbnail path.
    EXPECT_FALSE(thumbnail_of(id));

    // The update fails: no copy is left.
    ASSERT_TRUE(conn().execute("CREATE TRIGGER frozen BEFORE UPDATE ON models BEGIN "
                               "SELECT RAISE(ABORT, 'models are frozen'); END"));
    r = import_cover_image(s, id, src.string());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "models are frozen");
    EXPECT_FALSE(fs::exists(own_images(id) / "m5_cover.png"));
    EXPECT_EQ(staged_files(v.vault()), 0u);
}
