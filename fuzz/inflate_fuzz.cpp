// libFuzzer target: the first byte picks Deflate or Deflate64, the rest is a raw stream.
// In Deflate mode the inflater must agree with zlib: both fail, or both give the same bytes.
#include "archive/inflate64.hpp"

#include <cstdlib>
#include <string>
#include <zlib.h>

using namespace dizor::archive;

namespace {

constexpr size_t kMaxOutput = size_t{32} << 20;

// What zlib makes of the stream; false when it fails or the stream ends early.
bool zlib_inflate(const uint8_t* data, size_t size, std::string& out) {
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) std::abort();
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    char buf[65536];
    int ret;
    do {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        ret = inflate(&z, Z_NO_FLUSH);
        out.append(buf, sizeof buf - z.avail_out);
    } while (ret == Z_OK && out.size() <= kMaxOutput);
    inflateEnd(&z);
    return ret == Z_STREAM_END;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool d64 = data[0] & 1;
    std::span<const uint8_t> stream(data + 1, size - 1);
    Inflater inf(std::make_unique<MemorySource>(stream),
                 d64 ? Inflater::Format::Deflate64 : Inflater::Format::Deflate);
    std::string ours;
    bool ok = false;
    while (ours.size() <= kMaxOutput) {
        auto chunk = inf.next();
        if (!chunk) break;
        if (chunk->empty()) {
            ok = true;
            break;
        }
        ours.append(reinterpret_cast<const char*>(chunk->data()), chunk->size());
    }
    if (d64 || ours.size() > kMaxOutput) return 0;
    std::string theirs;
    bool zlib_ok = zlib_inflate(stream.data(), stream.size(), theirs);
    if (theirs.size() > kMaxOutput) return 0;
    if (ok != zlib_ok) std::abort();
    if (ok && ours != theirs) std::abort();
    return 0;
}
