/*
 * Takes an asset address apart and opens the file it names. The decoded path from
 * asset_url_to_path is what open_local_file expects; that one judges the path's text, lets
 * PathScope follow the links, and opens the resolved path rather than the one it was given.
 * Failures travel as errno values until status_for_errno turns them into HTTP statuses. The query,
 * range and content type parsers work on text alone and touch no file, so a caller may use them in
 * any order.
 */
#include "local_file.hpp"

#include "uri_text.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>
#include <utility>

namespace dizor::shell {

std::optional<std::string> asset_url_to_path(std::string_view uri) {
    const std::string prefix = std::string(kAssetOrigin) + "/";
    if (!uri.starts_with(prefix)) return std::nullopt;
    // The query is cut off before decoding, so an encoded '?' or '#' stays part of the name:
    // "%2Fa%3Fb.png?render=64" gives "/a?b.png".
    std::string_view encoded = uri.substr(prefix.size());
    if (const auto q = encoded.find_first_of("?#"); q != std::string_view::npos)
        encoded = encoded.substr(0, q);
    auto path = percent_decode_strict(encoded);
    // A NUL would end the C string given to the system early, and the file opened would not be the
    // path that was checked.
    if (!path || path->empty() || path->find('\0') != std::string::npos) return std::nullopt;
    return path;
}

namespace {

bool parse_u64(std::string_view s, std::uint64_t& v) {
    if (s.empty()) return false;
    // from_chars takes no sign or leading space for an unsigned value and reports overflow;
    // comparing `end` also refuses trailing text such as "12x".
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && end == s.data() + s.size();
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool parse_side(std::string_view s, std::uint32_t& side) {
    std::uint64_t v = 0;
    // The bound is tested on 64 bits, before the cast could cut a huge number down to a small one.
    // Zero passes here; the caller refuses it for the width.
    if (!parse_u64(s, v) || v > 16384) return false;
    side = static_cast<std::uint32_t>(v);
    return true;
}

} // namespace

RenderRequest render_request_of(std::string_view uri) {
    RenderRequest out;
    const auto q = uri.find('?');
    if (q == std::string_view::npos) return out;
    std::string_view query = uri.substr(q + 1);
    if (const auto hash = query.find('#'); hash != std::string_view::npos)
        query = query.substr(0, hash);
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view field = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        // The first field named "render" decides, and later ones are not looked at. "renderer=1"
        // is neither form and is skipped.
        if (field != "render" && !field.starts_with("render=")) continue;
        out.asked = true;
        const std::string_view size = field.size() > 7 ? field.substr(7) : std::string_view();
        const auto x = size.find('x');
        // "640x480" gives 640 and 480, and "640" leaves the height 0. "640x" is invalid, since an
        // 'x' must be followed by a number.
        out.valid = parse_side(size.substr(0, x), out.width) && out.width > 0 &&
                    (x == std::string_view::npos || parse_side(size.substr(x + 1), out.height));
        // The width may already be set when the height fails, so both are cleared.
        if (!out.valid) out.width = out.height = 0;
        return out;
    }
    return out;
}

// `out` is written only when the result is Satisfiable. With a size of 1000, "bytes=900-2000"
// gives 900 to 999, "bytes=1000-" is Unsatisfiable, and "bytes=5-2" is None.
RangeResult parse_range(std::string_view header, std::uint64_t size, ByteRange& out) {
    header = trim(header);
    if (!header.starts_with("bytes=")) return RangeResult::None;
    std::string_view range = trim(header.substr(6));
    if (range.find(',') != std::string_view::npos) return RangeResult::None;
    const auto dash = range.find('-');
    if (dash == std::string_view::npos) return RangeResult::None;
    std::string_view a = trim(range.substr(0, dash)), b = trim(range.substr(dash + 1));
    std::uint64_t first = 0, last = 0;
    if (a.empty()) { // the last n bytes
        if (!parse_u64(b, last)) return RangeResult::None;
        if (last == 0 || size == 0) return RangeResult::Unsatisfiable;
        // With a size of 1000, "-200" gives 800 to 999; "-5000" is cut to the size and gives the
        // whole file instead of wrapping below zero.
        out = {size - std::min(last, size), size - 1};
        return RangeResult::Satisfiable;
    }
    if (!parse_u64(a, first)) return RangeResult::None;
    if (b.empty())
        last = size ? size - 1 : 0;
    else if (!parse_u64(b, last) || last < first)
        return RangeResult::None;
    // An empty file always ends here, which keeps `size - 1` below from wrapping.
    if (first >= size) return RangeResult::Unsatisfiable;
    out = {first, std::min(last, size - 1)};
    return RangeResult::Satisfiable;
}

int access_status(const PathScope& scope, std::string_view path) {
    if (!is_plain_absolute(path) || !scope.is_allowed(path)) return 403;
    return 0;
}

OpenedFile open_regular_file(const std::string& path) {
    OpenedFile out;
    // Non-blocking, or opening a FIFO would wait for a writer, with the window frozen.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        out.error = errno;
        return out;
    }
    // `file` takes the descriptor over here, and it is moved to the result only on success; the
    // failing branches return just the error.
    File file(fd);
    struct stat st {};
    // Asked of the descriptor, not the path, so the type and size belong to the file that was
    // really opened.
    if (::fstat(fd, &st) != 0) {
        out.error = errno;
    } else if (!S_ISREG(st.st_mode)) {
        out.error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    } else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        out.error = errno;
    } else {
        out.file = std::move(file);
        out.size = static_cast<std::uint64_t>(st.st_size);
    }
    return out;
}

namespace {

// ELOOP comes from a link refused by O_NOFOLLOW or from links in a circle; EISDIR and EINVAL are
// open_regular_file's own answers for what is not a regular file.
int status_for_errno(int err) {
    if (err == ENOENT || err == ENOTDIR) return 404;
    if (err == EACCES || err == EPERM || err == ELOOP || err == EISDIR || err == EINVAL) return 403;
    return 500;
}

} // namespace

LocalFile open_local_file(const PathScope& scope, std::string_view path) {
    // The scope is judged before the disk is asked, so a missing file outside it gets 403 and not
    // 404.
    if (int status = access_status(scope, path); status != 0) return {status};
    const PathScope::Reach reach = scope.reach(path);
    if (reach.kind == PathScope::Reach::Outside) return {403};
    if (reach.kind == PathScope::Reach::Unresolved) return {status_for_errno(reach.error)};
    // The resolved path had no links a moment ago; if its last component has become one since, the
    // open fails with ELOOP and the answer is 403.
    OpenedFile opened = open_regular_file(reach.real_path);
    if (opened.error) return {status_for_errno(opened.error)};
    return {0, std::move(opened.file), opened.size};
}

std::string_view content_type_for(std::string_view path) {
    // Keep the count equal to the number of entries: a spare one would have an empty key, which
    // matches a name ending in a dot and gives an empty type.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 30> kTypes{{
        {"html", "text/html"},       {"htm", "text/html"},         {"js", "text/javascript"},
        {"mjs", "text/javascript"},  {"css", "text/css"},          {"json", "application/json"},
        {"map", "application/json"}, {"txt", "text/plain"},        {"svg", "image/svg+xml"},
        {"png", "image/png"},        {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},        {"webp", "image/webp"},       {"bmp", "image/bmp"},
        {"ico", "image/x-icon"},     {"woff2", "font/woff2"},      {"woff", "font/woff"},
        {"ttf", "font/ttf"},         {"wasm", "application/wasm"}, {"stl", "model/stl"},
        {"obj", "model/obj"},        {"glb", "model/gltf-binary"}, {"gltf", "model/gltf+json"},
        {"3mf", "model/3mf"},        {"dxf", "image/vnd.dxf"},     {"zip", "application/zip"},
        {"pdf", "application/pdf"},  {"exr", "image/x-exr"},       {"xml", "application/xml"},
    }};
    // Only the last component is searched, so the dot in "v1.2/readme" is not taken for an
    // extension.
    const auto slash = path.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    std::string ext(name.substr(dot + 1));
    // tolower is undefined for negative values, which bytes of a UTF-8 name can be as plain char,
    // hence the unsigned parameter.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [e, type] : kTypes)
        if (e == ext) return type;
    return "application/octet-stream";
}

} // namespace dizor::shell
