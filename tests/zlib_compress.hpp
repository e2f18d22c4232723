#pragma once
// Compressing test payloads with zlib: raw deflate for zip entries, gzip for HTTP bodies.
#include <string>
#include <zlib.h>

namespace dizor::testing {

// window_bits: -15 for raw deflate, 15 + 16 for gzip.
inline std::string zlib_compress(const std::string& in, int window_bits, int level = 6,
                                 int strategy = Z_DEFAULT_STRATEGY) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, window_bits, 9, strategy);
    std::string out(deflateBound(&z, in.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

} // namespace dizor::testing
