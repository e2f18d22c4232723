/*
 * Builds zip archives byte by byte in memory, so a test can declare sizes, checksums, flags or
 * extra fields that disagree with the content, and reads archives back through the project's own
 * reader. The little-endian writers feed the extra-field makers, whose output a test places in an
 * entry description before the archive builder lays out entries, central directory and end
 * records. A second path shells out to Python for archives made independently of that builder. The
 * reading side takes a path, so built bytes have to be saved to disk first.
 */
#pragma once
// Helpers for the zip tests: temporary folders, hand-built archives, running the archivers
// that make real ones, and reading an archive back whole.
#include "archive/zip_reader.hpp"
#include "file_bytes.hpp"
#include "temp_dir.hpp"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>
#include <zlib.h>

namespace dizor::testing {

// Serves both entry contents and stored names; an empty string gives 0.
inline uint32_t crc_of(const std::string& s) {
    return static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(s.data()), s.size()));
}

// Deterministic bytes that compress somewhat: random runs mixed with repeated phrases.
inline std::string sample_bytes(size_t n, uint32_t seed) {
    std::string out;
    out.reserve(n);
    // Unsigned arithmetic wraps, so a seed gives the same bytes on every run; the added 1 makes
    // seed 0 start from 1.
    uint32_t x = seed * 2654435761u + 1;
    auto rnd = [&] { return x = x * 1664525u + 1013904223u; };
    static const std::string phrase = "solid cube 20mm; facet normal 0 0 1; vertex 1.5 2.25 3\n";
    while (out.size() < n) {
        if (rnd() % 3 == 0) {
            // The phrase has 55 characters, so a piece is 10 to 54 long and always shares its
            // start with the others, which gives a compressor its matches.
            out += phrase.substr(0, 10 + rnd() % (phrase.size() - 10));
        } else {
            // Between 1 and 64 bytes, each the top byte of the state, because the low bits of such
            // a generator repeat after short periods.
            for (int i = 0, k = 1 + rnd() % 64; i < k; ++i)
                out += static_cast<char>(rnd() >> 24);
        }
    }
    // The last piece may overshoot n, so the surplus is cut off.
    out.resize(n);
    return out;
}

// Writes the low byte first whatever the host's byte order: 0x1234 becomes 34 12. Higher bits are
// dropped, so a value above 0xFFFF does not fit.
inline void put16(std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& s, uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}
inline void put64(std::string& s, uint64_t v) {
    put32(s, static_cast<uint32_t>(v));
    put32(s, static_cast<uint32_t>(v >> 32));
}

// The length counts the body without the 4 bytes of id and length: a 3-byte body makes a 7-byte
// field. Results can be concatenated to give an entry several fields.
inline std::string extra_field(uint16_t id, const std::string& body) {
    std::string s;
    put16(s, id);
    put16(s, static_cast<uint32_t>(body.size()));
    return s + body;
}

// Info-ZIP Unicode Path field (0x7075) for an entry whose stored name is `raw_name`.
inline std::string unicode_path_extra(const std::string& raw_name, const std::string& utf8,
                                      std::optional<uint32_t> crc = std::nullopt) {
    std::string body(1, '\x01');
    // The checksum ties the field to the stored name; passing `crc` lets a test make one that does
    // not match.
    put32(body, crc.value_or(crc_of(raw_name)));
    return extra_field(0x7075, body + utf8);
}

// WinZip AES field (0x9901) naming the real method.
inline std::string aes_extra(uint16_t method) {
    std::string body;
    put16(body, 2);
    body += "AE";
    body += '\x03';
    put16(body, method);
    return extra_field(0x9901, body);
}

struct BuildEntry {
    std::string name{};  // stored name bytes
    std::string plain{}; // the entry's content
    std::string data{};  // the bytes stored in the archive (plain when empty and method 0)
    uint16_t method = 0;
    uint16_t flags = 0;
    // When unset, the CRC of `plain` is used, even if `data` holds something else.
    std::optional<uint32_t> crc{};
    std::optional<uint64_t> size{}; // the uncompressed size the headers declare (plain's)
    std::string extra{};            // central directory extra field
    uint32_t external_attributes = 0;
    uint16_t made_by = 20;
    bool zip64 = false; // sizes and offset through the ZIP64 extra field
};

struct BuildOptions {
    std::string prefix{}; // bytes before the archive (a self-extractor's stub)
    bool zip64_end = false;
};

inline std::string build_zip(const std::vector<BuildEntry>& entries, const BuildOptions& opt = {}) {
    std::string out = opt.prefix, cd;
    for (const auto& e : entries) {
        // Compressed entries must bring their own `data`; nothing is compressed here, and with a
        // nonzero method an empty `data` is stored as zero bytes.
        const std::string& stored = e.data.empty() && e.method == 0 ? e.plain : e.data;
        uint32_t crc = e.crc.value_or(crc_of(e.plain));
        uint64_t size = e.size.value_or(e.plain.size());
        // Offsets count from the end of the prefix: behind a 100-byte stub the first entry
        // declares 0 but sits at byte 100, so a reader has to work out the shift.
        uint64_t offset = out.size() - opt.prefix.size();
        out += "PK\x03\x04";
        put16(out, 20);
        put16(out, e.flags);
        put16(out, e.method);
        put32(out, 0);
        put32(out, crc);
        put32(out, static_cast<uint32_t>(stored.size()));
        put32(out, static_cast<uint32_t>(size));
        put16(out, static_cast<uint32_t>(e.name.size()));
        // The local header carries no extra field; `extra` goes to the central directory alone.
        put16(out, 0);
        out += e.name + stored;

        std::string extra = e.extra;
        if (e.zip64) {
            std::string z;
            // The format fixes this order, uncompressed size before stored size, the reverse of
            // the two 32-bit fields in the header below. Those fields are set to all ones, which
            // sends a reader here.
            put64(z, size);
            put64(z, stored.size());
            put64(z, offset);
            extra = extra_field(0x0001, z) + extra;
        }
        cd += "PK\x01\x02";
        put16(cd, e.made_by);
        put16(cd, 20);
        put16(cd, e.flags);
        put16(cd, e.method);
        put32(cd, 0);
        put32(cd, crc);
        put32(cd, e.zip64 ? 0xFFFFFFFF : static_cast<uint32_t>(stored.size()));
        put32(cd, e.zip64 ? 0xFFFFFFFF : static_cast<uint32_t>(size));
        put16(cd, static_cast<uint32_t>(e.name.size()));
        put16(cd, static_cast<uint32_t>(extra.size()));
        put16(cd, 0);
        put16(cd, 0);
        put16(cd, 0);
        put32(cd, e.external_attributes);
        put32(cd, e.zip64 ? 0xFFFFFFFF : static_cast<uint32_t>(offset));
        cd += e.name + extra;
    }
    // Taken before the directory is appended, while the end of `out` is still where it starts.
    uint64_t cd_offset = out.size() - opt.prefix.size();
    out += cd;
    if (opt.zip64_end) {
        uint64_t rec_offset = out.size() - opt.prefix.size();
        out += "PK\x06\x06";
        // The record's size leaves out its signature and this field itself: 56 bytes less 12 is
        // 44.
        put64(out, 44);
        put16(out, 45);
        put16(out, 45);
        put32(out, 0);
        put32(out, 0);
        put64(out, entries.size());
        put64(out, entries.size());
        put64(out, cd.size());
        put64(out, cd_offset);
        out += "PK\x06\x07";
        put32(out, 0);
        // The locator points back at the record just written, again counted from the end of the
        // prefix.
        put64(out, rec_offset);
        put32(out, 1);
    }
    out += "PK\x05\x06";
    put16(out, 0);
    put16(out, 0);
    // All ones here and in the three fields below tell a reader to take the counts, size and
    // offset from the ZIP64 record.
    put16(out, opt.zip64_end ? 0xFFFF : static_cast<uint32_t>(entries.size()));
    put16(out, opt.zip64_end ? 0xFFFF : static_cast<uint32_t>(entries.size()));
    put32(out, opt.zip64_end ? 0xFFFFFFFF : static_cast<uint32_t>(cd.size()));
    put32(out, opt.zip64_end ? 0xFFFFFFFF : static_cast<uint32_t>(cd_offset));
    put16(out, 0);
    return out;
}

// Inside single quotes the shell treats nothing as special except the closing quote, so each one
// is written as close, escaped quote, reopen: a'b becomes 'a'\''b'.
inline std::string shell_quote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a command line; true when it exits 0.
inline bool run(const std::string& cmd) {
    return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0;
}

// Python's zipfile writes an archive of the given files with one method
// ("stored", "deflate", "bzip2", "lzma"), each under its file name.
inline bool python_zip(const std::filesystem::path& zip, const std::string& method,
                       const std::vector<std::filesystem::path>& files) {
    static const char* script =
        "import os, sys, zipfile\n"
        "m = {'stored': zipfile.ZIP_STORED, 'deflate': zipfile.ZIP_DEFLATED,\n"
        "     'bzip2': zipfile.ZIP_BZIP2, 'lzma': zipfile.ZIP_LZMA}[sys.argv[2]]\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', m) as z:\n"
        "    for p in sys.argv[3:]: z.write(p, os.path.basename(p))\n";
    // `method` goes in unquoted and must be one of the four names; another word fails the script's
    // lookup, and the function returns false.
    std::string cmd =
        "python3 -c " + shell_quote(script) + " " + shell_quote(zip.string()) + " " + method;
    for (const auto& f : files)
        cmd += " " + shell_quote(f.string());
    return run(cmd);
}

struct ReadEntry {
    std::string name;
    uint16_t method = 0;
    std::string data;
};

// Every entry's name and data; the first failure's text otherwise.
inline Result<std::vector<ReadEntry>> read_archive(const std::filesystem::path& zip) {
    // A failure at any stage returns its error and discards the entries already read, so a result
    // is always the whole archive.
    auto file = File::open_read(zip.string());
    if (!file) return file.take_error();
    auto ar = archive::ZipArchive::open(std::move(*file));
    if (!ar) return ar.take_error();
    std::vector<ReadEntry> out;
    for (size_t i = 0; i < ar->size(); ++i) {
        auto reader = ar->open_entry(i);
        if (!reader) return reader.take_error();
        ReadEntry e{ar->entry(i).name, ar->entry(i).method, {}};
        for (;;) {
            auto chunk = reader->next();
            if (!chunk) return chunk.take_error();
            // An empty chunk marks the end of the entry, so an empty entry stops at once with
            // empty data.
            if (chunk->empty()) break;
            e.data.append(reinterpret_cast<const char*>(chunk->data()), chunk->size());
        }
        out.push_back(std::move(e));
    }
    return out;
}

} // namespace dizor::testing
