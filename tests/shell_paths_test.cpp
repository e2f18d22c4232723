// The shell's path rules: which embedded asset answers a page request, what a local-file
// address decodes to and may read, byte ranges, and the file-system plugin's scope.
#include "shell/answer_file.hpp"
#include "shell/extension_folder.hpp"
#include "shell/fs_plugin.hpp"
#include "shell/local_file.hpp"
#include "shell/page_path.hpp"
#include "shell/path_scope.hpp"
#include "shell/uri_text.hpp"
#include "temp_dir.hpp"
#include "temp_vault.hpp"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace dizor::shell {
namespace {

namespace fs = std::filesystem;

// A request is percent-decoded, its slashes are tidied, and it is then tried as it stands, with
// ".html" added, and with "/index.html" added. Whatever is still not found gets "/index.html", so
// that routes such as "/models" load the page. This covers a missing script and undecodable bytes
// too.
TEST(PageAsset, ResolvesRequestsWithTheRouteFallback) {
    // The transparent comparator std::less<> lets the lambda below look up a string_view without
    // building a string.
    const std::set<std::string, std::less<>> assets = {
        "/index.html",      "/favicon.ico", "/assets/app.js", "/about.html",
        "/docs/index.html", "/a b.txt",     "/café.txt"};
    const auto exists = [&](std::string_view k) { return assets.count(k) > 0; };
    const std::pair<const char*, const char*> cases[] = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"//", "/index.html"},
        {"/index.html", "/index.html"},
        {"/favicon.ico", "/favicon.ico"},
        {"/assets/app.js", "/assets/app.js"},
        {"/assets/app.js/", "/assets/app.js"},
        {"/assets\\app.js", "/assets/app.js"},
        {"/assets//app.js", "/assets/app.js"},
        {"/about", "/about.html"},
        {"/docs", "/docs/index.html"},
        {"/docs/", "/docs/index.html"},
        {"/a%20b.txt", "/a b.txt"},
        {"/caf%C3%A9.txt", "/café.txt"},
        {"/projects/3f1c0a6e-1111-4222-8333-944455556666", "/index.html"},
        {"/models", "/index.html"},
        {"/settings/", "/index.html"},
        {"/assets/missing.js", "/index.html"},
        {"/%FF%FE", "/index.html"},
    };
    for (const auto& [request, key] : cases)
        EXPECT_EQ(resolve_page_asset(request, exists), key) << request;
    // The fallback is itself looked up, so without an index page there is no answer at all.
    EXPECT_EQ(resolve_page_asset("/x", [](std::string_view) { return false; }), std::nullopt);
}

// Both decoders agree on well-formed input. The lossy one keeps a broken escape such as "%2" as
// text and replaces a bad byte with U+FFFD, three bytes in UTF-8; the strict one returns nothing
// in the cases that cannot be decoded.
TEST(PercentDecoding, ReplacesInvalidUtf8OnlyWhenLossy) {
    EXPECT_EQ(percent_decode_lossy("a%20b%2"), "a b%2");
    EXPECT_EQ(percent_decode_lossy("%FFx"), "\xEF\xBF\xBDx");
    EXPECT_EQ(percent_decode_lossy("%C3%A9"), "é");
    EXPECT_EQ(percent_decode_strict("%C3%A9"), "é");
    EXPECT_EQ(percent_decode_strict("%FF"), std::nullopt);
    EXPECT_EQ(percent_decode_strict("%ED%A0%80"), std::nullopt); // a lone surrogate
    EXPECT_EQ(percent_decode_strict("%zz"), std::nullopt);
}

// The whole path travels as one component with its slashes written as %2F. Query and fragment are
// cut off before decoding; the other way round, the "%231" in the second case would become "#1"
// and end the path early. A decoded NUL is refused because C file calls would stop at it and open
// "/tmp/x" instead.
TEST(AssetUrl, DecodesTheFullPathFromOneComponent) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"asset://localhost/%2Fhome%2Fu%2Fmodel.stl", "/home/u/model.stl"},
        {"asset://localhost/%2Fhome%2Fu%2Fa%20b%20%231%20%25.stl", "/home/u/a b #1 %.stl"},
        {"asset://localhost/%2Fhome%2Fu%2Fcaf%C3%A9%2F%E6%A8%A1.png", "/home/u/café/模.png"},
        {"asset://localhost/%2Ftmp%2Fx.png?v=2", "/tmp/x.png"},
        {"asset://localhost/%2Ftmp%2Fx.png#top", "/tmp/x.png"},
        {"asset://localhost/C%3A%5CUsers%5Cx.stl", "C:\\Users\\x.stl"},
        {"asset://localhost/", std::nullopt},
        {"asset://localhost", std::nullopt},
        {"asset://elsewhere/%2Ftmp%2Fx", std::nullopt},
        {"dizor://localhost/%2Ftmp%2Fx", std::nullopt},
        {"asset://localhost/%2Ftmp%2F%FF", std::nullopt},
        {"asset://localhost/%2Ftmp%2Fx%00.png", std::nullopt},
        {"asset://localhost/%2Ftmp%2G", std::nullopt},
    };
    for (const auto& [uri, path] : cases)
        EXPECT_EQ(asset_url_to_path(uri), path) << uri;
}

// "asked" tells whether the query has a render key at all, "valid" whether its value is usable, so
// a bad size can be told apart from a plain request. The key must match whole: "renderer" does not
// count.
TEST(AssetAddresses, RenderSizeComesFromTheQuery) {
    struct Case {
        const char* uri;
        bool asked, valid;
        std::uint32_t width, height;
    };
    // The width must be 1 to 16384. The height may be left out or 0, and both read as 0, so "800"
    // and "800x0" are the same request. An invalid value leaves both sizes at 0.
    const Case cases[] = {
        {"asset://localhost/%2Fa.svg", false, false, 0, 0},
        {"asset://localhost/%2Fa.svg?v=2", false, false, 0, 0},
        {"asset://localhost/%2Fa.svg?render=256x192", true, true, 256, 192},
        {"asset://localhost/%2Fa.svg?v=2&render=800", true, true, 800, 0},
        {"asset://localhost/%2Fa.svg?render=800x0#top", true, true, 800, 0},
        {"asset://localhost/%2Fa.svg?render=16384x16384", true, true, 16384, 16384},
        {"asset://localhost/%2Fa.svg?render=16385x10", true, false, 0, 0},
        {"asset://localhost/%2Fa.svg?render=10x16385", true, false, 0, 0},
        {"asset://localhost/%2Fa.svg?render=0x10", true, false, 0, 0},
        {"asset://localhost/%2Fa.svg?render=", true, false, 0, 0},
        {"asset://localhost/%2Fa.svg?render", true, false, 0, 0},
        {"asset://localhost/%2Fa.svg?render=-5", true, false, 0, 0},
        {"asset://localhost/%2Fa.svg?render=5x", true, false, 0, 0},
        {"asset://localhost/%2Fa.svg?renderer=5", false, false, 0, 0},
    };
    for (const auto& c : cases) {
        const RenderRequest r = render_request_of(c.uri);
        EXPECT_EQ(r.asked, c.asked) << c.uri;
        EXPECT_EQ(r.valid, c.valid) << c.uri;
        EXPECT_EQ(r.width, c.width) << c.uri;
        EXPECT_EQ(r.height, c.height) << c.uri;
    }
}

// Three outcomes: a range to serve, a well-formed range that the file cannot satisfy, and a header
// to be treated as if it asked for no range.
TEST(ByteRanges, ParseAgainstTheFileSize) {
    struct Case {
        const char* header;
        std::uint64_t size;
        RangeResult result;
        std::uint64_t first, last;
    };
    // Both ends are inclusive, so the last byte of 1000 is 999. "-100" counts from the end, 1000 -
    // 100 = 900, and "-5000" is held at 0. An end past the file is cut to 999, but a start at 1000
    // is unsatisfiable, as is any range of an empty file. Reversed, multiple or non-numeric ranges
    // give None.
    const Case cases[] = {
        {"bytes=0-99", 1000, RangeResult::Satisfiable, 0, 99},
        {"bytes=100-", 1000, RangeResult::Satisfiable, 100, 999},
        {"bytes=-100", 1000, RangeResult::Satisfiable, 900, 999},
        {"bytes=-5000", 1000, RangeResult::Satisfiable, 0, 999},
        {"bytes=990-2000", 1000, RangeResult::Satisfiable, 990, 999},
        {" bytes=1-2 ", 1000, RangeResult::Satisfiable, 1, 2},
        {"bytes=1000-", 1000, RangeResult::Unsatisfiable, 0, 0},
        {"bytes=-0", 1000, RangeResult::Unsatisfiable, 0, 0},
        {"bytes=0-", 0, RangeResult::Unsatisfiable, 0, 0},
        {"bytes=5-1", 1000, RangeResult::None, 0, 0},
        {"bytes=0-1,5-6", 1000, RangeResult::None, 0, 0},
        {"items=0-1", 1000, RangeResult::None, 0, 0},
        {"bytes=a-b", 1000, RangeResult::None, 0, 0},
        {"", 1000, RangeResult::None, 0, 0},
    };
    for (const auto& c : cases) {
        ByteRange r;
        ASSERT_EQ(parse_range(c.header, c.size, r), c.result) << c.header;
        // The bounds are compared only here, since they have no meaning for the other two results.
        if (c.result == RangeResult::Satisfiable) {
            EXPECT_EQ(r.first, c.first) << c.header;
            EXPECT_EQ(r.last, c.last) << c.header;
        }
    }
}

// A status of 0 admits the path and 403 refuses it. A directory grant covers the directory and
// what lies below it; a file grant covers neither siblings nor the parent.
TEST(LocalFileAccess, AdmitsTheScopeAndRefusesTheRest) {
    PathScope scope;
    scope.allow_directory("/home/u/Documents/VANDREL3RAvoda");
    scope.allow_file("/media/usb/picked.stl");
    // The prefix must end at a slash, otherwise "VANDREL3RAvoda-other" would pass. Doubled slashes
    // are harmless, but any "." or ".." component is refused outright, even "./a.stl", which would
    // stay inside. A relative path is refused as well.
    const std::pair<const char*, int> cases[] = {
        {"/home/u/Documents/VANDREL3RAvoda", 0},
        {"/home/u/Documents/VANDREL3RAvoda/models/m/files/a.stl", 0},
        {"/home/u/Documents/VANDREL3RAvoda//models/a.stl", 0},
        {"/media/usb/picked.stl", 0},
        {"/media/usb/other.stl", 403},
        {"/media/usb", 403},
        {"/home/u/Documents/VANDREL3RAvoda-other/a.stl", 403},
        {"/home/u/Documents/VANDREL3RAvoda/../secret.txt", 403},
        {"/home/u/Documents/VANDREL3RAvoda/./a.stl", 403},
        {"home/u/Documents/VANDREL3RAvoda/a.stl", 403},
        {"/etc/passwd", 403},
    };
    for (const auto& [path, status] : cases)
        EXPECT_EQ(access_status(scope, path), status) << path;
}

// A local file is judged by where it really is: a link in the scope that leads out of it is
// refused, a link the user picked is followed, and the vault may be reached through a link.
class LocalFileOpen : public ::testing::Test {
  protected:
    void SetUp() override {
        const fs::path root = home_.path();
        // The vault is named through docs-link while its files live under docs. The link has to be
        // made before the first write through vault_.
        vault_ = root / "docs-link" / "VANDREL3RAvoda";
        fs::create_directories(root / "docs" / "VANDREL3RAvoda" / "files");
        fs::create_directories(root / "outside");
        fs::create_directory_symlink(root / "docs", root / "docs-link");
        std::ofstream(vault_ / "files" / "a.txt") << "inside";
        std::ofstream(root / "outside" / "secret.txt") << "secret";
        std::ofstream(root / "outside" / "picked.stl") << "picked";
        fs::create_symlink(root / "outside" / "secret.txt", vault_ / "files" / "out-link");
        fs::create_symlink("a.txt", vault_ / "files" / "in-link");
        // Relative to the real files folder, the three steps up lead through VANDREL3RAvoda and
        // docs to the root, then down into outside.
        fs::create_symlink("../../../outside/secret.txt", vault_ / "files" / "rel-out-link");
        fs::create_directory_symlink(root / "outside", vault_ / "out-dir");
        fs::create_symlink(root / "outside" / "picked.stl", root / "picked-link.stl");
        scope_.allow_directory(vault_.string());
        // Grants the link and not its target, to test that a picked link may lead out of the
        // vault.
        scope_.allow_file((root / "picked-link.stl").string());
    }
    testing::TempHome home_;
    fs::path vault_;
    PathScope scope_;
};

TEST_F(LocalFileOpen, FollowsLinksOnlyWhereTheyStayInTheScope) {
    const fs::path root = home_.path();
    // The target decides: links staying in the vault open, links leaving it give 403 whether
    // absolute, relative or through a linked directory. Granting picked-link.stl admits the file
    // it names under its own path too, but not its neighbour secret.txt. A missing file inside the
    // scope is 404, and a directory is 403.
    const std::pair<fs::path, int> cases[] = {
        {vault_ / "files" / "a.txt", 0},
        {root / "docs" / "VANDREL3RAvoda" / "files" / "a.txt", 0},
        {vault_ / "files" / "in-link", 0},
        {root / "picked-link.stl", 0},
        {vault_ / "files" / "out-link", 403},
        {vault_ / "files" / "rel-out-link", 403},
        {vault_ / "out-dir" / "secret.txt", 403},
        {root / "outside" / "secret.txt", 403},
        {root / "outside" / "picked.stl", 0}, // what the picked link names
        {vault_ / "files" / "missing.png", 404},
        {vault_ / "files", 403},
    };
    for (const auto& [path, status] : cases) {
        LocalFile f = open_local_file(scope_, path.string());
        EXPECT_EQ(f.status, status) << path;
        if (status == 0) {
            EXPECT_GE(f.file.fd(), 0) << path;
        }
    }
    LocalFile f = open_local_file(scope_, (vault_ / "files" / "in-link").string());
    ASSERT_EQ(f.status, 0);
    // The size is that of the opened target, "inside" with 6 bytes, not the 5 characters of the
    // link's own text "a.txt".
    EXPECT_EQ(f.size, 6u);
}

// Opening a FIFO for reading waits for a writer; on the main loop that would freeze the window.
TEST_F(LocalFileOpen, RefusesAFifoWithoutWaitingForAWriter) {
    const fs::path fifo = vault_ / "files" / "pipe.stl";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Runs the call on another thread and gives it five seconds. ADD_FAILURE does not leave the
    // lambda, so on a timeout the writer below still gets opened; without it get() would wait for
    // the stuck thread forever.
    const auto bounded = [&](auto run) {
        auto result = std::async(std::launch::async, run);
        if (result.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
            ADD_FAILURE() << "blocked on the FIFO";
            ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)); // lets the blocked open return
        }
        return result.get();
    };
    // The FIFO lies inside the granted vault, so the refusal comes from the kind of file and not
    // from the scope.
    EXPECT_EQ(bounded([&] { return open_local_file(scope_, fifo.string()).status; }), 403);
    auto read = bounded([&] {
        return fs_operation(scope_, "read_file", {{"path", fifo.string()}});
    });
    // The outer value says that the plugin offers read_file; the inner result carries the refusal.
    ASSERT_TRUE(read);
    EXPECT_FALSE(*read);
}

// The extension is compared without regard to case and taken from the last component only: the dot
// in "/x.y/noext" belongs to a folder, so the generic type is used.
TEST(ContentType, FollowsTheExtension) {
    EXPECT_EQ(content_type_for("/index.html"), "text/html");
    EXPECT_EQ(content_type_for("/assets/index-abc.js"), "text/javascript");
    EXPECT_EQ(content_type_for("/x/Model.STL"), "model/stl");
    EXPECT_EQ(content_type_for("/x/font.woff2"), "font/woff2");
    EXPECT_EQ(content_type_for("/x.y/noext"), "application/octet-stream");
}

// Only an empty host or "localhost" means this machine. Another host is a network share and has no
// local path.
TEST(FileUri, TurnsIntoALocalPath) {
    EXPECT_EQ(file_uri_to_path("file:///home/u/a%20b.stl"), "/home/u/a b.stl");
    EXPECT_EQ(file_uri_to_path("file://localhost/tmp/x"), "/tmp/x");
    EXPECT_EQ(file_uri_to_path("file://server/share/x"), std::nullopt);
    EXPECT_EQ(file_uri_to_path("https://x.test/a"), std::nullopt);
}

// The file-system plugin reaches only what the user picked or dropped in this run.
class FsScope : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = home_.path() / "picked";
        fs::create_directories(dir_ / "sub");
        write(dir_ / "a.txt", "alpha");
        // The byte 0xFF never occurs in UTF-8, so this file tells a lossy text read from a strict
        // one.
        write(dir_ / "bad.txt", std::string("ok\xFF", 3));
        // The explicit length is needed: the data starts with a NUL, and a string built from the
        // bare literal would be empty.
        write(dir_ / "sub" / "b.bin", std::string("\x00\x01\xFE", 3));
        write(home_.path() / "secret.txt", "secret");
    }
    static void write(const fs::path& p, const std::string& data) {
        std::ofstream(p, std::ios::binary) << data;
    }
    // fs_operation() answers in two layers: an optional that is empty if the plugin lacks the
    // operation, and inside it the operation's own result. This helper records a missing operation
    // as a test failure and hands on the inner result.
    Result<nlohmann::json> op(const char* name, const fs::path& path) {
        auto r = fs_operation(scope_, name, {{"path", path.string()}});
        EXPECT_TRUE(r.has_value()) << name;
        return r ? std::move(*r) : Result<nlohmann::json>(fail("not offered"));
    }
    testing::TempHome home_;
    fs::path dir_;
    PathScope scope_;
};

// The scope starts empty, so even "exists" is refused with an error and does not reveal whether
// the file is there. Picking one file opens that file, not its siblings or its folder.
TEST_F(FsScope, RefusesEveryPathUntilTheUserPicksIt) {
    for (const char* name : {"read_file", "read_text_file", "exists", "stat", "read_dir"}) {
        auto r = op(name, dir_ / "a.txt");
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error(), "forbidden path: " + (dir_ / "a.txt").string());
    }
    scope_.allow_file((dir_ / "a.txt").string());
    EXPECT_EQ(*op("read_text_file", dir_ / "a.txt"), "alpha");
    // File content comes back as a JSON array of byte values, here the codes of a, l, p, h, a.
    EXPECT_EQ(*op("read_file", dir_ / "a.txt"), nlohmann::json({97, 108, 112, 104, 97}));
    EXPECT_FALSE(op("read_text_file", dir_ / "bad.txt")); // a sibling of the picked file
    EXPECT_FALSE(op("read_dir", dir_));
}

// A directory grant reaches down to sub/b.bin, but not through ".." or to the folder's parent.
TEST_F(FsScope, AdmitsADroppedFolderWithEverythingBelowIt) {
    scope_.allow_directory(dir_.string());
    auto list = op("read_dir", dir_);
    ASSERT_TRUE(list) << list.error();
    std::set<std::string> names;
    for (const auto& e : *list)
        names.insert(e["name"].get<std::string>());
    // The listing holds direct children only, so b.bin inside sub does not appear.
    EXPECT_EQ(names, (std::set<std::string>{"a.txt", "bad.txt", "sub"}));
    EXPECT_EQ(*op("read_file", dir_ / "sub" / "b.bin"), nlohmann::json({0, 1, 254}));
    // Text reading replaces the bad byte 0xFF with U+FFFD instead of failing.
    EXPECT_EQ(*op("read_text_file", dir_ / "bad.txt"), "ok\xEF\xBF\xBD");
    // Inside the scope a missing path is a plain false for "exists", while reading it is an error
    // carrying the system's number 2, ENOENT.
    EXPECT_EQ(*op("exists", dir_ / "missing"), false);
    auto st = op("stat", dir_ / "a.txt");
    ASSERT_TRUE(st);
    EXPECT_EQ((*st)["size"], 5);
    EXPECT_EQ((*st)["isFile"], true);
    auto missing = op("read_file", dir_ / "missing");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos);
    EXPECT_FALSE(op("read_text_file", dir_ / ".." / "secret.txt"));
    EXPECT_FALSE(op("read_text_file", home_.path() / "secret.txt"));
}

// The path as written lies in the picked folder, so only resolving the link shows that it leads
// out. The error names the link as it was asked for, not where it points.
TEST_F(FsScope, RefusesALinkThatLeadsOutOfThePickedFolder) {
    fs::create_symlink(home_.path() / "secret.txt", dir_ / "link.txt");
    fs::create_symlink("a.txt", dir_ / "same.txt");
    scope_.allow_directory(dir_.string());
    for (const char* name : {"read_file", "read_text_file", "exists", "stat"}) {
        auto r = op(name, dir_ / "link.txt");
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error(), "forbidden path: " + (dir_ / "link.txt").string());
    }
    EXPECT_EQ(*op("read_text_file", dir_ / "same.txt"), "alpha");
    auto st = op("stat", dir_ / "same.txt");
    ASSERT_TRUE(st);
    // The link is noticed although reading it yields the target's content.
    EXPECT_EQ((*st)["isSymlink"], true);
}

// The scope covers the file, so an empty answer can only mean that the operation does not exist
// here. The gate's grant table lists write_file, remove, mkdir, copy_file and lstat all the same:
// passing the gate is not enough.
TEST_F(FsScope, OffersOnlyTheReadOperations) {
    scope_.allow_directory(dir_.string());
    for (const char* name : {"write_file", "remove", "mkdir", "copy_file", "lstat", "size", ""})
        EXPECT_FALSE(fs_operation(scope_, name, {{"path", (dir_ / "a.txt").string()}})) << name;
    // A missing path argument is a failure of an offered operation: the outer value is present and
    // the inner result holds an error.
    auto r = fs_operation(scope_, "read_file", nlohmann::json::object());
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
}

// Tries an empty text, one with multi-byte characters, and one a byte over the threshold. The
// function seals whatever length it is given; choosing by length is left to AnswerSpill.
TEST(AnswerFile, HoldsTheTextAndRefusesEveryChange) {
    for (const std::string& text : {std::string(), std::string("[{\"name\":\"é😀\"}]"),
                                    std::string(kAnswerFileThreshold + 1, 'x')}) {
        auto file = sealed_answer_file(text);
        ASSERT_TRUE(file) << file.error();
        std::string back(text.size(), '\0');
        ASSERT_EQ(pread(file->fd(), back.data(), back.size(), 0),
                  static_cast<ssize_t>(back.size()));
        EXPECT_EQ(back, text);
        // F_SEAL_SEAL closes the set, so no further seal can be added. The write and the growth by
        // one byte below must then fail, even through the descriptor that made the file.
        EXPECT_EQ(fcntl(file->fd(), F_GET_SEALS),
                  F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
        EXPECT_EQ(pwrite(file->fd(), "y", 1, 0), -1);
        EXPECT_NE(ftruncate(file->fd(), static_cast<off_t>(text.size() + 1)), 0);
    }
}

TEST(AnswerSpill, KeepsShortAnswersAndMovesLongOnesToASealedFile) {
    // Each piece is this plus one digit, so three always exceed the threshold whatever the
    // division drops. With a threshold of 100, a piece would be 33 + 1 = 34 bytes: two make 68 and
    // stay in memory, three make 102 and go to a file.
    const std::string piece(kAnswerFileThreshold / 3, 'a');
    struct Case {
        int pieces;
        bool to_file;
    } cases[] = {{0, false}, {1, false}, {2, false}, {3, true}, {7, true}};
    for (const auto& c : cases) {
        AnswerSpill spill;
        std::string whole;
        for (int i = 0; i < c.pieces; ++i) {
            const std::string p = piece + char('0' + i); // pieces tell apart their order
            spill.write(p);
            whole += p;
        }
        auto answer = spill.finish();
        ASSERT_TRUE(answer) << answer.error();
        // Two layers again: the result says whether finishing worked, and the optional inside
        // holds a file only for a long answer.
        ASSERT_EQ(answer->has_value(), c.to_file) << c.pieces;
        if (!c.to_file) {
            EXPECT_EQ(spill.text(), whole);
            continue;
        }
        // Once moved to the file, the text is no longer kept in memory as well.
        EXPECT_TRUE(spill.text().empty());
        const int fd = (*answer)->fd();
        // One byte longer than expected, so that pread() would also return a surplus byte. A count
        // equal to whole.size() shows that the file ends there.
        std::string back(whole.size() + 1, '\0');
        ASSERT_EQ(pread(fd, back.data(), back.size(), 0), static_cast<ssize_t>(whole.size()));
        back.resize(whole.size());
        // Compared as a bool, so a mismatch prints the number of pieces and not two long strings.
        EXPECT_TRUE(back == whole) << c.pieces;
        EXPECT_EQ(fcntl(fd, F_GET_SEALS), F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    }
}

// Two places are tried: "web-extensions" beside the executable, then the installed layout under
// the sibling "lib". A folder counts only if it holds the module as a file, and the one beside the
// executable wins if both do.
TEST(PageChannelFolder, FindsTheModuleBesideTheExecutableOrInTheInstalledLayout) {
    testing::TempDir root;
    const fs::path bin = root / "bin";
    fs::create_directories(bin);
    EXPECT_EQ(page_channel_folder(bin), std::nullopt);

    const fs::path installed = root / "lib/vandrel-3d-dizor/web-extensions";
    fs::create_directories(installed);
    EXPECT_EQ(page_channel_folder(bin), std::nullopt) << "an empty folder is no extension";
    std::ofstream(installed / std::string(kPageChannelModule)) << "x";
    EXPECT_EQ(page_channel_folder(bin), installed);

    const fs::path beside = bin / "web-extensions";
    // A directory bearing the module's name must not count, so the installed folder is still the
    // answer.
    fs::create_directories(beside / std::string(kPageChannelModule)); // a folder of that name
    EXPECT_EQ(page_channel_folder(bin), installed);
    // The directory has to go first, or the stream below could not create a file of the same name.
    fs::remove(beside / std::string(kPageChannelModule));
    std::ofstream(beside / std::string(kPageChannelModule)) << "x";
    EXPECT_EQ(page_channel_folder(bin), beside);
}

} // namespace
} // namespace dizor::shell
