/*
 * Writes time points as UTC text, using integer arithmetic down to the nanosecond, and turns
 * sixteen random bytes into UUID text.
 */
#include "clock_ids.hpp"

#include "base/random_bytes.hpp"

#include <cstdint>
#include <cstdio>
#include <ctime>

namespace dizor {

std::string format_timestamp(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    const auto ns_total = duration_cast<nanoseconds>(t.time_since_epoch()).count();
    auto secs = ns_total / 1'000'000'000;
    auto nanos = ns_total % 1'000'000'000;
    // Division truncates toward zero, so a time before 1970 can leave a negative remainder. -1.5 s
    // splits into -1 and -500000000, which becomes -2 and 500000000.
    if (nanos < 0) {
        nanos += 1'000'000'000;
        secs -= 1;
    }
    const std::time_t tt = static_cast<std::time_t>(secs);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900,
                          tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::string out(buf, static_cast<size_t>(n));
    if (nanos != 0) {
        // Picks the shortest width that loses nothing: 120000000 ns gives .120, and 120500000 ns
        // gives .120500.
        if (nanos % 1'000'000 == 0)
            n = std::snprintf(buf, sizeof buf, ".%03lld",
                              static_cast<long long>(nanos / 1'000'000));
        else if (nanos % 1'000 == 0)
            n = std::snprintf(buf, sizeof buf, ".%06lld", static_cast<long long>(nanos / 1'000));
        else
            n = std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(nanos));
        out.append(buf, static_cast<size_t>(n));
    }
    out += "+00:00";
    return out;
}

std::string now_timestamp() {
    return format_timestamp(std::chrono::system_clock::now());
}

std::string new_id() {
    unsigned char b[16];
    random_bytes(b, sizeof b);
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40); // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80); // RFC 4122 variant
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text(36, '-');
    std::size_t at = 0;
    for (std::size_t i = 0; i < sizeof b; ++i) {
        // The text starts as 36 dashes, so stepping over these four positions leaves the hyphens
        // in place while 32 digits fill the rest.
        if (at == 8 || at == 13 || at == 18 || at == 23) ++at;
        text[at++] = kHex[b[i] >> 4];
        text[at++] = kHex[b[i] & 0x0f];
    }
    return text;
}

} // namespace dizor
