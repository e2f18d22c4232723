/*
 * Builds numbered names that fit a byte limit and offers them in turn until a caller's claim
 * accepts one. claim_free_name joins each candidate to the folder and leaves it to the claim
 * whether the path is taken. nothing_at is a claim that only looks and creates nothing, so the
 * path it accepts is not reserved.
 */
#include "base/free_name.hpp"

#include "base/os_error.hpp"

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace dizor {

namespace fs = std::filesystem;

namespace {

// A stem cut shorter than this loses what tells the file apart; the name is then cut whole,
// its extension with it.
constexpr std::size_t kShortestStem = 16;

// The first `n` bytes of valid UTF-8, less any character that would be cut.
std::string_view utf8_prefix(std::string_view s, std::size_t n) {
    if (n >= s.size()) return s;
    // A continuation byte at s[n] means the cut falls inside a character, so it moves back to that
    // character's lead byte: "aé" cut at 2 becomes "a".
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        --n;
    return s.substr(0, n);
}

} // namespace

std::size_t longest_name_in(const fs::path& folder) {
    const long max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return max > 0 ? static_cast<std::size_t>(max) : 255;
}

std::string free_name_candidate(std::string_view name, int n, std::size_t limit, bool folder) {
    const std::string suffix = n == 1 ? std::string() : " (" + std::to_string(n) + ")";
    const auto dot = folder ? std::string_view::npos : name.rfind('.');
    std::string_view stem = name, extension;
    // A leading dot starts no extension: ".bashrc" is all stem, and its second candidate is
    // ".bashrc (2)".
    if (dot != std::string_view::npos && dot != 0) {
        stem = name.substr(0, dot);
        extension = name.substr(dot);
    }
    if (extension.size() + suffix.size() + kShortestStem > limit) {
        stem = name;
        extension = {};
    }
    // With a limit of 255, a 300-byte stem, ".txt" and " (2)", the stem gets 247 bytes and the
    // whole name is exactly 255.
    const std::size_t room =
        limit > suffix.size() + extension.size() ? limit - suffix.size() - extension.size() : 0;
    std::string out(utf8_prefix(stem, room));
    return out.append(suffix).append(extension);
}

Result<fs::path> claim_free_name(const fs::path& folder, std::string_view name, bool is_folder,
                                 std::size_t limit, const ClaimPath& claim) {
    for (int n = 1; n <= kFreeNameTries; ++n) {
        fs::path candidate = folder / free_name_candidate(name, n, limit, is_folder);
        // PATH_MAX counts the closing NUL, so a path of that many bytes is already too long.
        if (candidate.native().size() >= PATH_MAX)
            return fail("The path of \"" + std::string(name) +
                        "\" would be longer than the system allows (" +
                        std::to_string(PATH_MAX - 1) + " bytes)");
        auto claimed = claim(candidate);
        if (!claimed) return claimed.take_error();
        if (*claimed) return candidate;
    }
    return fail("No free name for \"" + std::string(name) + "\" in " + folder.string() + " after " +
                std::to_string(kFreeNameTries) + " tries");
}

Result<bool> nothing_at(const fs::path& path) {
    struct stat st {};
    // lstat looks at a link itself, so even a dangling one counts as taken.
    if (::lstat(path.c_str(), &st) == 0) return false;
    if (errno == ENOENT) return true;
    return fail("Could not look at " + path.string() + ": " + os_error_text(errno));
}

} // namespace dizor
