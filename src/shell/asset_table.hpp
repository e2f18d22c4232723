#pragma once
// The page's files compiled into the program, Brotli-compressed, keyed by their absolute path
// below the page origin ("/index.html", "/assets/…").
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace dizor {

struct AssetEntry {
    std::string_view key;
    const unsigned char* data; // Brotli stream
    std::size_t compressed_size;
    std::size_t size; // decompressed
};

// Refers only to constant data of the program; copying it copies references.
struct FrontendAssetTable {
    std::span<const AssetEntry> entries;             // sorted by key
    std::span<const std::string_view> script_hashes; // "'sha256-…'" per script asset
};

// The table that the build generated from the page's dist folder.
FrontendAssetTable embedded_asset_table();

const AssetEntry* find_asset(const FrontendAssetTable& table, std::string_view key);

// The asset's bytes decompressed; nullopt when there is no such key or its data is corrupt.
// Safe to call from several threads at once.
std::optional<std::string> load_asset(const FrontendAssetTable& table, std::string_view key);

// Decompresses one Brotli stream of known size.
std::optional<std::string> brotli_decompress(std::span<const unsigned char> data, std::size_t size);

} // namespace dizor
