#pragma once
// A streaming inflater for raw Deflate and Deflate64 (64 KiB window, distance codes 30 and
// 31, length code 285 = 3 + a 16-bit extra value). No system library decodes Deflate64.
#include "archive/byte_source.hpp"

#include <memory>
#include <span>
#include <vector>

namespace dizor::archive {

class Inflater {
  public:
    enum class Format { Deflate, Deflate64 };

    Inflater(std::unique_ptr<ByteSource> source, Format format);
    Inflater(const Inflater&) = delete; // holds pointers into itself
    Inflater& operator=(const Inflater&) = delete;

    // The next run of decoded bytes, valid until the next call; empty at the end of the stream.
    Result<std::span<const uint8_t>> next();

  private:
    enum class State { BlockHeader, Huffman, Stored, Done };

    Result<void> refill_slow();
    void refill();
    Result<uint32_t> take_bits(unsigned n);
    Result<void> read_block_header();
    Result<void> read_dynamic_tables();
    Result<void> decode_huffman(size_t limit);
    Result<void> copy_stored(size_t limit);
    bool truncated() const { return pad_bytes_ * 8 > bit_count_; }

    std::unique_ptr<ByteSource> source_;
    bool deflate64_;
    State state_ = State::BlockHeader;
    bool last_block_ = false;
    bool source_done_ = false;

    Buffer in_;
    size_t in_pos_ = 0;
    size_t in_end_ = 0;
    uint64_t bit_buf_ = 0;
    unsigned bit_count_ = 0;
    unsigned pad_bytes_ = 0; // zero bytes fed past the end of the input

    Buffer out_;
    size_t out_pos_ = 0;
    uint32_t stored_left_ = 0;

    std::vector<uint32_t> litlen_;
    std::vector<uint32_t> dist_;
    const std::vector<uint32_t>* litlen_table_ = nullptr;
    const std::vector<uint32_t>* dist_table_ = nullptr;
};

} // namespace dizor::archive
