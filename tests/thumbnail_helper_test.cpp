// The helper process that decodes for a thumbnail: its memory and time limits, and a helper
// that misbehaves or is missing.
#include "image_fixtures.hpp"
#include "imaging/decode.hpp"
#include "imaging/thumbnail.hpp"
#include "temp_dir.hpp"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <signal.h>
#include <zlib.h>

using namespace dizor;
using namespace dizor::imaging;
using namespace dizor::testing;
namespace fs = std::filesystem;

namespace {

void append_chunk(Bytes& png, const char* type, const Bytes& data) {
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    Bytes length(4), crc(4);
    set_be32(length, 0, std::uint32_t(data.size()));
    set_be32(crc, 0, crc32_of(body.data(), body.size()));
    for (const Bytes* part : {&length, &body, &crc})
        png.insert(png.end(), part->begin(), part->end());
}

// A zlib stream of `n` zero bytes, deflated as hard as zlib can.
Bytes zeros_deflated(std::size_t n) {
    z_stream z{};
    deflateInit(&z, 9);
    const Bytes block(1 << 20, 0);
    Bytes out(deflateBound(&z, n));
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    for (std::size_t left = n; left > 0;) {
        const std::size_t k = std::min(left, block.size());
        z.next_in = const_cast<Bytef*>(block.data());
        z.avail_in = uInt(k);
        left -= k;
        deflate(&z, left ? Z_NO_FLUSH : Z_FINISH);
    }
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// An 8-bit grey PNG written chunk by chunk, its rows (filter byte 0, then `row(y)`) deflated
// as they are made, so a strip of millions of rows never lies in memory whole. `ancillary`
// goes between the header and the image data.
void write_grey_png(const fs::path& path, std::uint32_t w, std::uint32_t h,
                    const std::function<void(std::uint32_t, std::uint8_t*)>& row,
                    const Bytes& ancillary = {}) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr(13);
    set_be32(ihdr, 0, w), set_be32(ihdr, 4, h);
    ihdr[8] = 8; // bit depth; colour type 0, no interlace
    append_chunk(png, "IHDR", ihdr);
    png.insert(png.end(), ancillary.begin(), ancillary.end());

    z_stream z{};
    deflateInit(&z, 1);
    Bytes idat, scan(std::size_t{w} + 1), buffer(1 << 16);
    for (std::uint32_t y = 0; y < h; ++y) {
        row(y, scan.data() + 1);
        z.next_in = scan.data();
        z.avail_in = uInt(scan.size());
        do {
            z.next_out = buffer.data();
            z.avail_out = uInt(buffer.size());
            deflate(&z, y + 1 == h ? Z_FINISH : Z_NO_FLUSH);
            idat.insert(idat.end(), buffer.data(), z.next_out);
        } while (z.avail_in > 0 || (y + 1 == h && z.avail_out == 0));
    }
    deflateEnd(&z);
    append_chunk(png, "IDAT", idat);
    append_chunk(png, "IEND", {});
    write_bytes(path, png);
}

// Text and profile chunks each just under libpng's own limit for one chunk, as many as it
// keeps: about 8 GB to inflate, seconds of work for a decoder that inflates them.
Bytes text_chunk_bomb() {
    const Bytes inflating = zeros_deflated(7'900'000);
    auto with = [&](std::string head) {
        Bytes b(head.begin(), head.end());
        b.insert(b.end(), inflating.begin(), inflating.end());
        return b;
    };
    Bytes chunks;
    append_chunk(chunks, "iCCP", with(std::string("icc\0\0", 5)));
    for (int i = 0; i < 500; ++i) {
        append_chunk(chunks, "zTXt", with(std::string("Comment\0\0", 9)));
        append_chunk(chunks, "iTXt", with(std::string("Comment\0\1\0en\0\0", 14)));
    }
    return chunks;
}

class HelperLimits : public ::testing::Test {
  protected:
    TempDir dir;
    fs::path out() const { return dir / "thumb.png"; }
    static ThumbnailLimits with_memory(std::uint64_t bytes) {
        ThumbnailLimits limits;
        limits.memory_bytes = bytes;
        return limits;
    }
    static ThumbnailLimits with_time(std::chrono::milliseconds time) {
        ThumbnailLimits limits;
        limits.time = time;
        return limits;
    }
};

TEST_F(HelperLimits, WhatOverrunsEndsWithNoThumbnailAndNoFile) {
    // One pixel wide and 30,000,000 tall: within the allowance, and once minutes of work.
    write_grey_png(dir / "strip.png", 1, 30'000'000,
                   [](std::uint32_t y, std::uint8_t* p) { p[0] = std::uint8_t(y / 117'188); });
    write_grey_png(
        dir / "bomb.png", 256, 256,
        [](std::uint32_t y, std::uint8_t* p) { std::memset(p, int(y), 256); }, text_chunk_bomb());
    // 128 MiB of pixels once decoded.
    write_grey_png(dir / "large.png", 16384, 8192,
                   [](std::uint32_t y, std::uint8_t* p) { std::memset(p, int(y % 251), 16384); });

    // Rows that must get a thumbnail have time enough for a loaded machine; how fast they are
    // is for the benchmark to say.
    const ThumbnailLimits roomy = with_time(std::chrono::minutes(5));
    struct Case {
        std::string label;
        std::string file;
        ThumbnailLimits limits;
        std::optional<Size> thumbnail;
    };
    const std::vector<Case> cases = {
        {"one pixel wide", "strip.png", roomy, Size{1, 256}},
        {"one pixel wide, past a short deadline", "strip.png",
         with_time(std::chrono::milliseconds(200)), std::nullopt},
        {"text chunks that would take seconds to inflate", "bomb.png",
         with_time(std::chrono::milliseconds(3000)), Size{256, 256}},
        {"pixels past the memory limit", "large.png", with_memory(96u << 20), std::nullopt},
        {"the same pixels with room", "large.png", roomy, Size{256, 128}},
    };
    for (const auto& c : cases) {
        fs::remove(out());
        const auto made = generate_thumbnail(dir / c.file, "png", out(), c.limits);
        EXPECT_EQ(bool(made), c.thumbnail.has_value()) << c.label << ": " << made.error();
        if (c.thumbnail) {
            EXPECT_EQ(decoded(decode_png(out())).size(), *c.thumbnail) << c.label;
            continue;
        }
        EXPECT_FALSE(fs::exists(out())) << c.label;
    }
    // The strip's grey steps once per output row: its thumbnail is the strip itself, scaled.
    ASSERT_TRUE(generate_thumbnail(dir / "strip.png", "png", out(), roomy));
    const Image strip = decoded(decode_png(out()));
    for (std::uint32_t y = 8; y < 248; y += 30)
        EXPECT_NEAR(double(pixel(strip, 0, y)[0]), y, 1.0) << y;
}

TEST_F(HelperLimits, AHelperThatMisbehavesIsEndedAndLeavesNothingBehind) {
    write_png_fixture(dir / "a.png", {2, 2, PNG_COLOR_TYPE_GRAY, 8, Bytes(4, 1)});
    write_png_fixture(dir / "answer.png", {3, 1, PNG_COLOR_TYPE_GRAY, 8, Bytes(3, 9)});
    const fs::path pid_file = dir / "pid";
    struct Case {
        std::string label;
        std::string script; // the helper's stand-in
        bool thumbnail;
    };
    const std::vector<Case> cases = {
        {"never answers", "echo $$ > '" + pid_file.string() + "'; exec sleep 60", false},
        {"answers without end", "echo $$ > '" + pid_file.string() + "'; exec yes", false},
        {"fails", "exit 1", false},
        {"killed by a signal", "kill -SEGV $$", false},
        {"answers and exits", "cat '" + (dir / "answer.png").string() + "'", true},
    };
    for (const auto& c : cases) {
        fs::remove(pid_file);
        fs::remove(out());
        const fs::path helper = dir / "helper.sh";
        write_bytes(helper, [&] {
            const std::string text = "#!/bin/sh\n" + c.script + "\n";
            return Bytes(text.begin(), text.end());
        }());
        fs::permissions(helper, fs::perms::owner_all);
        ThumbnailLimits limits;
        limits.helper = helper;
        limits.time = std::chrono::milliseconds(500);
        const auto made = generate_thumbnail(dir / "a.png", "png", out(), limits);
        EXPECT_EQ(bool(made), c.thumbnail) << c.label;
        if (c.thumbnail)
            EXPECT_EQ(read_bytes(out()), read_bytes(dir / "answer.png")) << c.label;
        else
            EXPECT_FALSE(fs::exists(out())) << c.label;
        // A helper that had to be killed is gone, not left running.
        if (fs::exists(pid_file)) {
            const pid_t pid = std::stoi(std::string([&] {
                const Bytes b = read_bytes(pid_file);
                return std::string(b.begin(), b.end());
            }()));
            EXPECT_EQ(::kill(pid, 0), -1) << c.label;
            EXPECT_EQ(errno, ESRCH) << c.label;
        }
    }
}

TEST_F(HelperLimits, AMissingHelperGivesNoThumbnail) {
    write_png_fixture(dir / "a.png", {2, 2, PNG_COLOR_TYPE_GRAY, 8, Bytes(4, 1)});
    ThumbnailLimits limits;
    limits.helper = dir / "no-such-helper";
    EXPECT_FALSE(generate_thumbnail(dir / "a.png", "png", out(), limits));
    EXPECT_FALSE(fs::exists(out()));
}

} // namespace
