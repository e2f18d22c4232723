#pragma once
// One decoder per zip compression method, all behind the same pull interface.
#include "archive/byte_source.hpp"

#include <memory>
#include <span>

namespace dizor::archive {

enum Method : uint16_t {
    kStored = 0,
    kDeflate = 8,
    kDeflate64 = 9,
    kBzip2 = 12,
    kLzma = 14,
    kZstd = 93,
    kXz = 95,
};

bool is_supported_method(uint16_t method);

class Decoder {
  public:
    virtual ~Decoder() = default;
    // The next run of decoded bytes, valid until the next call; empty at the end of the data.
    virtual Result<std::span<const uint8_t>> next() = 0;
};

// A decoder for a supported method (nullptr for any other). `uncompressed_size` ends LZMA
// streams that carry no end marker, and bounds the dictionary or window that an LZMA, XZ or
// zstd stream may ask for.
std::unique_ptr<Decoder> make_decoder(uint16_t method, std::unique_ptr<ByteSource> source,
                                      uint64_t uncompressed_size);

} // namespace dizor::archive
