// Fetching text over HTTP against a small server on the loopback address.
#include "commands/fetch.hpp"

#include "zlib_compress.hpp"
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>

using namespace dizor;
using namespace std::chrono_literals;

namespace {

struct Request {
    // Path and query as sent on the request line, such as "/a/final?x=1".
    std::string target;
    std::map<std::string, std::string> headers; // names lower-cased
};

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a client that has hung up
// into an error return; without it SIGPIPE would end the whole test program.
bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// One connection at a time; each route writes its whole raw response, then the connection is
// closed. A route may also hold the connection until the server stops.
class LoopbackServer {
  public:
    using Handler = std::function<void(int fd, const std::atomic<bool>& stop)>;

    // The zeroed address asks for port 0, so the system picks a free one and getsockname reads it
    // back. The socket is listening before the thread starts, so a fetch made right after
    // construction waits in the queue and is not refused.
    LoopbackServer() {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listen_fd_, 16) != 0)
            throw std::runtime_error("cannot listen on the loopback address");
        socklen_t len = sizeof addr;
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    // The order matters: the flag lets run and a waiting route finish, the join waits for them,
    // and only then is the socket they poll closed.
    ~LoopbackServer() {
        stop_ = true;
        thread_.join();
        ::close(listen_fd_);
    }
    // The thread holds a pointer to this object, so it must not be copied.
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Routes are set before the first fetch.
    void route(const std::string& target, Handler h) { routes_[target] = std::move(h); }
    std::string url(const std::string& target) const {
        return "http://127.0.0.1:" + std::to_string(port_) + target;
    }
    int port() const { return port_; }
    // Returns a copy made under the lock, because the server thread may be adding a request at the
    // same time.
    std::vector<Request> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    void run() {
        while (!stop_) {
            pollfd p{listen_fd_, POLLIN, 0};
            // Wakes every 50 ms without a connection so that the stop flag is noticed. A timeout
            // and an error both just go round again.
            if (::poll(&p, 1, 50) <= 0) continue;
            const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            serve(fd);
            ::close(fd);
        }
    }

    // Reads one request up to its blank line, records it and hands the connection to its route. A
    // request body is not read, which is enough for GET. If the client closes early or takes over
    // 5 s, nothing is recorded.
    void serve(int fd) {
        std::string head;
        char buf[4096];
        const auto until = std::chrono::steady_clock::now() + 5s;
        // Searches all that has arrived so far, since the four closing bytes can be split between
        // two reads.
        while (head.find("\r\n\r\n") == std::string::npos) {
            pollfd p{fd, POLLIN, 0};
            if (std::chrono::steady_clock::now() > until || ::poll(&p, 1, 50) < 0) return;
            if (!(p.revents & POLLIN)) continue;
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) return;
            head.append(buf, static_cast<std::size_t>(n));
        }
        Request r;
        const auto line_end = head.find("\r\n");
        const auto sp1 = head.find(' ');
        // In "GET /ok HTTP/1.1" the spaces are at 3 and 7, so this takes 7 - 3 - 1 = 3 characters
        // from 4: "/ok".
        r.target = head.substr(sp1 + 1, head.find(' ', sp1 + 1) - sp1 - 1);
        // Starts behind the request line and takes one header per round. The empty line that
        // closes the head has no colon and ends the loop.
        for (std::size_t at = line_end + 2; at < head.size();) {
            const auto end = head.find("\r\n", at);
            const std::string line = head.substr(at, end - at);
            at = end + 2;
            const auto colon = line.find(':');
            if (colon == std::string::npos) break;
            std::string name = line.substr(0, colon);
            // Header names are case-insensitive in HTTP, so lower-casing them lets the tests look
            // them up in one spelling. The cast is needed because tolower is undefined for
            // negative char values.
            for (auto& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            r.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
        }
        {
            // Recorded before the route answers, so a request is already counted when its fetch
            // returns. The lock is released first because a route may hold its connection for
            // seconds.
            std::lock_guard lock(mutex_);
            requests_.push_back(r);
        }
        // An unknown target gets 418, a status that stands out from those a route would normally
        // give.
        auto it = routes_.find(r.target);
        if (it == routes_.end())
            send_all(fd, "HTTP/1.1 418 Unrouted\r\nContent-Length: 0\r\n\r\n");
        else
            it->second(fd, stop_);
    }

    int listen_fd_ = -1;
    int port_ = 0;
    // Set by the destructor and read by the server thread and the routes, hence atomic.
    std::atomic<bool> stop_{false};
    std::map<std::string, Handler> routes_;
    // Guards requests_ only; the routes are not changed once fetching has begun.
    std::mutex mutex_;
    std::vector<Request> requests_;
    std::thread thread_;
};

// Builds a complete response. Each extra header must bring its own line ending, as they are joined
// in unchanged. The length is that of the body as given, so for gzip it is the compressed size.
// The lambda copies its values because it runs long after this call has returned.
LoopbackServer::Handler respond(int status, std::string body, std::string headers = "") {
    return [=](int fd, const std::atomic<bool>&) {
        send_all(fd, "HTTP/1.1 " + std::to_string(status) + " X\r\n" + headers +
                         "Content-Length: " + std::to_string(body.size()) +
                         "\r\nConnection: close\r\n\r\n" + body);
    };
}

// The location goes into the header as given, so it may be a full address, a path or a relative
// reference.
LoopbackServer::Handler redirect(int status, const std::string& location) {
    return respond(status, "moved", "Location: " + location + "\r\n");
}

// The headers at once, then the body a byte at a time until it is sent or the server stops.
LoopbackServer::Handler trickle(const std::string& head, std::size_t bytes,
                                std::chrono::milliseconds gap) {
    // The head must hold the status line and complete header lines but no blank line, which is
    // added here. The body takes about bytes times gap: 1000 bytes at 10 ms are 10 s.
    return [=](int fd, const std::atomic<bool>& stop) {
        send_all(fd, head + "Content-Length: " + std::to_string(bytes) + "\r\n\r\n");
        // Checking the flag before each byte keeps the destructor from waiting for the rest of the
        // body.
        for (std::size_t i = 0; i < bytes && !stop; ++i) {
            // The client has closed the connection, so the server can turn to the next one.
            if (!send_all(fd, "x")) return;
            std::this_thread::sleep_for(gap);
        }
    };
}

// Takes the request and answers nothing until the server stops (at most 20 s).
void never_answer(int, const std::atomic<bool>& stop) {
    // Longer than the ten seconds a default fetch allows, so the client gives up first.
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!stop && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
}

// In zlib's convention 15 is the largest window and adding 16 asks for a gzip header and trailer
// in place of zlib's own.
std::string gzip(const std::string& data) {
    return dizor::testing::zlib_compress(data, 15 + 16, Z_BEST_COMPRESSION);
}

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The wording depends on the phase in which the time ran out, so any of the three counts.
bool is_timeout_text(const std::string& text) {
    return text.find("Operation timed out") != std::string::npos ||
           text.find("Resolving timed out") != std::string::npos ||
           text.find("Timeout was reached") != std::string::npos;
}

constexpr std::size_t kTenMiB = 10 * 1024 * 1024;

} // namespace

TEST(Fetch, AnswersTheBodyOfAPlainGet) {
    LoopbackServer srv;
    srv.route("/news.html", respond(200, "<p>Hello</p>", "Content-Type: text/html\r\n"));
    srv.route("/empty", respond(200, ""));
    auto r = fetch_text(srv.url("/news.html"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "<p>Hello</p>");
    // An empty body is a success with an empty text, not an error.
    auto empty = fetch_text(srv.url("/empty"));
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(*empty, "");

    const auto reqs = srv.requests();
    // One request per fetch, recorded in the order they were made.
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].target, "/news.html");
    EXPECT_EQ(reqs[0].headers.at("accept-encoding"), "gzip");
    EXPECT_EQ(reqs[0].headers.at("accept"), "*/*");
    // Only the presence of the header is fixed, not its text.
    EXPECT_EQ(reqs[0].headers.count("user-agent"), 1u);
}

TEST(Fetch, ErrorStatusesNameTheAddress) {
    LoopbackServer srv;
    // 400 is the lowest status that counts as an error, so it tests the boundary itself.
    const int statuses[] = {400, 404, 418, 500, 503};
    for (int status : statuses)
        srv.route("/s" + std::to_string(status), respond(status, "error page"));
    for (int status : statuses) {
        const std::string url = srv.url("/s" + std::to_string(status));
        auto r = fetch_text(url);
        ASSERT_FALSE(r) << status;
        EXPECT_EQ(r.error(), url + ": status code " + std::to_string(status));
    }
    // The client's parsed form of the address: an empty path becomes "/".
    auto r = fetch_text("http://127.0.0.1:" + std::to_string(srv.port()));
    ASSERT_FALSE(r);
    // The path "/" has no route, so the 418 comes from the server's fallback.
    EXPECT_EQ(r.error(), srv.url("/") + ": status code 418");
}

TEST(Fetch, BodiesBelow400AreAnsweredWhateverTheStatus) {
    LoopbackServer srv;
    srv.route("/created", respond(201, "made"));
    srv.route("/no-location", respond(302, "stay here"));
    // 300 and 305 carry a Location and still must not be followed, while the 302 above has none to
    // follow. In each case the body is the answer.
    srv.route("/choices", respond(300, "pick one", "Location: /elsewhere\r\n"));
    srv.route("/use-proxy", respond(305, "use proxy", "Location: /elsewhere\r\n"));
    const std::pair<const char*, const char*> cases[] = {{"/created", "made"},
                                                         {"/no-location", "stay here"},
                                                         {"/choices", "pick one"},
                                                         {"/use-proxy", "use proxy"}};
    for (auto [target, body] : cases) {
        auto r = fetch_text(srv.url(target));
        ASSERT_TRUE(r) << target << ": " << r.error();
        EXPECT_EQ(*r, body) << target;
    }
    // Four fetches make four requests; following a Location to "/elsewhere" would add a fifth.
    EXPECT_EQ(srv.requests().size(), 4u) << "no redirect was followed";
}

TEST(Fetch, FollowsRedirectsItself) {
    LoopbackServer srv;
    srv.route("/final", respond(200, "the document"));
    const int statuses[] = {301, 302, 303, 307, 308};
    for (int status : statuses)
        srv.route("/r" + std::to_string(status), redirect(status, srv.url("/final")));
    // Resolved against "/a/b/relative", the reference climbs out of "/a/b/" and gives
    // "/a/final?x=1". The query has to survive, because routes are looked up by the whole target.
    srv.route("/a/b/relative", redirect(302, "../final?x=1"));
    srv.route("/a/final?x=1", respond(200, "relative target"));
    for (int status : statuses) {
        auto r = fetch_text(srv.url("/r" + std::to_string(status)));
        ASSERT_TRUE(r) << status << ": " << r.error();
        EXPECT_EQ(*r, "the document");
    }
    auto rel = fetch_text(srv.url("/a/b/relative"));
    ASSERT_TRUE(rel) << rel.error();
    EXPECT_EQ(*rel, "relative target");
}

TEST(Fetch, ErrorAfterRedirectNamesBothAddresses) {
    LoopbackServer srv;
    srv.route("/old", redirect(301, "/gone"));
    srv.route("/gone", respond(404, "not here"));
    auto r = fetch_text(srv.url("/old"));
    ASSERT_FALSE(r);
    // The address that failed comes first and the one asked for follows in brackets. The Location
    // was only "/gone", so the error shows it resolved to a full address.
    EXPECT_EQ(r.error(),
              srv.url("/gone") + ": status code 404 (redirected from " + srv.url("/old") + ")");
}

TEST(Fetch, AtMostFourRedirects) {
    LoopbackServer srv;
    // Makes a chain in which hop0 to hop4 each redirect to the next and hop5 answers. Starting at
    // hop1 takes four redirects and starting at hop0 takes five.
    for (int i = 0; i < 5; ++i)
        srv.route("/hop" + std::to_string(i), redirect(302, "/hop" + std::to_string(i + 1)));
    srv.route("/hop5", respond(200, "end of the chain"));
    // Four redirects end at the fifth address.
    auto four = fetch_text(srv.url("/hop1"));
    ASSERT_TRUE(four) << four.error();
    EXPECT_EQ(*four, "end of the chain");
    // A fifth redirect answer fails, and its target is never asked for.
    const auto before = srv.requests().size();
    auto five = fetch_text(srv.url("/hop0"));
    ASSERT_FALSE(five);
    // The error names hop4, the address whose redirect was one too many, not the one first asked
    // for.
    EXPECT_EQ(five.error(), srv.url("/hop4") + ": too many redirects");
    // hop0 to hop4 were asked, five requests in all. The earlier fetch's requests are subtracted
    // because the server keeps one list for the whole test.
    EXPECT_EQ(srv.requests().size() - before, 5u);
}

TEST(Fetch, ErrorAndRedirectBodiesAreNotRead) {
    LoopbackServer srv;
    // Each body would take 10 s to arrive.
    srv.route("/slow-error", trickle("HTTP/1.1 500 X\r\n", 1000, 10ms));
    // The server handles one connection at a time, so "/ok" can be served promptly only if the
    // client drops this one without waiting for its body.
    srv.route("/slow-redirect", trickle("HTTP/1.1 302 X\r\nLocation: /ok\r\n", 1000, 10ms));
    srv.route("/ok", respond(200, "ok"));
    auto t0 = std::chrono::steady_clock::now();
    auto r = fetch_text(srv.url("/slow-error"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), srv.url("/slow-error") + ": status code 500");
    // Half the time the body would take, so passing means the status alone decided the result.
    EXPECT_LT(seconds_since(t0), 5.0);

    t0 = std::chrono::steady_clock::now();
    r = fetch_text(srv.url("/slow-redirect"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "ok");
    EXPECT_LT(seconds_since(t0), 5.0);
}

TEST(Fetch, BodyLimitIsTenMiBAfterDecompression) {
    LoopbackServer srv;
    // Sits exactly on the limit, so adding one byte is the smallest body that must be refused.
    // Bodies of one repeated letter compress to a small fraction, so "/gzip-over" is far under the
    // limit on the wire and can only be caught while it is unpacked.
    const std::string exact(kTenMiB, 'a');
    srv.route("/exact", respond(200, exact));
    srv.route("/over", respond(200, exact + "b"));
    srv.route("/gzip-exact", respond(200, gzip(exact), "Content-Encoding: gzip\r\n"));
    srv.route("/gzip-over", respond(200, gzip(exact + "b"), "Content-Encoding: gzip\r\n"));

    for (const char* target : {"/exact", "/gzip-exact"}) {
        auto whole = fetch_text(srv.url(target));
        ASSERT_TRUE(whole) << target << ": " << whole.error();
        // Compares sizes, as a mismatch of the texts themselves would print megabytes.
        EXPECT_EQ(whole->size(), kTenMiB) << target;
    }
    for (const char* target : {"/over", "/gzip-over"}) {
        auto r = fetch_text(srv.url(target));
        ASSERT_FALSE(r) << target;
        // Unlike the other failures, this text carries no address.
        EXPECT_EQ(r.error(), "response too big for into_string") << target;
    }
}

TEST(Fetch, GzipBodiesAreDecompressed) {
    LoopbackServer srv;
    srv.route("/gzip", respond(200, gzip("{\"version\":\"1.2.3\"}"), "Content-Encoding: gzip\r\n"));
    // An older name for the same encoding, which must be unpacked as well.
    srv.route("/x-gzip", respond(200, gzip("old name"), "Content-Encoding: x-gzip\r\n"));
    srv.route("/broken", respond(200, "not gzip at all", "Content-Encoding: gzip\r\n"));
    auto r = fetch_text(srv.url("/gzip"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "{\"version\":\"1.2.3\"}");
    auto x = fetch_text(srv.url("/x-gzip"));
    ASSERT_TRUE(x) << x.error();
    EXPECT_EQ(*x, "old name");
    auto broken = fetch_text(srv.url("/broken"));
    ASSERT_FALSE(broken);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // error begins with the address. What follows is the client's own wording and is left open.
    EXPECT_EQ(broken.error().rfind(srv.url("/broken") + ": ", 0), 0u) << broken.error();
}

TEST(Fetch, InvalidUtf8IsReplacedWhateverTheDeclaredCharset) {
    LoopbackServer srv;
    srv.route("/latin1",
              respond(200, "caf\xe9 \xff ok", "Content-Type: text/plain; charset=iso-8859-1\r\n"));
    srv.route("/truncated", respond(200, "euro \xe2\x82"));
    srv.route("/surrogate", respond(200, "a\xed\xa0\x80z"));
    srv.route("/bom", respond(200, "\xef\xbb\xbfhi \xc3\xa9"));
    // The declared charset is not used: the byte e9 becomes a replacement character, not the
    // letter it is in iso-8859-1. A cut-off euro sign gives one replacement for its two bytes, but
    // an encoded surrogate gives three, because ed cannot be followed by a0 and so each byte is
    // invalid alone. A byte order mark is kept.
    const std::pair<const char*, const char*> cases[] = {
        {"/latin1", "caf\xef\xbf\xbd \xef\xbf\xbd ok"},
        {"/truncated", "euro \xef\xbf\xbd"},
        {"/surrogate", "a\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdz"},
        {"/bom", "\xef\xbb\xbfhi \xc3\xa9"},
    };
    for (auto [target, expected] : cases) {
        auto r = fetch_text(srv.url(target));
        ASSERT_TRUE(r) << target << ": " << r.error();
        EXPECT_EQ(*r, expected) << target;
    }
}

TEST(Fetch, OneBudgetForTheWholeExchange) {
    LoopbackServer srv;
    srv.route("/silent", never_answer);
    srv.route("/trickle", trickle("HTTP/1.1 200 X\r\n", 100, 50ms)); // 5 s of body
    auto hop = redirect(302, "/slow-hop");
    srv.route("/slow-hop", [hop](int fd, const std::atomic<bool>& stop) {
        std::this_thread::sleep_for(300ms);
        hop(fd, stop);
    });
    // Replaces the default limit so that the test need not wait ten seconds per address.
    const FetchLimits one_second{std::chrono::milliseconds(1000)};
    for (const char* target : {"/silent", "/trickle", "/slow-hop"}) {
        const auto t0 = std::chrono::steady_clock::now();
        auto r = fetch_text(srv.url(target), one_second);
        const double took = seconds_since(t0);
        ASSERT_FALSE(r) << target;
        EXPECT_TRUE(is_timeout_text(r.error())) << r.error();
        // The lower bound rules out a failure for some other, quicker reason and leaves a little
        // room for timer error. The upper bound leaves room for a busy machine.
        EXPECT_GE(took, 0.9) << target;
        EXPECT_LT(took, 3.0) << target;
    }
}

// Name resolution for the host below takes 4 s; every other name resolves as usual. The
// client's resolver calls this definition, which stands in front of the C library's.
constexpr const char* kSlowHost = "slow-dns.test";

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** res) {
    using Real = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    // RTLD_NEXT finds the definition after this one, which is the C library's; calling getaddrinfo
    // by name would come straight back here. Being static, the lookup is done once, and C++ makes
    // that initialisation thread-safe.
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
    // The node may be null when only a service is looked up, so it is tested before strcmp.
    if (node && std::strcmp(node, kSlowHost) == 0) {
        std::this_thread::sleep_for(4s);
        // A client that waited for this answer would report an unknown host, not a timeout, so the
        // error text also shows which of the two happened.
        return EAI_NONAME;
    }
    return real(node, service, hints, res);
}

TEST(Fetch, SlowNameResolutionEndsWithTheBudget) {
    const auto t0 = std::chrono::steady_clock::now();
    auto r = fetch_text(std::string("http://") + kSlowHost + "/", FetchLimits{1000ms});
    const double took = seconds_since(t0);
    ASSERT_FALSE(r);
    EXPECT_TRUE(is_timeout_text(r.error())) << r.error();
    // Lies between the budget of 1 s and the resolver's 4 s, so waiting for the name would fail
    // here.
    EXPECT_LT(took, 2.5) << "the fetch waited for the resolver past its budget";
}

TEST(Fetch, SilentServerFailsAfterTenSeconds) {
    LoopbackServer srv;
    srv.route("/silent", never_answer);
    const auto t0 = std::chrono::steady_clock::now();
    // Passes no limits, so this checks the default budget.
    auto r = fetch_text(srv.url("/silent"));
    const double took = seconds_since(t0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().rfind(srv.url("/silent") + ": ", 0), 0u) << r.error();
    EXPECT_TRUE(is_timeout_text(r.error())) << r.error();
    // Slightly under ten seconds to allow for timer error.
    EXPECT_GE(took, 9.9);
    EXPECT_LT(took, 12.0);
}

TEST(Fetch, OnlyHttpAndHttpsAndNoTrafficOtherwise) {
    LoopbackServer srv;
    const std::string port = std::to_string(srv.port());
    srv.route("/to-ftp", redirect(302, "ftp://127.0.0.1:" + port + "/x"));
    // The last address contains a zero byte. Its length is given explicitly because a plain
    // literal would end at that byte and leave a valid address ending in "/".
    const std::string refused[] = {"ftp://127.0.0.1:" + port + "/x",
                                   "file:///etc/hostname",
                                   "gopher://127.0.0.1:" + port + "/",
                                   "not a url",
                                   "",
                                   "http://127.0.0.1:" + port + std::string("/\0x", 3)};
    for (const auto& url : refused) {
        auto r = fetch_text(url);
        ASSERT_FALSE(r) << url;
        // The address is repeated as it was given, so for the empty one the error starts with ":
        // ".
        EXPECT_EQ(r.error().rfind(url + ": ", 0), 0u) << r.error();
    }
    EXPECT_EQ(srv.requests().size(), 0u);
    auto r = fetch_text(srv.url("/to-ftp"));
    ASSERT_FALSE(r);
    // The scheme is checked again for a redirect target, not just for the address first asked for.
    EXPECT_NE(r.error().find("only http and https"), std::string::npos) << r.error();
    // The single request is the one that was answered with the redirect.
    EXPECT_EQ(srv.requests().size(), 1u);
}

TEST(Fetch, ConnectionFailureIsTheClientsText) {
    // A port that nothing listens on any more.
    int port = 0;
    {
        LoopbackServer gone;
        port = gone.port();
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    auto r = fetch_text(url);
    ASSERT_FALSE(r);
    // Only the address in front is fixed, since the reason comes from the HTTP client.
    EXPECT_EQ(r.error().rfind(url + ": ", 0), 0u) << r.error();
}

TEST(Fetch, NoProxyIsUsed) {
    LoopbackServer srv;
    srv.route("/direct", respond(200, "direct"));
    // Covers both spellings because programs differ in which they read. The proxy address is not
    // this server's, so a fetch that obeyed it would not get the "direct" body from the route.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "ALL_PROXY", "all_proxy"})
        setenv(name, "http://127.0.0.1:9/", 1);
    auto r = fetch_text(srv.url("/direct"));
    // Cleared before the result is checked: a failed ASSERT leaves the test at once and would
    // leave the settings in place for later ones.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "ALL_PROXY", "all_proxy"})
        unsetenv(name);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "direct");
}

namespace {

// `openssl s_server` with a fresh self-signed certificate, on a free loopback port.
class SelfSignedServer {
  public:
    // Makes a key and certificate, starts the server and waits up to 10 s for it. Nothing is
    // thrown if openssl fails: pid_ stays -1 or no connection succeeds, and ready() then answers
    // false.
    SelfSignedServer() {
        // The process id keeps test programs that run at the same time out of each other's files.
        dir_ = std::filesystem::temp_directory_path() / ("dizor-tls-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        const std::string key = (dir_ / "key.pem").string(), cert = (dir_ / "cert.pem").string();
        if (run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out",
                 cert, "-days", "1", "-subj", "/CN=127.0.0.1"}) != 0)
            return;
        {
            LoopbackServer probe; // a port that was free a moment ago
            port_ = probe.port();
        }
        // With -www the server answers requests with a page, so a client that accepted the
        // certificate would get a success and the test would notice.
        pid_ = start({"openssl", "s_server", "-quiet", "-accept",
                      "127.0.0.1:" + std::to_string(port_), "-cert", cert, "-key", key, "-www"});
        // Ready once it accepts connections.
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (pid_ > 0 && !accepts() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(20ms);
    }
    // Waits for the process after asking it to end, so that no zombie is left and its files are no
    // longer in use when they are removed.
    ~SelfSignedServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        // The overload with an error code is used so that failed clean-up does not throw out of
        // the destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    bool ready() { return pid_ > 0 && accepts(); }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

  private:
    // Starts a program without waiting for it and gives its process id, or -1 if it could not be
    // started. The name is looked up in PATH.
    static pid_t start(const std::vector<std::string>& argv) {
        std::vector<char*> args;
        // posix_spawnp takes non-const pointers but does not change the strings. They point into
        // argv, which outlives the call, and the list must end in a null pointer.
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Sends standard output and standard error to /dev/null, keeping openssl's messages out of
        // the test output.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        return rc == 0 ? pid : -1;
    }
    static int run(const std::vector<std::string>& argv) {
        const pid_t pid = start(argv);
        int status = 0;
        // A failed start, a failed wait and a death by signal all give -1, so a caller needs to
        // compare only with 0.
        if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Only opens a TCP connection and closes it, without a TLS handshake, so it tells that the
    // server is listening and nothing about its certificate.
    bool accepts() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<std::uint16_t>(port_));
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        return ok;
    }

    std::filesystem::path dir_;
    int port_ = 0;
    // Stays -1 until a server has been started, which keeps the destructor from signalling a
    // process that is not ours.
    pid_t pid_ = -1;
};

} // namespace

TEST(Fetch, ServerCertificatesAreVerified) {
    SelfSignedServer srv;
    // A machine without a working openssl skips the test instead of failing it.
    if (!srv.ready()) GTEST_SKIP() << "openssl could not start a test server";
    auto r = fetch_text(srv.url());
    ASSERT_FALSE(r) << "a self-signed certificate must not be trusted";
    EXPECT_EQ(r.error().rfind(srv.url() + ": ", 0), 0u) << r.error();
    // Tells a refused certificate from a plain connection failure, which would also start with the
    // address.
    EXPECT_NE(r.error().find("certificate"), std::string::npos) << r.error();
}
