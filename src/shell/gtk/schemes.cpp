// The page scheme (the embedded page, with its route fallback) and the local-file scheme.
#include "render_route.hpp"
#include "scheme_answer.hpp"
#include "shell/asset_table.hpp"
#include "shell/local_file.hpp"
#include "shell/page_path.hpp"
#include "shell_internal.hpp"

#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>
#include <string>
#include <unistd.h>

namespace dizor::shell {

namespace {

// Ranges above this are answered shorter (the Content-Range says so), so one request never
// holds more than this in memory.
constexpr std::uint64_t kMaxRangeInMemory = 64ull << 20;

// --- the page ---

void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
    // Looks the request's path up among the embedded assets and answers from memory. The lambda
    // lets resolve_page_asset try candidate keys against the table without loading them, so the
    // bytes are fetched once, for the key it settled on. No key and a failed load both end as 404.
    const auto& shell = *static_cast<Shell*>(data);
    const auto& table = shell.context.assets;
    const char* path = webkit_uri_scheme_request_get_path(request);
    const auto key = resolve_page_asset(
        path ? path : "/", [&](std::string_view k) { return find_asset(table, k) != nullptr; });
    auto bytes = key ? load_asset(table, *key) : std::nullopt;
    if (!bytes) return finish(request, empty(404));
    Answer a;
    a.length = static_cast<gint64>(bytes->size());
    // g_bytes_new copies the asset, so the stream does not depend on the local buffer after this
    // function returns. The stream takes its own reference, and the unref below drops ours.
    GBytes* gbytes = g_bytes_new(bytes->data(), bytes->size());
    a.body = g_memory_input_stream_new_from_bytes(gbytes);
    g_bytes_unref(gbytes);
    a.content_type = std::string(content_type_for(*key));
    // Text and JSON types carry no charset of their own here; naming UTF-8 keeps WebKit from
    // guessing one. For example "text/html" becomes "text/html; charset=utf-8", while an image
    // type stays as it is.
    if (a.content_type.starts_with("text/") || a.content_type == "application/json")
        a.content_type += "; charset=utf-8";
    if (!shell.content_policy.empty())
        a.headers.emplace_back("Content-Security-Policy", shell.content_policy);
    finish(request, std::move(a));
}

// --- local files ---

Answer serve_file(const Shell& shell, const std::string& path, const char* range_header,
                  bool head) {
    // A status other than 0 means the file was not opened, and that number becomes the HTTP status
    // of an empty answer. The scope is consulted in this call, before any byte is read.
    LocalFile f = open_local_file(shell.asset_scope, path);
    if (f.status != 0) return empty(f.status);
    const std::uint64_t size = f.size;

    Answer a;
    a.content_type = std::string(content_type_for(path));
    a.headers.emplace_back("Accept-Ranges", "bytes");
    ByteRange range;
    // Without a Range header the result is None, which leads to the whole file with status 200; a
    // satisfiable range leads to 206.
    const RangeResult r = range_header ? parse_range(range_header, size, range) : RangeResult::None;
    if (r == RangeResult::Unsatisfiable) {
        a = empty(416);
        a.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
        return a;
    }
    // An empty file gets 0 as its last byte because size - 1 would wrap around; its length is
    // forced to 0 below. A long range that stops short of the end is cut: bytes 0 to 99999999 of a
    // 200000000-byte file become 0 to 67108863. A range reaching the last byte is left whole,
    // since it is streamed rather than held in memory.
    if (r == RangeResult::None)
        range = {0, size ? size - 1 : 0};
    else if (range.length() > kMaxRangeInMemory && range.last != size - 1)
        range.last = range.first + kMaxRangeInMemory - 1;
    a.status = r == RangeResult::Satisfiable ? 206 : 200;
    a.length = size == 0 ? 0 : static_cast<gint64>(range.length());
    if (a.status == 206)
        a.headers.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                    std::to_string(range.last) + "/" +
                                                    std::to_string(size));
    // HEAD leaves here with the same status, length and headers as GET but no body. Returning for
    // length 0 also guarantees that size is at least 1 below, so size - 1 cannot wrap.
    if (head || a.length == 0) return a;

    if (range.last == size - 1) { // to the end: stream the file from the offset
        // The stream needs a descriptor of its own because f goes out of scope on return. TRUE
        // hands that descriptor to the stream, which closes it; on the failure path it is closed
        // by hand. A duplicate shares its file offset with the original, so the seek moves both.
        const int fd = ::dup(f.file.fd());
        if (fd < 0 || ::lseek(fd, static_cast<off_t>(range.first), SEEK_SET) < 0) {
            if (fd >= 0) ::close(fd);
            return empty(500);
        }
        a.body = g_unix_input_stream_new(fd, TRUE);
        return a;
    }
    // A range ending before the last byte is read in full first, because a stream on the
    // descriptor would run on to the end of the file. The cut above keeps this buffer at 64 MiB or
    // less.
    std::string bytes(range.length(), '\0');
    if (!f.file.read_exact_at(range.first, reinterpret_cast<std::uint8_t*>(bytes.data()),
                              bytes.size()))
        return empty(500);
    GBytes* gbytes = g_bytes_new(bytes.data(), bytes.size());
    a.body = g_memory_input_stream_new_from_bytes(gbytes);
    g_bytes_unref(gbytes);
    return a;
}

// Last step for the answers of on_asset_request, errors included, and handed to serve_render as
// well. The page has another origin than the files, so without the allowed origin its scripts
// could not read the answer, and without the exposed list Content-Range would be hidden from them.
void with_asset_headers(WebKitURISchemeRequest* request, Answer a) {
    a.headers.emplace_back("Content-Security-Policy", kAssetPolicy);
    a.headers.emplace_back("Access-Control-Allow-Origin", std::string(kPageOrigin));
    a.headers.emplace_back("Access-Control-Expose-Headers",
                           "Content-Range, Content-Length, Accept-Ranges");
    finish(request, std::move(a));
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto& shell = *static_cast<Shell*>(data);
    const std::string method = webkit_uri_scheme_request_get_http_method(request)
                                   ? webkit_uri_scheme_request_get_http_method(request)
                                   : "GET";
    SoupMessageHeaders* in = webkit_uri_scheme_request_get_http_headers(request);
    Answer a;
    // The browser's CORS preflight is answered before the address is looked at, so it succeeds or
    // fails regardless of the file.
    if (method == "OPTIONS") {
        a = empty(204);
        a.headers.emplace_back("Access-Control-Allow-Methods", "GET, HEAD, OPTIONS");
        a.headers.emplace_back("Access-Control-Allow-Headers", "Range");
    } else if (method != "GET" && method != "HEAD") {
        a = empty(405);
    } else if (auto path = asset_url_to_path(webkit_uri_scheme_request_get_uri(request))) {
        const RenderRequest render = render_request_of(webkit_uri_scheme_request_get_uri(request));
        // The rendering takes over the request, so this path must return: falling through would
        // finish the same request a second time.
        if (render.asked && method == "GET")
            return serve_render(shell.picture_renders, shell.asset_scope, request, *path, render,
                                with_asset_headers);
        const char* range = in ? soup_message_headers_get_one(in, "Range") : nullptr;
        a = serve_file(shell, *path, range, method == "HEAD");
        if (shell.test_observer)
            shell.test_observer("asset_served", {{"path", *path},
                                                 {"range", range ? nlohmann::json(range) : nullptr},
                                                 {"status", a.status}});
    } else {
        a = empty(400);
    }
    with_asset_headers(request, std::move(a));
}

} // namespace

// Needs shell.web_context to exist and must run before the first load. Both handlers keep a plain
// pointer to the shell with no destroy callback, so the shell must outlive the requests of this
// context.
void register_schemes(Shell& shell) {
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(shell.web_context);
    for (std::string_view scheme : {kPageScheme, kAssetScheme}) {
        const std::string name(scheme);
        // Secure keeps WebKit from treating these addresses as insecure content, and CORS-enabled
        // lets the page's scripts make cross-origin requests to them.
        webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
    }
    webkit_web_context_register_uri_scheme(shell.web_context, std::string(kPageScheme).c_str(),
                                           on_page_request, &shell, nullptr);
    webkit_web_context_register_uri_scheme(shell.web_context, std::string(kAssetScheme).c_str(),
                                           on_asset_request, &shell, nullptr);
}

} // namespace dizor::shell
