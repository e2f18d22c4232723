/*
 * Decodes raw Deflate and Deflate64 streams. next() runs a state machine over the blocks:
 * read_block_header sets up the tables or the stored length, then decode_huffman or copy_stored
 * writes output until the block ends or the chunk is full. Input passes through a bit buffer,
 * bit_buf_, whose low bit_count_ bits are valid and which the steps share. Output is written
 * behind up to 64 KiB of earlier output in the same buffer, so a match can reach back across
 * calls. Once the input is used up, zero bytes are fed and counted in pad_bytes_; consuming them
 * is reported as truncation.
 */
#include "archive/inflate64.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace dizor::archive {
namespace {

// A decode table entry: bits 0-4 code length, 5-7 kind, 8-12 extra bits (or sub-table index
// bits), 16-31 value (literal, base, or sub-table offset).
enum Kind : uint32_t { kLiteral = 0, kBase = 1, kEnd = 2, kSub = 3, kBad = 4 };

// Symbol entries are made with length 0, and build_table ORs the real length in. Length symbol 265
// (base 11, 1 extra bit) gives 11 << 16 | 1 << 8 | 1 << 5 = 0xB0120.
constexpr uint32_t make_entry(uint32_t len, uint32_t kind, uint32_t extra, uint32_t value) {
    return len | kind << 5 | extra << 8 | value << 16;
}
constexpr uint32_t entry_len(uint32_t e) {
    return e & 31;
}
constexpr uint32_t entry_kind(uint32_t e) {
    return (e >> 5) & 7;
}
constexpr uint32_t entry_extra(uint32_t e) {
    return (e >> 8) & 31;
}
constexpr uint32_t entry_value(uint32_t e) {
    return e >> 16;
}
constexpr uint32_t kBadEntry = make_entry(0, kBad, 0, 0);

// Bits resolved by the first lookup; longer codes go on to a sub-table. Code length codes have at
// most 7 bits, so their table has no sub-tables.
constexpr unsigned kLitRoot = 10;
constexpr unsigned kDistRoot = 8;
constexpr unsigned kCodeLenRoot = 7;

// The farthest Deflate64 distance: 49153 plus 14 extra bits of ones, 16383, is 65536.
constexpr size_t kWindow = 65536;
constexpr size_t kChunk = size_t{1} << 20;
constexpr size_t kMaxEmit = 65538; // longest Deflate64 match
constexpr size_t kSlack = 64;      // match copies write whole 16-byte blocks
constexpr size_t kInput = size_t{1} << 18;

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[32] = {1,    2,    3,    4,     5,     7,     9,     13,
                                    17,   25,   33,   49,    65,    97,    129,   193,
                                    257,  385,  513,  769,   1025,  1537,  2049,  3073,
                                    4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr uint8_t kDistExtra[32] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
constexpr uint8_t kCodeLenOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                       11, 4,  12, 3, 13, 2, 14, 1, 15};

// What each symbol means, without its code length.
struct SymbolInfo {
    std::array<uint32_t, 288> litlen;
    std::array<uint32_t, 32> dist;
    std::array<uint32_t, 19> codelen;
};

SymbolInfo make_symbol_info(bool deflate64) {
    SymbolInfo s{};
    for (uint32_t i = 0; i < 256; ++i)
        s.litlen[i] = make_entry(0, kLiteral, 0, i);
    s.litlen[256] = make_entry(0, kEnd, 0, 0);
    for (uint32_t i = 0; i < 29; ++i)
        s.litlen[257 + i] = make_entry(0, kBase, kLengthExtra[i], kLengthBase[i]);
    // In Deflate64 this symbol stands for 3 plus 16 extra bits, up to 65538, instead of a fixed
    // 258.
    if (deflate64) s.litlen[285] = make_entry(0, kBase, 16, 3);
    s.litlen[286] = s.litlen[287] = kBadEntry;
    for (uint32_t i = 0; i < 32; ++i)
        s.dist[i] = make_entry(0, kBase, kDistExtra[i], kDistBase[i]);
    if (!deflate64) s.dist[30] = s.dist[31] = kBadEntry;
    for (uint32_t i = 0; i < 19; ++i)
        s.codelen[i] = make_entry(0, kLiteral, 0, i);
    return s;
}

// Huffman codes arrive with their first bit lowest in the buffer, so table indexes need the code
// mirrored: 110 of length 3 becomes 011.
uint32_t reverse_bits(uint32_t code, unsigned len) {
    uint32_t r = 0;
    for (unsigned i = 0; i < len; ++i, code >>= 1)
        r = (r << 1) | (code & 1);
    return r;
}

// Builds a two-level table for canonical code lengths. A code must be complete, except that
// a lone one-bit code is allowed for literal/length and distance codes, and a code with no
// symbols at all gives a table that rejects every input.
bool build_table(const uint8_t* lens, unsigned n, const uint32_t* info, unsigned root,
                 bool allow_single, std::vector<uint32_t>& table) {
    unsigned count[16] = {};
    for (unsigned i = 0; i < n; ++i)
        ++count[lens[i]];
    // Unused symbols have no code; counting them would shift the first codes computed below.
    count[0] = 0;
    int left = 1;
    unsigned max_len = 0;
    for (unsigned len = 1; len <= 15; ++len) {
        // What is left is the number of codes still free at this length. Lengths 1, 2, 2 give 1
        // and then 0, a complete code; below zero there are more symbols than codes.
        left = (left << 1) - static_cast<int>(count[len]);
        if (left < 0) return false;
        if (count[len]) max_len = len;
    }
    table.assign(size_t{1} << root, kBadEntry);
    if (max_len == 0) return true;
    if (left > 0 && !(allow_single && max_len == 1)) return false;

    uint32_t next[16] = {};
    uint32_t code = 0;
    for (unsigned len = 1; len <= 15; ++len) {
        // First code of each length: lengths 1, 2, 2 give 0 for length 1 and binary 10 for length
        // 2, so the codes are 0, 10 and 11.
        code = (code + count[len - 1]) << 1;
        next[len] = code;
    }
    const unsigned sub_bits = max_len > root ? max_len - root : 0;
    const uint32_t root_mask = (1u << root) - 1;
    for (unsigned sym = 0; sym < n; ++sym) {
        unsigned len = lens[sym];
        if (!len) continue;
        uint32_t rev = reverse_bits(next[len]++, len);
        if (len <= root) {
            // The bits above a short code can be anything, so its entry is repeated: 8 bits under
            // a root of 10 fill 4 slots, 256 apart.
            for (uint32_t i = rev; i < (1u << root); i += 1u << len)
                table[i] = info[sym] | len;
            continue;
        }
        uint32_t& head = table[rev & root_mask];
        if (entry_kind(head) != kSub) {
            size_t offset = table.size();
            table.resize(offset + (size_t{1} << sub_bits), kBadEntry);
            // The resize may have moved the table and left the head reference dangling, so the
            // slot is indexed anew.
            table[rev & root_mask] =
                make_entry(root, kSub, sub_bits, static_cast<uint32_t>(offset));
        }
        uint32_t offset = entry_value(table[rev & root_mask]);
        // The root bits are consumed before this lookup, so entries hold only the rest of the
        // length.
        for (uint32_t i = rev >> root; i < (1u << sub_bits); i += 1u << (len - root))
            table[offset + i] = info[sym] | (len - root);
    }
    return true;
}

struct FixedTables {
    std::vector<uint32_t> litlen, dist;
};

FixedTables make_fixed(bool deflate64) {
    SymbolInfo info = make_symbol_info(deflate64);
    uint8_t lens[288];
    // The fixed code covers all 288 symbols, meaningless ones included; without them it would be
    // incomplete and build_table would refuse it.
    for (unsigned i = 0; i < 288; ++i)
        lens[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    uint8_t dlens[32];
    std::memset(dlens, 5, sizeof dlens);
    FixedTables t;
    build_table(lens, 288, info.litlen.data(), kLitRoot, true, t.litlen);
    build_table(dlens, 32, info.dist.data(), kDistRoot, true, t.dist);
    return t;
}

const FixedTables& fixed_tables(bool deflate64) {
    static const FixedTables deflate = make_fixed(false);
    static const FixedTables d64 = make_fixed(true);
    return deflate64 ? d64 : deflate;
}

const SymbolInfo& symbol_info(bool deflate64) {
    static const SymbolInfo deflate = make_symbol_info(false);
    static const SymbolInfo d64 = make_symbol_info(true);
    return deflate64 ? d64 : deflate;
}

// Looks one symbol up, through its sub-table when the code is long, and consumes its code.
inline uint32_t decode_symbol(const uint32_t* table, unsigned root, uint64_t& bb, unsigned& bc) {
    uint32_t e = table[bb & ((1u << root) - 1)];
    if (entry_kind(e) == kSub) {
        bb >>= root;
        bc -= root;
        e = table[entry_value(e) + (bb & ((1u << entry_extra(e)) - 1))];
    }
    bb >>= entry_len(e);
    bc -= entry_len(e);
    return e;
}

inline uint64_t load64le(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v; // little-endian hosts only, as every target of this program is
}

} // namespace

// The output buffer has room for the history, one chunk, a longest match that begins just below
// the limit, and the overrun of block copies.
Inflater::Inflater(std::unique_ptr<ByteSource> source, Format format)
    : source_(std::move(source)), deflate64_(format == Format::Deflate64), in_(kInput),
      out_(kWindow + kChunk + kMaxEmit + kSlack) {}

// Fast top-up, for fewer than 64 held bits and at least 8 input bytes; otherwise the caller goes
// on to refill_slow. With 10 bits held it takes (63 - 10) >> 3 = 6 bytes and the count becomes 10
// | 56 = 58. Bits of the next byte that land above the count do no harm: a later refill ORs the
// same values over them.
void Inflater::refill() {
    if (in_end_ - in_pos_ >= 8) {
        bit_buf_ |= load64le(in_.data() + in_pos_) << bit_count_;
        in_pos_ += (63 - bit_count_) >> 3;
        bit_count_ |= 56;
    }
}

// Tops the bit buffer up byte by byte, fetching input as needed; past the end of the input
// it feeds zero bytes and counts them, so that reading into them shows as truncation.
Result<void> Inflater::refill_slow() {
    while (bit_count_ <= 56) {
        if (in_pos_ == in_end_ && !source_done_) {
            in_pos_ = in_end_ = 0;
            auto got = source_->read(in_.data(), in_.size());
            if (!got) return got.take_error();
            if (*got == 0) source_done_ = true;
            in_end_ = *got;
        }
        if (in_pos_ < in_end_) {
            bit_buf_ |= uint64_t{in_[in_pos_++]} << bit_count_;
        } else {
            ++pad_bytes_;
        }
        bit_count_ += 8;
    }
    return {};
}

Result<uint32_t> Inflater::take_bits(unsigned n) {
    if (bit_count_ < n) {
        refill();
        if (bit_count_ < n)
            if (auto r = refill_slow(); !r) return r.take_error();
    }
    // Padding sits above the real bits, so 10 held bits with one padding byte leave 2 real ones,
    // and asking for 3 fails.
    if (truncated() || bit_count_ < n + pad_bytes_ * 8) return fail(kUnexpectedEof);
    uint32_t v = static_cast<uint32_t>(bit_buf_ & ((uint64_t{1} << n) - 1));
    bit_buf_ >>= n;
    bit_count_ -= n;
    return v;
}

Result<void> Inflater::read_block_header() {
    // Bit 0 marks the last block, the next two give its type: 5 is a last block with its own
    // tables.
    auto head = take_bits(3);
    if (!head) return head.take_error();
    last_block_ = *head & 1;
    switch (*head >> 1) {
    case 0: {
        // A stored block goes on at a byte boundary. Refills add whole bytes, so the count modulo
        // 8 is what remains of the current byte.
        unsigned drop = bit_count_ & 7;
        bit_buf_ >>= drop;
        bit_count_ -= drop;
        auto len = take_bits(16);
        if (!len) return len.take_error();
        auto nlen = take_bits(16);
        if (!nlen) return nlen.take_error();
        if (*len != (~*nlen & 0xFFFF)) return fail("invalid stored block lengths");
        stored_left_ = *len;
        state_ = State::Stored;
        return {};
    }
    case 1: {
        const FixedTables& t = fixed_tables(deflate64_);
        litlen_table_ = &t.litlen;
        dist_table_ = &t.dist;
        state_ = State::Huffman;
        return {};
    }
    case 2:
        if (auto r = read_dynamic_tables(); !r) return r;
        litlen_table_ = &litlen_;
        dist_table_ = &dist_;
        state_ = State::Huffman;
        return {};
    default:
        return fail("invalid block type");
    }
}

Result<void> Inflater::read_dynamic_tables() {
    auto counts = take_bits(14);
    if (!counts) return counts.take_error();
    unsigned nlen = (*counts & 31) + 257, ndist = ((*counts >> 5) & 31) + 1,
             ncode = ((*counts >> 10) & 15) + 4;
    if (nlen > 286 || ndist > (deflate64_ ? 32u : 30u))
        return fail("too many length or distance symbols");

    const SymbolInfo& info = symbol_info(deflate64_);
    uint8_t code_lens[19] = {};
    for (unsigned i = 0; i < ncode; ++i) {
        auto l = take_bits(3);
        if (!l) return l.take_error();
        code_lens[kCodeLenOrder[i]] = static_cast<uint8_t>(*l);
    }
    std::vector<uint32_t> code_table;
    if (!build_table(code_lens, 19, info.codelen.data(), kCodeLenRoot, false, code_table))
        return fail("invalid code lengths set");

    // Both sets of lengths are read as one run, because a repeat may cross from the literal/length
    // codes into the distance codes.
    uint8_t lens[288 + 32] = {};
    unsigned total = nlen + ndist;
    for (unsigned i = 0; i < total;) {
        if (bit_count_ < 16) {
            refill();
            if (bit_count_ < 16)
                if (auto r = refill_slow(); !r) return r;
        }
        uint32_t e = code_table[bit_buf_ & ((1u << kCodeLenRoot) - 1)];
        if (entry_kind(e) == kBad) return fail("invalid code lengths set");
        bit_buf_ >>= entry_len(e);
        bit_count_ -= entry_len(e);
        if (truncated()) return fail(kUnexpectedEof);
        uint32_t sym = entry_value(e);
        if (sym < 16) {
            lens[i++] = static_cast<uint8_t>(sym);
            continue;
        }
        uint8_t value = 0;
        Result<uint32_t> extra = sym == 16 ? take_bits(2) : sym == 17 ? take_bits(3) : take_bits(7);
        if (!extra) return extra.take_error();
        // 16 repeats the previous length 3 to 6 times; 17 and 18 write 3 to 10 and 11 to 138
        // zeros.
        unsigned repeat = *extra + (sym == 16 ? 3 : sym == 17 ? 3 : 11);
        if (sym == 16) {
            if (i == 0) return fail("invalid bit length repeat");
            value = lens[i - 1];
        }
        if (i + repeat > total) return fail("invalid bit length repeat");
        std::memset(lens + i, value, repeat);
        i += repeat;
    }
    // Without a code for symbol 256 the block could not end.
    if (lens[256] == 0) return fail("invalid code -- missing end-of-block");
    if (!build_table(lens, nlen, info.litlen.data(), kLitRoot, true, litlen_))
        return fail("invalid literal/lengths set");
    if (!build_table(lens + nlen, ndist, info.dist.data(), kDistRoot, true, dist_))
        return fail("invalid distances set");
    return {};
}

// Decodes until the block ends or the output reaches the limit, which the last match may overrun
// by up to 65537 bytes. When the limit stops it, state_ stays Huffman and the next call resumes
// the block.
Result<void> Inflater::decode_huffman(size_t limit) {
    const uint32_t* lt = litlen_table_->data();
    const uint32_t* dt = dist_table_->data();
    uint8_t* out = out_.data();
    size_t pos = out_pos_;
    // The hot state lives in locals: stores through `out` could otherwise alias the members.
    uint64_t bb = bit_buf_;
    unsigned bc = bit_count_;
    size_t ip = in_pos_;
    const uint8_t* in = in_.data();

    // Must run before refill_slow, which works on the members, and before each return.
    auto save = [&] {
        bit_buf_ = bb;
        bit_count_ = bc;
        in_pos_ = ip;
        out_pos_ = pos;
    };
    // 32 bits cover one step: a 15-bit code with 16 extra bits for a length, or with 14 for a
    // distance.
    auto ensure32 = [&]() -> Result<void> {
        if (bc >= 32) return {};
        if (in_end_ - ip >= 8) {
            bb |= load64le(in + ip) << bc;
            ip += (63 - bc) >> 3;
            bc |= 56;
            return {};
        }
        save();
        auto r = refill_slow();
        // Read back even on failure, since the caller then saves these locals again.
        bb = bit_buf_;
        bc = bit_count_;
        ip = in_pos_;
        return r;
    };

    while (pos < limit) {
        if (auto r = ensure32(); !r) return save(), r;
        uint32_t e = decode_symbol(lt, kLitRoot, bb, bc);
        uint32_t kind = entry_kind(e);
        if (kind == kLiteral) {
            out[pos++] = static_cast<uint8_t>(entry_value(e));
            // Fewer held bits than padding bits means that some padding was consumed: 2 padding
            // bytes with 12 bits left, for instance.
            if (pad_bytes_ && pad_bytes_ * 8 > bc) return save(), fail(kUnexpectedEof);
            continue;
        }
        if (kind == kEnd) {
            if (pad_bytes_ && pad_bytes_ * 8 > bc) return save(), fail(kUnexpectedEof);
            state_ = State::BlockHeader;
            break;
        }
        if (kind != kBase) return save(), fail("invalid literal/length code");
        unsigned extra = entry_extra(e);
        size_t length = entry_value(e) + (bb & ((uint64_t{1} << extra) - 1));
        bb >>= extra;
        bc -= extra;

        if (auto r = ensure32(); !r) return save(), r;
        uint32_t d = decode_symbol(dt, kDistRoot, bb, bc);
        if (entry_kind(d) != kBase) return save(), fail("invalid distance code");
        extra = entry_extra(d);
        size_t dist = entry_value(d) + (bb & ((uint64_t{1} << extra) - 1));
        bb >>= extra;
        bc -= extra;
        if (pad_bytes_ && pad_bytes_ * 8 > bc) return save(), fail(kUnexpectedEof);
        // A match may not start before the first byte held. The history kept by next() is as long
        // as the farthest distance, so sliding it loses no valid match.
        if (dist > pos) return save(), fail("invalid distance too far back");

        uint8_t* dst = out + pos;
        const uint8_t* src = dst - dist;
        // With 16 or more bytes between them, source and target of one block do not overlap. Up to
        // 15 bytes past the match may be written: later output replaces them, or they fall in
        // kSlack.
        if (dist >= 16) {
            uint8_t* end = dst + length;
            do {
                std::memcpy(dst, src, 16);
                dst += 16;
                src += 16;
            } while (dst < end);
        } else if (dist == 1) {
            std::memset(dst, *src, length);
        } else if (dist >= 8) {
            uint8_t* end = dst + length;
            do {
                std::memcpy(dst, src, 8);
                dst += 8;
                src += 8;
            } while (dst < end);
        } else {
            // Distances 2 to 7 read bytes that this same loop wrote: after ab, distance 2 with
            // length 5 appends ababa.
            for (size_t i = 0; i < length; ++i)
                dst[i] = src[i];
        }
        pos += length;
    }
    save();
    return {};
}

Result<void> Inflater::copy_stored(size_t limit) {
    while (stored_left_ > 0 && out_pos_ < limit) {
        if (bit_count_ >= 8) {
            // Whole bytes still held in the bit buffer come first.
            if (pad_bytes_ * 8 >= bit_count_) return fail(kUnexpectedEof);
            out_[out_pos_++] = static_cast<uint8_t>(bit_buf_);
            bit_buf_ >>= 8;
            bit_count_ -= 8;
            --stored_left_;
            continue;
        }
        // The fast refill can leave bits of unread bytes above the count. The copy below takes
        // those bytes straight from the input, so bits left here would be ORed into whatever is
        // read later.
        bit_buf_ = 0;
        bit_count_ = 0;
        if (in_pos_ == in_end_) {
            if (source_done_) return fail(kUnexpectedEof);
            in_pos_ = in_end_ = 0;
            auto got = source_->read(in_.data(), in_.size());
            if (!got) return got.take_error();
            if (*got == 0) {
                source_done_ = true;
                return fail(kUnexpectedEof);
            }
            in_end_ = *got;
        }
        size_t n = std::min({size_t{stored_left_}, in_end_ - in_pos_, limit - out_pos_});
        std::memcpy(out_.data() + out_pos_, in_.data() + in_pos_, n);
        in_pos_ += n;
        out_pos_ += n;
        stored_left_ -= static_cast<uint32_t>(n);
    }
    // At the limit with bytes left, the state stays Stored and the next call goes on here.
    if (stored_left_ == 0) state_ = State::BlockHeader;
    return {};
}

Result<std::span<const uint8_t>> Inflater::next() {
    if (state_ == State::Done) return std::span<const uint8_t>{};
    if (out_pos_ > kWindow) {
        // Keeps the last 64 KiB as history at the front. The ranges overlap when less than that
        // was added, hence memmove.
        std::memmove(out_.data(), out_.data() + out_pos_ - kWindow, kWindow);
        out_pos_ = kWindow;
    }
    const size_t start = out_pos_;
    const size_t limit = kWindow + kChunk;
    while (out_pos_ < limit && state_ != State::Done) {
        Result<void> step;
        switch (state_) {
        case State::BlockHeader:
            // Both kinds of block return to this state at their end, so the last-block flag is
            // tested here before another header is read.
            if (last_block_) {
                state_ = State::Done;
                continue;
            }
            step = read_block_header();
            break;
        case State::Huffman:
            step = decode_huffman(limit);
            break;
        case State::Stored:
            step = copy_stored(limit);
            break;
        case State::Done:
            break;
        }
        if (!step) return step.take_error();
    }
    // Empty only when the stream is done: otherwise the loop runs until the output reaches the
    // limit, which lies above the start.
    return std::span<const uint8_t>(out_.data() + start, out_pos_ - start);
}

} // namespace dizor::archive
