// The test build's entry: the same program, drivable by WebDriver when the driver started it
// (WebKitWebDriver names its inspector server in WEBKIT_INSPECTOR_SERVER), with hooks that let
// a test answer the file dialog and drop files (test_hooks.hpp). DIZOR_STARTUP_MARK
// makes the bridge print a timestamp at the page's first initialize_vault, for the benchmark.
// DIZOR_TEST_FRAME_SOURCE admits one frame source in the page's policy, so a test can put a
// page from elsewhere into an iframe of the app's page. DIZOR_TEST_WEB_MEMORY_MIB lowers the
// web process's memory ceiling, so a test can overrun it with a small file.
#include "app/run.hpp"
#include "shell/test_hooks.hpp"

#include <cstdlib>

int main() {
    dizor::ShellOptions options;
    options.automation = std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
    options.mark_first_initialize = std::getenv("DIZOR_STARTUP_MARK") != nullptr;
    options.install_test_hooks = dizor::shell::install_test_hooks;
    if (const char* source = std::getenv("DIZOR_TEST_FRAME_SOURCE"))
        options.test_frame_source = source;
    if (const char* limit = std::getenv("DIZOR_TEST_WEB_MEMORY_MIB"))
        options.web_memory_limit_mib = static_cast<std::uint32_t>(std::strtoul(limit, nullptr, 10));
    dizor::run(options);
}
