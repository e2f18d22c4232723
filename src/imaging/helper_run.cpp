/*
 * Builds the helper's command line and runs it as a child with a deadline and an output cap. A
 * path set in the limits wins over the search of the installed places, and nothing is started
 * without a helper or without time left.
 */
#include "imaging/helper_run.hpp"

#include <system_error>

namespace dizor::imaging {
namespace {

std::filesystem::path installed_helper() {
    const auto folder = platform::executable_folder();
    if (folder.empty()) return {};
    for (const char* relative : {".", "../lib/vandrel-3d-dizor"}) {
        const auto path = (folder / relative / kThumbnailHelper).lexically_normal();
        // With an error_code, a failed lookup counts as no match instead of throwing, and the next
        // folder is tried.
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec)) return path;
    }
    return {};
}

} // namespace

Result<std::string> run_helper(const std::vector<std::string>& args, const ThumbnailLimits& limits,
                               std::size_t max_output, platform::ChildEnd* end) {
    const auto helper = limits.helper.empty() ? installed_helper() : limits.helper;
    if (helper.empty()) return fail(std::string(kThumbnailHelper) + " not found");
    if (limits.time.count() <= 0) return fail("no time left");
    // The helper's CPU limit backs up the deadline, which ends the helper here in any case.
    const auto cpu_seconds = std::chrono::ceil<std::chrono::seconds>(limits.time).count() + 1;
    // The limits come before the caller's arguments; a time of 1.5 s rounds up to 2 and is passed
    // as 3.
    std::vector<std::string> argv{helper.string(), std::to_string(limits.memory_bytes),
                                  std::to_string(cpu_seconds)};
    argv.insert(argv.end(), args.begin(), args.end());
    return platform::run_for_output(argv, limits.time, max_output, end);
}

} // namespace dizor::imaging
