#pragma once
// The local-file scheme's rules, apart from GTK: address to path, byte ranges, status codes,
// content types.
#include "base/file.hpp"
#include "path_scope.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dizor::shell {

inline constexpr std::string_view kAssetScheme = "asset";
inline constexpr std::string_view kAssetOrigin = "asset://localhost";

// Sent with every local file. A file opened as a document (an HTML or SVG file from the
// internet) runs no script, has an origin of its own and loads nothing; the page's own fetches,
// pictures and loaders are not bound by the policy of what they load.
inline constexpr const char* kAssetPolicy =
    "sandbox; default-src 'none'; style-src 'unsafe-inline'; img-src data:";

// The full path carried by "asset://localhost/<path as one URI component>" (query and fragment
// dropped); nullopt when the address is not of that form or does not decode to UTF-8.
std::optional<std::string> asset_url_to_path(std::string_view uri);

// A rendering asked for by "render=W" or "render=WxH" in the address's query: the picture
// fitted into W × H pixels (a missing or 0 H bounds the width only). Sides run up to 16384.
struct RenderRequest {
    bool asked = false; // the query names "render"
    bool valid = false; // and gives a size of that form
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
RenderRequest render_request_of(std::string_view uri);

struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0; // inclusive
    std::uint64_t length() const { return last - first + 1; }
};

enum class RangeResult { None, Satisfiable, Unsatisfiable };

// One "bytes=a-b", "bytes=a-" or "bytes=-n" range against a file of `size` bytes. A header that
// is not of that form (several ranges, other units) is ignored, as HTTP allows.
RangeResult parse_range(std::string_view header, std::uint64_t size, ByteRange& out);

// What a request may see of a path: 403 for a relative path, a ".." component or a path
// outside the scope; 0 when it may be read.
int access_status(const PathScope& scope, std::string_view path);

// Opens a regular file for reading without blocking on a FIFO or a device, which are refused
// with EINVAL (a folder with EISDIR). A symbolic link as the last component is not followed.
struct OpenedFile {
    int error = 0; // errno of the failure; 0: opened
    File file{-1};
    std::uint64_t size = 0;
};
OpenedFile open_regular_file(const std::string& path);

// A file of the local-file scheme, opened, or the status that refuses it: 403 outside the scope
// (also through a symbolic link), unreadable or not a regular file; 404 missing; 500 otherwise.
struct LocalFile {
    int status = 0; // 0: opened
    File file{-1};
    std::uint64_t size = 0;
};
LocalFile open_local_file(const PathScope& scope, std::string_view path);

// A content type for a file name, by its extension.
std::string_view content_type_for(std::string_view path);

} // namespace dizor::shell
