// The zip reader: names, every codec against real archivers' output, the Deflate64 inflater,
// and the errors of damaged and unsupported archives.
#include "archive/inflate64.hpp"
#include "archive/zip_names.hpp"
#include "archive/zip_reader.hpp"
#include "base/utf8.hpp"
#include "zip_test_util.hpp"

#include "zlib_compress.hpp"

#include <gtest/gtest.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <functional>
#include <map>

using namespace dizor;
using namespace dizor::archive;
using namespace dizor::testing;

namespace {

std::vector<uint8_t> bytes_of(const std::string& s) {
    return {s.begin(), s.end()};
}

// Decodes a whole raw stream held in memory.
Result<std::string> inflate_all(const std::string& stream, Inflater::Format format) {
    // The bytes are declared before the inflater and so outlive it. An empty chunk marks the end
    // of the stream; on an error the output gathered so far is dropped, whereas read_entry returns
    // it.
    auto data = std::make_shared<std::vector<uint8_t>>(bytes_of(stream));
    Inflater inf(std::make_unique<MemorySource>(*data), format);
    std::string out;
    for (;;) {
        auto chunk = inf.next();
        if (!chunk) return chunk.take_error();
        if (chunk->empty()) return out;
        out.append(reinterpret_cast<const char*>(chunk->data()), chunk->size());
    }
}

std::string zlib_raw_deflate(const std::string& in, int level, int strategy) {
    // Negative window bits ask zlib for a bare Deflate stream without the zlib header and trailing
    // checksum, which is the form a zip entry holds.
    return dizor::testing::zlib_compress(in, -MAX_WBITS, level, strategy);
}

// Writes Deflate bit streams by hand with the fixed Huffman codes, so that a test can use
// codes no encoder at hand emits (Deflate64's 16-bit length code 285, distances past 32 KiB).
class BitWriter {
  public:
    // Block types and extra bits go least significant bit first: bits(1, 2) pushes 1, then 0. With
    // n = 0 nothing is written, which matches without extra bits rely on.
    void bits(uint32_t value, unsigned n) {
        for (unsigned i = 0; i < n; ++i)
            push((value >> i) & 1);
    }
    // Huffman codes go most significant bit first.
    void code(uint32_t value, unsigned n) {
        // The test comes before the decrement, so the unsigned index stops at 0 and never wraps
        // inside the body. code(1, 5) pushes 0, 0, 0, 0, 1.
        for (unsigned i = n; i-- > 0;)
            push((value >> i) & 1);
    }
    // Deflate's fixed table has four ranges, with code lengths 8, 9, 7 and 8. Symbol 97 becomes
    // 0x30 + 97 = 0x91 in 8 bits, 257 becomes 1 in 7 bits and 285 becomes 0xC0 + 5 = 0xC5 in 8
    // bits.
    void fixed_symbol(unsigned sym) {
        if (sym < 144)
            code(0x30 + sym, 8);
        else if (sym < 256)
            code(0x190 + sym - 144, 9);
        else if (sym < 280)
            code(sym - 256, 7);
        else
            code(0xC0 + sym - 280, 8);
    }
    void literal(uint8_t b) { fixed_symbol(b); }
    // Zero bits fill up the last byte. The partial byte is not cleared, so a second call would
    // append it again: call this once, as the last step.
    std::string finish() {
        if (nbits_) out_ += static_cast<char>(cur_);
        return out_;
    }

  private:
    // A byte fills from its lowest bit up, as Deflate packs them. A full byte moves to out_ at
    // once, so between calls cur_ holds 0 to 7 bits.
    void push(unsigned bit) {
        cur_ |= bit << nbits_;
        if (++nbits_ == 8) {
            out_ += static_cast<char>(cur_);
            cur_ = 0;
            nbits_ = 0;
        }
    }
    std::string out_;
    unsigned cur_ = 0, nbits_ = 0;
};

// A Deflate64 stream with long literal runs, then matches that need the 64 KiB window and
// the 16-bit length code; `expected` receives what it decodes to.
std::string hand_made_deflate64(std::string& expected) {
    BitWriter w;
    w.bits(1, 1); // last block
    w.bits(1, 2); // fixed codes
    // The 70,000 literals come first so that the farthest distance used below, 65,536, still
    // points at bytes already written.
    expected = sample_bytes(70000, 7);
    for (char c : expected)
        w.literal(static_cast<uint8_t>(c));
    // Writes one match in the order Deflate reads it: length symbol, its extra bits, distance
    // code, its extra bits. Length and distance are passed both as codes and as plain numbers; the
    // two must agree, since the expected text is built from the plain ones.
    auto match = [&](unsigned len_sym, uint32_t len_extra, unsigned len_bits, size_t length,
                     unsigned dist_sym, uint32_t dist_extra, unsigned dist_bits, size_t dist) {
        w.fixed_symbol(len_sym);
        w.bits(len_extra, len_bits);
        w.code(dist_sym, 5);
        w.bits(dist_extra, dist_bits);
        // Copied byte by byte because a match may overlap its own output: with distance 1 and
        // length 3 the last byte is repeated three times.
        for (size_t i = 0; i < length; ++i)
            expected += expected[expected.size() - dist];
    };
    // Extra bits are the offset from a code's base: 3 for length code 285, 32,769 for distance
    // code 30 and 49,153 for 31. So distance 40,000 is code 30 plus 7,231, and 65,536 is code 31
    // plus 16,383, the most that 14 bits hold.
    match(285, 997, 16, 1000, 30, 40000 - 32769, 14, 40000);    // 3 + 997, far back
    match(285, 65535, 16, 65538, 31, 65536 - 49153, 14, 65536); // longest, farthest
    match(285, 0, 16, 3, 0, 0, 0, 1);                           // shortest through 285
    match(284, 31, 5, 258, 29, 30000 - 24577, 13, 30000);       // 227 + 31 = 258 in Deflate64
    match(257, 0, 0, 3, 3, 0, 0, 4);
    w.fixed_symbol(256);
    return w.finish();
}

TEST(ZipNames, PlainComponentsKeepOnlyNormalNames) {
    // Both slashes separate parts. Empty parts, "." and ".." are dropped, not resolved, so
    // "a/../b.stl" keeps its "a". A leading drive letter or server and share goes away too, while
    // "1:notadrive" stays whole, as a digit names no drive.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"model.stl", {"model.stl"}},
        {"parts/left/arm.stl", {"parts", "left", "arm.stl"}},
        {"parts\\left\\arm.stl", {"parts", "left", "arm.stl"}},
        {"../../etc/passwd", {"etc", "passwd"}},
        {"a/../b.stl", {"a", "b.stl"}},
        {"/abs/x.stl", {"abs", "x.stl"}},
        {"\\abs\\x.stl", {"abs", "x.stl"}},
        {"C:\\Windows\\x.dll", {"Windows", "x.dll"}},
        {"c:relative.txt", {"relative.txt"}},
        {"C:/", {}},
        {"\\\\server\\share\\dir\\f.txt", {"dir", "f.txt"}},
        {"//server/share/f.txt", {"f.txt"}},
        {"\\\\?\\C:\\dir\\f.txt", {"dir", "f.txt"}},
        {"\\\\?\\UNC\\server\\share\\f.txt", {"f.txt"}},
        {"\\\\.\\COM1\\f.txt", {"f.txt"}},
        {"..", {}},
        {"./a//b/./", {"a", "b"}},
        {"folder/", {"folder"}},
        {"", {}},
        {"1:notadrive", {"1:notadrive"}},
        {"...", {"..."}},
        {".hidden", {".hidden"}},
    };
    for (const auto& [name, want] : cases)
        EXPECT_EQ(plain_components(name), want) << name;
}

// Either slash at the end marks a folder, whichever system wrote the archive. The empty name has
// no last character to look at and must answer false.
TEST(ZipNames, FolderNamesEndWithASeparator) {
    EXPECT_TRUE(is_folder_name("a/"));
    EXPECT_TRUE(is_folder_name("a\\"));
    EXPECT_FALSE(is_folder_name("a"));
    EXPECT_FALSE(is_folder_name(""));
}

TEST(ZipNames, Utf8LossyReplacesEachMaximalInvalidSubpart) {
    // One U+FFFD replaces as many bytes as could still have begun a valid character: E2 82 gives
    // one, but ED A0 80 gives three, since A0 may not follow ED. Some literals are split because a
    // hex escape would otherwise take in a following letter such as "c".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "plain"},
        {"d\xC3\xA9"
         "cor",
         "d\xC3\xA9"
         "cor"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xC3", "\xEF\xBF\xBD"},
        {"\xE2\x82", "\xEF\xBF\xBD"}, // truncated 3-byte form
        {"\xE2\x82x", "\xEF\xBF\xBDx"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& [in, want] : cases)
        EXPECT_EQ(dizor::utf8_lossy(in), want);
}

TEST(ZipNames, Cp437MatchesPythonsCodec) {
    TempDir dir;
    auto out = dir / "cp437.txt";
    // Python's own codec supplies the expected text. The empty newline argument keeps it from
    // translating line ends, as the 256 bytes include both 0x0A and 0x0D.
    ASSERT_TRUE(run("python3 -c " +
                    shell_quote("import sys; open(sys.argv[1], 'w', encoding='utf-8', "
                                "newline='').write(bytes(range(256)).decode('cp437'))") +
                    " " + shell_quote(out.string())));
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    EXPECT_EQ(cp437_to_utf8(all), read_file(out));
}

struct Sample {
    std::string name;
    std::string bytes;
};

// Called once to write the inputs and again to check the results, so sample_bytes must give the
// same bytes for the same arguments. hello.txt has 13 bytes and cube.stl 3 MiB.
std::vector<Sample> samples() {
    std::string repeat = sample_bytes(50000, 3);
    return {{"empty.bin", ""},
            {"hello.txt", "hello, maker\n"},
            {"cube.stl", sample_bytes(3 << 20, 1)},
            // Repeats 50,000 bytes back: only a 64 KiB window reaches them.
            {"repeat.bin", repeat + repeat + repeat}};
}

// Archivers may order the entries their own way: match them by name.
void expect_samples(const Result<std::vector<ReadEntry>>& got, uint16_t method) {
    // The ASSERT macros leave only this function, so the calling test goes on with its next codec.
    // Since the counts are equal and the sample names differ, finding each wanted name also rules
    // out extra entries.
    ASSERT_TRUE(got) << got.error();
    auto want = samples();
    ASSERT_EQ(got->size(), want.size());
    for (const auto& w : want) {
        auto it = std::find_if(got->begin(), got->end(), [&](auto& e) { return e.name == w.name; });
        ASSERT_NE(it, got->end()) << w.name;
        if (w.bytes.size() > 1000) { // tiny files may be stored as they are
            EXPECT_EQ(it->method, method) << w.name;
        }
        // Compared inside EXPECT_TRUE, because EXPECT_EQ would print the binary data on a
        // mismatch.
        EXPECT_TRUE(it->data == w.bytes) << w.name;
    }
}

std::vector<std::filesystem::path> write_samples(const TempDir& dir) {
    std::vector<std::filesystem::path> paths;
    for (const auto& s : samples()) {
        // The inputs lie in a subfolder, apart from the archives written into the same directory.
        // expect_samples looks entries up by bare name, so an archiver must store "cube.stl"
        // without its folder.
        paths.push_back(dir / ("in/" + s.name));
        write_file(paths.back(), s.bytes);
    }
    return paths;
}

TEST(ZipCodecs, PythonArchivesDecodeToTheirFiles) {
    TempDir dir;
    auto files = write_samples(dir);
    // Pairs the codec name that python_zip takes with the method number the zip entry must carry.
    const std::map<std::string, uint16_t> methods = {
        {"stored", 0}, {"deflate", 8}, {"bzip2", 12}, {"lzma", 14}};
    for (const auto& [method, number] : methods) {
        // The checks fail inside expect_samples, so this trace is what tells which codec was at
        // work.
        SCOPED_TRACE(method);
        auto zip = dir / (method + ".zip");
        ASSERT_TRUE(python_zip(zip, method, files));
        expect_samples(read_archive(zip), number);
    }
}

TEST(ZipCodecs, SevenZipArchivesDecodeToTheirFiles) {
    TempDir dir;
    auto files = write_samples(dir);
    // 7-Zip writes LZMA without the end marker, unlike Python.
    const std::map<std::string, uint16_t> methods = {
        {"Deflate64", 9}, {"Deflate", 8}, {"LZMA", 14}, {"BZip2", 12}, {"XZ", 95}};
    for (const auto& [method, number] : methods) {
        SCOPED_TRACE(method);
        // One archive per method, because the "a" command of 7zz adds to an archive that already
        // exists.
        auto zip = dir / (method + ".zip");
        std::string cmd = "7zz a -tzip -mm=" + method + " " + shell_quote(zip.string());
        for (const auto& f : files)
            cmd += " " + shell_quote(f.string());
        ASSERT_TRUE(run(cmd));
        expect_samples(read_archive(zip), number);
    }
}

TEST(ZipCodecs, HandBuiltXzAndZstdEntriesDecode) {
    std::string plain = sample_bytes(700000, 9);
    std::string xz(lzma_stream_buffer_bound(plain.size()), '\0');
    size_t xz_len = 0;
    ASSERT_EQ(lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr,
                                      reinterpret_cast<const uint8_t*>(plain.data()), plain.size(),
                                      reinterpret_cast<uint8_t*>(xz.data()), &xz_len, xz.size()),
              LZMA_OK);
    xz.resize(xz_len);
    auto zstd_frame = [](const std::string& in) {
        std::string out(ZSTD_compressBound(in.size()), '\0');
        out.resize(ZSTD_compress(out.data(), out.size(), in.data(), in.size(), 3));
        return out;
    };
    // Two frames back to back decode as their concatenation, as the zstd tool does.
    std::string half1 = plain.substr(0, 300000), half2 = plain.substr(300000);
    TempDir dir;
    auto zip = dir / "x.zip";
    write_file(zip, build_zip({{.name = "a.xz.stl", .plain = plain, .data = xz, .method = 95},
                               {.name = "b.zst.stl",
                                .plain = plain,
                                .data = zstd_frame(half1) + zstd_frame(half2),
                                .method = 93}}));
    auto got = read_archive(zip);
    ASSERT_TRUE(got) << got.error();
    ASSERT_EQ(got->size(), 2u);
    EXPECT_TRUE((*got)[0].data == plain);
    EXPECT_TRUE((*got)[1].data == plain);
}

TEST(ZipCodecs, EntryNamesAreDecodedByTheirFlagsAndUnicodeField) {
    // In code page 437 byte 0x82 is é and 0x9C is £. The literal is split before "5", which would
    // otherwise be read as part of the hex escape.
    const std::string raw437 = "caf\x82/\x9C"
                               "5.stl"; // café/£5.stl in code page 437
    struct Case {
        BuildEntry entry;
        std::string want;
    };
    // Flag 0x800 marks a name as UTF-8: with it, a bad byte turns into U+FFFD and is not read as
    // code page 437. Without it, a Unicode field with the right checksum wins; failing that, valid
    // UTF-8 is kept and other bytes go through code page 437.
    const std::vector<Case> cases = {
        {{.name = raw437, .plain = "x"},
         "caf\xC3\xA9/\xC2\xA3"
         "5.stl"},
        {{.name = "d\xC3\xA9"
                  "cor.svg",
          .plain = "x",
          .flags = 0x800},
         "d\xC3\xA9"
         "cor.svg"},
        {{.name = "bad\xFFname", .plain = "x", .flags = 0x800}, "bad\xEF\xBF\xBDname"},
        // Without the flag, bytes that are valid UTF-8 read as UTF-8, as common archivers on
        // Linux and macOS write them.
        {{.name = "d\xC3\xA9"
                  "cor.svg",
          .plain = "x"},
         "d\xC3\xA9"
         "cor.svg"},
        {{.name = "\xE6\x97\xA5\xE6\x9C\xAC/\xE5\x9B\xB3.stl", .plain = "x"},
         "\xE6\x97\xA5\xE6\x9C\xAC/\xE5\x9B\xB3.stl"},
        // A sequence cut short, or a lone continuation byte, is no UTF-8: code page 437.
        {{.name = "\xE6\x97.stl", .plain = "x"}, "\xC2\xB5\xC3\xB9.stl"},
        {{.name = "\xA9.stl", .plain = "x"}, "\xE2\x8C\x90.stl"},
        // Plain ASCII reads the same either way.
        {{.name = "plain name.obj", .plain = "x"}, "plain name.obj"},
        {{.name = "old.stl",
          .plain = "x",
          .extra = unicode_path_extra("old.stl", "\xE6\x96\xB0.stl")},
         "\xE6\x96\xB0.stl"},
        // The Unicode field wins over a stored name that is valid UTF-8 itself.
        {{.name = "d\xC3\xA9"
                  "cor.svg",
          .plain = "x",
          .extra = unicode_path_extra("d\xC3\xA9"
                                      "cor.svg",
                                      "\xE6\x96\xB0.svg")},
         "\xE6\x96\xB0.svg"},
        // A Unicode field whose checksum belongs to another name is stale and ignored.
        {{.name = "old.stl",
          .plain = "x",
          .extra = unicode_path_extra("other", "\xE6\x96\xB0.stl")},
         "old.stl"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        auto zip = dir / "n.zip";
        write_file(zip, build_zip({c.entry}));
        auto got = read_archive(zip);
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ((*got)[0].name, c.want) << c.entry.name;
    }
}

TEST(Inflate64, HandMadeStreamWithLengthCode285AndFarDistances) {
    std::string expected;
    // The stream decodes to 70,000 + 1,000 + 65,538 + 3 + 258 + 3 = 136,802 bytes.
    std::string stream = hand_made_deflate64(expected);
    auto got = inflate_all(stream, Inflater::Format::Deflate64);
    ASSERT_TRUE(got) << got.error();
    // std::mismatch below gets no end for its second range, so the sizes must be equal first. It
    // yields the position of the first difference, which equals the size when nothing differs.
    ASSERT_EQ(got->size(), expected.size());
    size_t first_diff =
        std::mismatch(got->begin(), got->end(), expected.begin()).first - got->begin();
    EXPECT_EQ(first_diff, got->size());

    // The same stream as a zip entry of method 9.
    TempDir dir;
    auto zip = dir / "d64.zip";
    write_file(zip,
               build_zip({{.name = "far.bin", .plain = expected, .data = stream, .method = 9}}));
    auto entries = read_archive(zip);
    ASSERT_TRUE(entries) << entries.error();
    EXPECT_TRUE((*entries)[0].data == expected);
}

TEST(Inflate64, DeflateModeMatchesZlib) {
    std::string text = sample_bytes(1 << 20, 5);
    text += std::string(100000, 'z'); // long runs: distance 1
    // The settings make zlib emit different kinds of blocks: level 0 stores, Z_HUFFMAN_ONLY writes
    // no matches, Z_RLE only matches at distance 1, and Z_FIXED uses the fixed codes.
    const std::vector<std::pair<int, int>> settings = {{0, Z_DEFAULT_STRATEGY},
                                                       {1, Z_DEFAULT_STRATEGY},
                                                       {6, Z_DEFAULT_STRATEGY},
                                                       {9, Z_DEFAULT_STRATEGY},
                                                       {6, Z_HUFFMAN_ONLY},
                                                       {6, Z_RLE},
                                                       {6, Z_FIXED}};
    for (auto [level, strategy] : settings) {
        auto got = inflate_all(zlib_raw_deflate(text, level, strategy), Inflater::Format::Deflate);
        ASSERT_TRUE(got) << got.error() << " level " << level << " strategy " << strategy;
        EXPECT_TRUE(*got == text) << "level " << level << " strategy " << strategy;
    }
    // Empty input still makes a stream with a block in it. The first chunk must then be the empty
    // one that means the end, not an error.
    auto empty =
        inflate_all(zlib_raw_deflate("", 6, Z_DEFAULT_STRATEGY), Inflater::Format::Deflate);
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, "");
}

TEST(Inflate64, DamagedStreamsFailWithTheirFault) {
    std::string good = zlib_raw_deflate(sample_bytes(200000, 11), 6, Z_DEFAULT_STRATEGY);
    auto far_back = [] {
        BitWriter w;
        w.bits(1, 1);
        w.bits(1, 2);
        w.literal('a');
        w.fixed_symbol(257);
        w.code(1, 5); // distance 2, one byte written so far
        w.fixed_symbol(256);
        return w.finish();
    }();
    // A stored block: finish pads the three header bits to a whole byte, after which the length
    // field begins. Length 5 must be followed by its complement 0xFFFA, but here 0 follows. The
    // explicit count of 4 keeps the NUL bytes in the string.
    auto stored_mismatch = [] {
        BitWriter w;
        w.bits(1, 1);
        w.bits(0, 2);
        return w.finish() + std::string("\x05\x00\x00\x00", 4);
    }();
    // Distance code 30 has a meaning only in Deflate64, where it starts at 32,769; the same bits
    // read as plain Deflate must be refused.
    auto dist30_in_deflate = [] {
        BitWriter w;
        w.bits(1, 1);
        w.bits(1, 2);
        w.literal('a');
        w.fixed_symbol(257);
        w.code(30, 5);
        return w.finish();
    }();
    struct Case {
        std::string stream;
        Inflater::Format format;
        std::string error;
    };
    // Byte 0x07 has its three lowest bits set: a last block of type 3, which Deflate reserves. The
    // cut streams show that even one missing byte is an error and not an early end.
    const std::vector<Case> cases = {
        {"\x07", Inflater::Format::Deflate64, "invalid block type"},
        {far_back, Inflater::Format::Deflate64, "invalid distance too far back"},
        {stored_mismatch, Inflater::Format::Deflate64, "invalid stored block lengths"},
        {dist30_in_deflate, Inflater::Format::Deflate, "invalid distance code"},
        {good.substr(0, good.size() / 2), Inflater::Format::Deflate, "unexpected end of file"},
        {good.substr(0, good.size() - 1), Inflater::Format::Deflate, "unexpected end of file"},
        {"", Inflater::Format::Deflate64, "unexpected end of file"},
    };
    for (const auto& c : cases) {
        auto got = inflate_all(c.stream, c.format);
        ASSERT_FALSE(got) << c.error;
        EXPECT_EQ(got.error(), c.error);
    }
}

TEST(ZipReader, Zip64RecordsAndPrependedDataAreFollowed) {
    TempDir dir;
    std::string big = sample_bytes(100000, 2);
    auto zip = dir / "z64.zip";
    // With 777 bytes in front, the archive does not begin at the file's start. The entries and the
    // end record take their Zip64 forms although their numbers would fit the short ones.
    write_file(zip, build_zip({{.name = "a.txt", .plain = "first", .zip64 = true},
                               {.name = "b.bin", .plain = big, .zip64 = true}},
                              {.prefix = std::string(777, '#'), .zip64_end = true}));
    auto got = read_archive(zip);
    ASSERT_TRUE(got) << got.error();
    ASSERT_EQ(got->size(), 2u);
    EXPECT_EQ((*got)[0].data, "first");
    EXPECT_TRUE((*got)[1].data == big);
}

TEST(ZipReader, PythonArchiveWithMoreThan65535EntriesUsesItsZip64Count) {
    TempDir dir;
    auto zip = dir / "many.zip";
    // 65,600 entries do not fit the end record's 16-bit count, whose largest value is 65,535, so
    // Python adds a Zip64 end record.
    ASSERT_TRUE(run("python3 -c " +
                    shell_quote("import sys, zipfile\n"
                                "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                "    for i in range(65600): z.writestr(f'f{i}.txt', str(i))\n") +
                    " " + shell_quote(zip.string())));
    // Opened directly, since the count and the last name come from the directory and no entry has
    // to be decoded.
    auto file = File::open_read(zip.string());
    ASSERT_TRUE(file);
    auto ar = ZipArchive::open(std::move(*file));
    ASSERT_TRUE(ar) << ar.error();
    ASSERT_EQ(ar->size(), 65600u);
    EXPECT_EQ(ar->entry(65599).name, "f65599.txt");
}

// Reads one entry to its end, collecting what was delivered before any failure.
std::pair<std::string, std::string> read_entry(const std::filesystem::path& zip, size_t index) {
    // Answers the data and an error text, which is empty on success. A fault in opening the file,
    // the archive or the entry comes with no data; a fault while reading comes with the chunks
    // before it. Tests rely on that to check what was delivered ahead of an error.
    auto file = File::open_read(zip.string());
    if (!file) return {"", file.error()};
    auto ar = ZipArchive::open(std::move(*file));
    if (!ar) return {"", ar.error()};
    auto reader = ar->open_entry(index);
    if (!reader) return {"", reader.error()};
    std::string data;
    for (;;) {
        auto chunk = reader->next();
        if (!chunk) return {data, chunk.error()};
        if (chunk->empty()) return {data, ""};
        data.append(reinterpret_cast<const char*>(chunk->data()), chunk->size());
    }
}

// An XZ stream of `plain` whose block header names a dictionary of 2^log bytes. The data is
// encoded with a small one, which a larger dictionary decodes alike.
std::string xz_with_dictionary(const std::string& plain, unsigned log) {
    std::string xz(lzma_stream_buffer_bound(plain.size()), '\0');
    size_t len = 0;
    auto* out = reinterpret_cast<uint8_t*>(xz.data());
    if (lzma_easy_buffer_encode(0, LZMA_CHECK_CRC32, nullptr,
                                reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), out,
                                &len, xz.size()) != LZMA_OK)
        throw std::runtime_error("xz encoding failed");
    xz.resize(len);
    // The stream header takes 12 bytes, then the block header begins. Its first byte holds the
    // size as (n + 1) * 4, counting that byte and the closing CRC. The flags are in the second
    // byte, so the optional fields start at header + 2.
    const size_t header = 12, header_size = (out[header] + 1u) * 4;
    size_t p = header + 2;
    auto skip_number = [&] {
        while (out[p] & 0x80)
            ++p;
        ++p;
    };
    if (out[header + 1] & 0x40) skip_number(); // compressed size
    if (out[header + 1] & 0x80) skip_number(); // uncompressed size
    if (out[p] != 0x21 || out[p + 1] != 1) throw std::runtime_error("not one LZMA2 filter");
    // An even code c stands for 2^(c / 2 + 12) bytes: log 26 gives 28 and log 28 gives 32, so log
    // must be at least 12. One byte replaces another, so the sizes recorded elsewhere in the
    // stream still hold.
    out[p + 2] = static_cast<uint8_t>(2 * (log - 12));
    // The header's CRC-32 covers all but its last four bytes. It must match the changed byte, or
    // the decoder would refuse the header for that and not for its dictionary. It is stored lowest
    // byte first.
    uint32_t crc = static_cast<uint32_t>(crc32_z(0, out + header, header_size - 4));
    for (int i = 0; i < 4; ++i)
        out[header + header_size - 4 + i] = static_cast<uint8_t>(crc >> (8 * i));
    return xz;
}

// A zstd frame of one raw block whose header names a window of 2^log bytes.
std::string zstd_with_window(const std::string& plain, unsigned log) {
    std::string frame;
    put32(frame, 0xFD2FB528);
    frame += '\0'; // no content size, no checksum
    // The exponent above 10 goes into the top five bits and the fraction below it stays 0: log 27
    // gives 17 << 3 = 136. The log must be at least 10.
    frame += static_cast<char>((log - 10) << 3);
    // Bit 0 marks the last block, bits 1 and 2 are 0 for raw, and the size starts at bit 3: 5,000
    // bytes give 40,001. The header's third byte is written as 0, so plain must be shorter than
    // 8,192 bytes.
    put16(frame, 1 | static_cast<uint32_t>(plain.size()) << 3); // the last block, raw
    frame += '\0';
    return frame + plain;
}

TEST(ZipCodecs, DictionaryAndWindowAreBoundedByTheEntrysSize) {
    const std::string plain = sample_bytes(5000, 12);
    const uint64_t large = 300u << 20;
    struct Case {
        std::string label;
        std::string data;
        uint16_t method;
        uint64_t declared;
        std::string error; // empty: decodes to plain
    };
    // The same 256 MiB dictionary (2^28) is refused for a 5,000-byte entry and accepted for one
    // that declares 300 MiB, so the limit grows with the declared size. It is not that size
    // itself: 2^26 for xz and 2^27 for zstd pass even for the small entry.
    const std::vector<Case> cases = {
        {"xz, xz -9's dictionary", xz_with_dictionary(plain, 26), 95, plain.size(), ""},
        {"xz, dictionary past the entry", xz_with_dictionary(plain, 28), 95, plain.size(),
         "lzma: memory usage limit reached"},
        {"xz, dictionary of a large entry", xz_with_dictionary(plain, 28), 95, large, ""},
        {"zstd, default window", zstd_with_window(plain, 27), 93, plain.size(), ""},
        {"zstd, window past the entry", zstd_with_window(plain, 31), 93, plain.size(),
         "zstd: Frame requires too much memory for decoding"},
        {"zstd, window of a large entry", zstd_with_window(plain, 29), 93, large, ""},
    };
    TempDir dir;
    for (const auto& c : cases) {
        auto zip = dir / "bound.zip";
        write_file(zip, build_zip({{.name = "a.stl",
                                    .plain = plain,
                                    .data = c.data,
                                    .method = c.method,
                                    .size = c.declared}}));
        auto [got, error] = read_entry(zip, 0);
        EXPECT_EQ(error, c.error) << c.label;
        // The entries that declare 300 MiB hold only 5,000 bytes, and they too end without an
        // error: here a stream shorter than declared is not refused.
        if (c.error.empty()) {
            EXPECT_TRUE(got == plain) << c.label;
        }
    }
}

TEST(ZipReader, DamagedAndUnsupportedArchivesAnswerTheirTexts) {
    const std::string plain = sample_bytes(300000, 4);
    const std::string deflated = zlib_raw_deflate(plain, 6, Z_DEFAULT_STRATEGY);
    const std::string valid =
        build_zip({{.name = "a.stl", .plain = plain, .data = deflated, .method = 8}});
    std::string bad_local = valid;
    bad_local[0] = 'X';
    std::string bad_cd_offset = valid;
    // Without an archive comment the end record is the last 22 bytes, with the directory's offset
    // at its bytes 16 to 19. Three from the end is the highest of those, so 0x7F moves the offset
    // past 2 billion.
    bad_cd_offset[bad_cd_offset.size() - 3] = '\x7F'; // offset far past the directory
    std::string two_disks = valid;
    // Eighteen from the end is byte 4 of the end record, the low byte of the disk number.
    two_disks[two_disks.size() - 18] = '\x01';
    std::string flipped = deflated;
    flipped[0] = '\x07'; // first block of type 3

    struct Case {
        std::string label;
        std::string archive;
        std::string error;
    };
    // Texts are compared whole, so new wording in the reader or its codec libraries must be
    // followed here. Flag 1 is the encryption bit; method 99 marks an AES entry, whose real method
    // is in the extra field. Without the flag such an entry gets past the password check and
    // answers a different error.
    const std::vector<Case> cases = {
        {"text file", "just some text, not an archive", "invalid Zip archive: Could not find EOCD"},
        {"empty file", "", "invalid Zip archive: Could not find EOCD"},
        {"truncated", valid.substr(0, valid.size() / 2),
         "invalid Zip archive: Could not find EOCD"},
        {"last byte cut", valid.substr(0, valid.size() - 1),
         "invalid Zip archive: Could not find EOCD"},
        {"directory offset", bad_cd_offset,
         "invalid Zip archive: Invalid central directory size or offset"},
        {"multi-disk", two_disks,
         "unsupported Zip archive: Support for multi-disk files is not implemented"},
        {"local header", bad_local, "invalid Zip archive: Invalid local file header"},
        {"method", build_zip({{.name = "a", .plain = "x", .data = "x", .method = 98}}),
         "unsupported Zip archive: Compression method not supported"},
        {"encrypted", build_zip({{.name = "a", .plain = "x", .flags = 1}}),
         "unsupported Zip archive: Password required to decrypt file"},
        // The password check comes before the local header is read.
        {"encrypted, bad header",
         [] {
             auto z = build_zip({{.name = "a", .plain = "x", .flags = 1}});
             z[0] = 'X';
             return z;
         }(),
         "unsupported Zip archive: Password required to decrypt file"},
        {"AES flagged",
         build_zip({{.name = "a",
                     .plain = "x",
                     .data = "x",
                     .method = 99,
                     .flags = 1,
                     .extra = aes_extra(8)}}),
         "unsupported Zip archive: Password required to decrypt file"},
        {"AES unflagged",
         build_zip({{.name = "a", .plain = "x", .data = "x", .method = 99, .extra = aes_extra(8)}}),
         "The password provided is incorrect"},
        {"AES unknown method",
         build_zip(
             {{.name = "a", .plain = "x", .data = "x", .method = 99, .extra = aes_extra(98)}}),
         "unsupported Zip archive: Compression method not supported"},
        {"corrupt deflate",
         build_zip({{.name = "a", .plain = plain, .data = flipped, .method = 8}}),
         "invalid block type"},
        {"corrupt bzip2",
         build_zip({{.name = "a", .plain = "x", .data = "BZh9nonsense", .method = 12}}),
         "bzip2: corrupt data"},
        {"corrupt xz",
         build_zip({{.name = "a", .plain = "x", .data = "not xz at all", .method = 95}}),
         "lzma: file format not recognized"},
        {"corrupt zstd",
         build_zip({{.name = "a", .plain = "x", .data = "not zstd at all", .method = 93}}),
         "zstd: Unknown frame descriptor"},
        {"lzma properties",
         build_zip({{.name = "a",
                     .plain = "x",
                     .data = std::string("\x09\x14\x04\x00", 4) + "abcdefgh",
                     .method = 14}}),
         "lzma: unsupported properties size"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        auto zip = dir / "case.zip";
        write_file(zip, c.archive);
        EXPECT_EQ(read_entry(zip, 0).second, c.error) << c.label;
    }
}

TEST(ZipReader, WrongChecksumFailsOnlyAfterAllDataWasDelivered) {
    const std::string plain = sample_bytes(600000, 6);
    TempDir dir;
    // Once stored and once deflated, so the checksum is tried with and without a decompressor in
    // between.
    for (auto [method, data] : std::vector<std::pair<uint16_t, std::string>>{
             {0, plain}, {8, zlib_raw_deflate(plain, 6, Z_DEFAULT_STRATEGY)}}) {
        auto zip = dir / "crc.zip";
        write_file(zip, build_zip({{.name = "a.stl",
                                    .plain = plain,
                                    .data = data,
                                    .method = method,
                                    .crc = crc_of(plain) ^ 1}}));
        // The checksum can be judged only after the last byte, so the error takes the place of the
        // final empty chunk and the whole data is already out. Delivered data counts as verified
        // only once that empty chunk has come.
        auto [got, error] = read_entry(zip, 0);
        EXPECT_EQ(error, "Invalid checksum");
        EXPECT_TRUE(got == plain) << "method " << method;
    }
}

// The offset of the central directory record of entry `index`.
size_t central_record(const std::string& zip, size_t index) {
    // Searches for the signature from the file's start, so entry data that happened to hold these
    // four bytes would be counted too; archives passed in must not contain it there. The next
    // search begins behind the four bytes just found.
    size_t at = zip.find(std::string("PK\x01\x02", 4));
    for (size_t i = 0; i < index; ++i)
        at = zip.find(std::string("PK\x01\x02", 4), at + 4);
    if (at == std::string::npos) throw std::runtime_error("no such central record");
    return at;
}

void set32(std::string& s, size_t at, uint32_t v) {
    // Overwrites in place, lowest byte first as zip fields are, so the file keeps its length and
    // the other offsets stay right. The four bytes from at must lie inside s.
    for (int i = 0; i < 4; ++i)
        s[at + i] = static_cast<char>(v >> (8 * i));
}

TEST(ZipReader, EntriesThatShareBytesAreRefusedBeforeAnyIsRead) {
    const std::string a = sample_bytes(5000, 8), b = sample_bytes(3000, 9);
    const std::string two =
        build_zip({{.name = "a.stl", .plain = a}, {.name = "b.stl", .plain = b}});
    // b's whole local record (header, name, data) stored as a's data: the nesting that lets a
    // small archive expand many times over.
    const std::string lone_b = build_zip({{.name = "b.stl", .plain = b}});
    // What stands before the directory is b's local record: 30 bytes of header, 5 of name and
    // 3,000 of data.
    const std::string b_record = lone_b.substr(0, central_record(lone_b, 0));
    std::string nested =
        build_zip({{.name = "a.stl", .plain = b_record}, {.name = "b.stl", .plain = b}});
    // Byte 42 of a central record holds the offset of the entry's local header. It now says 30 + 5
    // = 35, just past a's own header and the name "a.stl", where a's data begins with the copy of
    // b's header.
    set32(nested, central_record(nested, 1) + 42, 30 + 5);

    struct Case {
        std::string label;
        std::function<void(std::string&)> damage;
        std::string error;
    };
    // Byte 20 of a central record starts the compressed size, with its highest byte at 23. Because
    // b is the last entry, 3,001 instead of 3,000 bytes already reaches the directory. The
    // undamaged pair shows that entries which merely touch are accepted.
    const std::vector<Case> cases = {
        {"second entry names the first one's header",
         [](std::string& z) { set32(z, central_record(z, 1) + 42, 0); },
         "invalid Zip archive: entry \"b.stl\" overlaps entry \"a.stl\""},
        {"first entry's data runs into the second",
         [&](std::string& z) { set32(z, central_record(z, 0) + 20, uint32_t(a.size() + 10)); },
         "invalid Zip archive: entry \"b.stl\" overlaps entry \"a.stl\""},
        {"data runs into the directory",
         [&](std::string& z) { set32(z, central_record(z, 1) + 20, uint32_t(b.size() + 1)); },
         "invalid Zip archive: entry \"b.stl\" overlaps the central directory"},
        {"data runs past the file's end",
         [](std::string& z) { z[central_record(z, 0) + 23] = '\x7F'; },
         "invalid Zip archive: entry \"a.stl\" overlaps the central directory"},
        {"entry nested in another's data", [&](std::string& z) { z = nested; },
         "invalid Zip archive: entry \"b.stl\" overlaps entry \"a.stl\""},
        {"entries side by side", [](std::string&) {}, ""},
    };
    TempDir dir;
    for (const auto& c : cases) {
        // A fresh copy each time, so that one case's damage does not carry over into the next.
        std::string z = two;
        c.damage(z);
        write_file(dir / "case.zip", z);
        auto got = read_archive(dir / "case.zip");
        EXPECT_EQ(got ? "" : got.error(), c.error) << c.label;
    }
}

// A directory that declares less than the entry's stream holds: nothing past the declared
// size is delivered, and the entry is named. LZMA's decoder is given the declared size as the
// stream's end, so it stops there by itself and finds the rest corrupt.
TEST(ZipReader, StreamHoldingMoreThanItsEntryDeclaresStopsAtTheDeclaredSize) {
    TempDir dir;
    const std::string plain = sample_bytes(700000, 11);
    write_file(dir / "a.stl", plain);
    const std::string overflow =
        "invalid Zip archive: entry \"a.stl\" holds more data than the size it declares";
    // Throws on failure, because gtest's fatal ASSERT macros can be used only in functions that
    // return nothing.
    auto seven_zip = [&](const std::string& method) {
        auto zip = dir / (method + ".zip");
        std::filesystem::remove(zip);
        if (!run("7zz a -tzip -mm=" + method + " " + shell_quote(zip.string()) + " " +
                 shell_quote((dir / "a.stl").string())))
            throw std::runtime_error("7zz failed");
        return read_file(zip);
    };
    auto python = [&](const std::string& method) {
        auto zip = dir / (method + ".py.zip");
        if (!python_zip(zip, method, {dir / "a.stl"})) throw std::runtime_error("python failed");
        return read_file(zip);
    };
    std::string zstd(ZSTD_compressBound(plain.size()), '\0');
    zstd.resize(ZSTD_compress(zstd.data(), zstd.size(), plain.data(), plain.size(), 3));

    struct Case {
        std::string label;
        std::string archive;
        uint32_t declared;
        std::string error;
    };
    // The file has 700,000 bytes, while the directory will say 300,000, or 0 in one case, where
    // the very first byte is already too many. LZMA comes with and without its end marker, since
    // both must stop at the declared size.
    const std::vector<Case> cases = {
        {"stored", seven_zip("Copy"), 300000, overflow},
        {"deflate", seven_zip("Deflate"), 300000, overflow},
        {"deflate64", seven_zip("Deflate64"), 300000, overflow},
        {"bzip2", seven_zip("BZip2"), 300000, overflow},
        {"xz", seven_zip("XZ"), 300000, overflow},
        {"zstd", build_zip({{.name = "a.stl", .plain = plain, .data = zstd, .method = 93}}), 300000,
         overflow},
        {"deflate, declared empty", python("deflate"), 0, overflow},
        {"lzma without end marker", seven_zip("LZMA"), 300000, "lzma: compressed data is corrupt"},
        {"lzma with end marker", python("lzma"), 300000, "lzma: compressed data is corrupt"},
    };
    for (const auto& c : cases) {
        std::string z = c.archive;
        // Byte 24 of the central record is the uncompressed size. The local header is left alone,
        // so the test also pins down that the directory's number is the one that counts.
        set32(z, central_record(z, 0) + 24, c.declared);
        write_file(dir / "case.zip", z);
        auto [got, error] = read_entry(dir / "case.zip", 0);
        EXPECT_EQ(error, c.error) << c.label;
        // An upper bound and not an exact size, since a decoder that fails may have delivered
        // less. Whatever came out must still be a true beginning of the file.
        EXPECT_LE(got.size(), c.declared) << c.label;
        EXPECT_TRUE(plain.starts_with(got)) << c.label;
    }
}

TEST(ZipReader, EncryptedArchivesFromSevenZipNeedAPassword) {
    TempDir dir;
    write_file(dir / "secret.stl", sample_bytes(10000, 1));
    for (std::string method : {"ZipCrypto", "AES256"}) {
        auto zip = dir / (method + ".zip");
        // The password switch turns encryption on and -mem selects the scheme. Both schemes must
        // answer the same text, so one comparison is enough to notice that a password is needed.
        ASSERT_TRUE(run("7zz a -tzip -psecret -mem=" + method + " " + shell_quote(zip.string()) +
                        " " + shell_quote((dir / "secret.stl").string())));
        EXPECT_EQ(read_entry(zip, 0).second,
                  "unsupported Zip archive: Password required to decrypt file")
            << method;
    }
}

TEST(ZipReader, ArchiveThatCannotBeReadAnswersAnIoError) {
    TempDir dir;
    // The open succeeds on Linux and the first read fails, so the error comes out of
    // ZipArchive::open and carries its "i/o error: " prefix. A missing file fails at the open
    // already, and that text has no prefix.
    auto file = File::open_read(dir.path().string()); // a folder opens but does not read
    ASSERT_TRUE(file);
    auto ar = ZipArchive::open(std::move(*file));
    ASSERT_FALSE(ar);
    EXPECT_EQ(ar.error(), "i/o error: Is a directory (os error 21)");
    auto missing = File::open_read((dir / "nope.zip").string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

} // namespace
