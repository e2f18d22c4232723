/*
 * Runs a GET as a chain of single libcurl requests and follows redirects in its own loop, so that
 * every target passes the same scheme check as the first URL. The callbacks share an Exchange with
 * that loop: on_header decides at the end of the headers whether the body is wanted, on_body
 * enforces the size limit, and either one aborts the transfer after noting the reason in `stop`.
 * The loop reads `stop` before libcurl's own result, then fails, moves on to the next URL or
 * returns the text. One deadline covers the whole chain.
 */
#include "fetch.hpp"

#include "base/utf8.hpp"

#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace dizor {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kTooBig = "response too big for into_string";

struct EasyFree {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct UrlFree {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlStringFree {
    void operator()(char* s) const { curl_free(s); }
};

// curl_global_init is process-wide; call_once makes concurrent first callers wait until it has
// finished.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Parses `url`, resolved against `base` when one is given, into the client's normalised
// form; only http and https pass.
Result<std::string> normalised_url(const std::string& url, const std::string* base) {
    // While a redirect is resolved, errors name the page that sent it, not the target that failed
    // to parse.
    const std::string& shown = base ? *base : url;
    // c_str() would cut the text at the NUL, and a different URL from the one given would be
    // fetched.
    if (url.find('\0') != std::string::npos)
        return fail(shown + ": Malformed input to a URL function");
    std::unique_ptr<CURLU, UrlFree> u(curl_url());
    if (!u) return fail(shown + ": Out of memory");
    if (base) {
        if (auto rc = curl_url_set(u.get(), CURLUPART_URL, base->c_str(), 0); rc != CURLUE_OK)
            return fail(shown + ": " + curl_url_strerror(rc));
    }
    // With the base already set, a relative text resolves against it: "/b" keeps the base's scheme
    // and host. Redirect targets are also URL-encoded, since servers send spaces and other raw
    // characters in them.
    if (auto rc = curl_url_set(u.get(), CURLUPART_URL, url.c_str(), base ? CURLU_URLENCODE : 0);
        rc != CURLUE_OK)
        return fail(shown + ": " + curl_url_strerror(rc));
    char* raw = nullptr;
    if (curl_url_get(u.get(), CURLUPART_SCHEME, &raw, 0) != CURLUE_OK)
        return fail(shown + ": Bad URL");
    const std::unique_ptr<char, CurlStringFree> scheme(raw);
    const std::string_view s(scheme.get());
    if (s != "http" && s != "https")
        return fail(shown + ": unsupported URL scheme \"" + std::string(s) +
                    "\" (only http and https are fetched)");
    raw = nullptr;
    if (curl_url_get(u.get(), CURLUPART_URL, &raw, 0) != CURLUE_OK)
        return fail(shown + ": Bad URL");
    const std::unique_ptr<char, CurlStringFree> full(raw);
    return std::string(full.get());
}

// What one request ended with, decided as soon as its headers are in.
enum class Stop { None, Redirect, ErrorStatus, TooBig };

// `handle` and `max_body` hold for the whole fetch; the other members describe one request and are
// reset before each.
struct Exchange {
    CURL* handle = nullptr;
    std::size_t max_body = 0;
    std::optional<std::string> location;
    long status = 0;
    Stop stop = Stop::None;
    std::string body;
};

// Only `s` is folded, so `prefix` must be given in lower case.
bool starts_with_nocase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool is_followed_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// libcurl hands over one complete header line per call, without a terminating NUL. Returning
// anything but the line's length aborts the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    const std::size_t n = size * count;
    const std::string_view line(data, n);
    if (starts_with_nocase(line, "http/")) {
        ex->location.reset(); // a new response (after an informational one)
    } else if (starts_with_nocase(line, "location:")) {
        ex->location = std::string(trimmed(line.substr(9)));
    } else if (trimmed(line).empty()) {
        // The blank line ends a header block, so the status and any Location are known here. After
        // a 1xx block the real response is still to come.
        long status = 0;
        curl_easy_getinfo(ex->handle, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 100 && status < 200) return n;
        ex->status = status;
        // A redirect that is followed, or an error status: the body is never read.
        if (is_followed_redirect(status) && ex->location) {
            ex->stop = Stop::Redirect;
            return 0;
        }
        if (status >= 400) {
            ex->stop = Stop::ErrorStatus;
            return 0;
        }
    }
    return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    const std::size_t n = size * count;
    // Counts decompressed bytes, so a small gzip reply cannot grow past the limit. With a limit of
    // 10 and 8 bytes held, a piece of 2 fits and a piece of 3 stops the transfer.
    if (ex->body.size() + n > ex->max_body) {
        ex->stop = Stop::TooBig;
        return 0;
    }
    ex->body.append(data, n);
    return n;
}

std::string user_agent() {
    return std::string("libcurl/") + curl_version_info(CURLVERSION_NOW)->version;
}

} // namespace

Result<std::string> fetch_text(const std::string& url, const FetchLimits& limits) {
    const auto deadline = Clock::now() + limits.budget;
    auto first = normalised_url(url, nullptr);
    if (!first) return first.take_error();
    init_curl_once();
    std::unique_ptr<CURL, EasyFree> handle(curl_easy_init());
    if (!handle) return fail(url + ": could not create the HTTP client");
    CURL* h = handle.get();
    const std::string agent = user_agent();
    char errbuf[CURL_ERROR_SIZE];
    Exchange ex;
    ex.handle = h;
    ex.max_body = limits.max_body;

    std::string current = *first;
    for (int redirects = 0;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Has to be caught here, because libcurl takes a timeout of 0 to mean no timeout at all.
        if (left.count() <= 0)
            return fail(current + ": " + curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
        ex.location.reset();
        ex.status = 0;
        ex.stop = Stop::None;
        ex.body.clear();
        errbuf[0] = '\0';
        curl_easy_setopt(h, CURLOPT_URL, current.c_str());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        // libcurl must not follow by itself, or the targets would bypass normalised_url and the
        // redirect count.
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h, CURLOPT_PROXY, ""); // no proxy, not even one from the environment
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        // At the deadline the resolver thread is left to finish on its own; otherwise the
        // client waits for a slow name lookup, however long it takes.
        curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
        // Each request gets only what is left: if the first used 7000 ms of 10000, the next has at
        // most 3000.
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
        curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
        const CURLcode rc = curl_easy_perform(h);

        // A callback that aborts makes `rc` a write error, so `stop` is examined first to report
        // the real cause.
        if (ex.stop == Stop::TooBig) return fail(kTooBig);
        if (ex.stop == Stop::ErrorStatus) {
            std::string text = current + ": status code " + std::to_string(ex.status);
            if (redirects > 0) text += " (redirected from " + *first + ")";
            return fail(text);
        }
        if (ex.stop == Stop::Redirect) {
            // With a limit of 4, four redirects are followed and a fifth fails, which makes five
            // requests at most.
            if (redirects == limits.max_redirects) return fail(current + ": too many redirects");
            // Resolved against the page that answered last, not the first URL.
            auto next = normalised_url(*ex.location, &current);
            if (!next) return next.take_error();
            current = std::move(*next);
            ++redirects;
            continue;
        }
        if (rc != CURLE_OK)
            return fail(current + ": " + (errbuf[0] ? errbuf : curl_easy_strerror(rc)));
        return utf8_lossy(ex.body);
    }
}

} // namespace dizor
