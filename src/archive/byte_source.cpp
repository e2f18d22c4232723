#include "archive/byte_source.hpp"

#include <algorithm>
#include <cstring>

namespace dizor::archive {

Result<size_t> FileRange::read(uint8_t* buf, size_t cap) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(cap, left_));
    if (want == 0) return size_t{0};
    auto got = file_->read_at(pos_, buf, want);
    if (!got) return got;
    // The directory promised these bytes: a short file is damage, not the end of the data.
    if (*got == 0) return fail(kUnexpectedEof);
    pos_ += *got;
    left_ -= *got;
    return got;
}

Result<size_t> MemorySource::read(uint8_t* buf, size_t cap) {
    size_t n = std::min(cap, data_.size());
    if (n) std::memcpy(buf, data_.data(), n);
    data_ = data_.subspan(n);
    return n;
}

} // namespace dizor::archive
