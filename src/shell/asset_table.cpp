/*
 * Finds a page file by binary search in the sorted table and unpacks it into a fresh string on
 * each call, keeping nothing between calls.
 */
#include "asset_table.hpp"

#include <algorithm>
#include <brotli/decode.h>

namespace dizor {

const AssetEntry* find_asset(const FrontendAssetTable& table, std::string_view key) {
    auto it = std::lower_bound(table.entries.begin(), table.entries.end(), key,
                               [](const AssetEntry& e, std::string_view k) { return e.key < k; });
    // lower_bound stops at the first key not less than the wanted one, which may be a different
    // key.
    if (it == table.entries.end() || it->key != key) return nullptr;
    return &*it;
}

std::optional<std::string> brotli_decompress(std::span<const unsigned char> data,
                                             std::size_t size) {
    std::string out(size, '\0');
    std::size_t out_size = size;
    // out_size goes in as the room available and comes back as the bytes written, so a stream
    // longer or shorter than the recorded size is refused.
    if (BrotliDecoderDecompress(data.size(), data.data(), &out_size,
                                reinterpret_cast<std::uint8_t*>(out.data())) !=
            BROTLI_DECODER_RESULT_SUCCESS ||
        out_size != size)
        return std::nullopt;
    return out;
}

std::optional<std::string> load_asset(const FrontendAssetTable& table, std::string_view key) {
    const AssetEntry* e = find_asset(table, key);
    if (!e) return std::nullopt;
    return brotli_decompress({e->data, e->compressed_size}, e->size);
}

} // namespace dizor
