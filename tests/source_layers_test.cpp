// No include in src/ runs up: each folder includes only its own headers and those of the folders
// below it that it builds on, as the libraries link them. Linking alone does not stop a path
// such as "../shell/shell.hpp", nor a link made public by mistake; this reads every include.
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using dizor::testing::TempDir;

namespace {

struct Layer {
    std::string folder;
    std::set<std::string> may_include; // besides itself; each stands earlier in kLayers
};

// Lowest first. archive and imaging are siblings; web_extension is loaded by WebKit apart from
// the program and shares only its header with the shell.
const std::vector<Layer> kLayers = {
    {"base", {}},
    {"platform", {"base"}},
    {"archive", {"base"}},
    {"imaging", {"base", "platform"}},
    {"commands", {"base", "platform", "archive", "imaging"}},
    {"web_extension", {}},
    {"shell", {"base", "commands", "web_extension"}},
    {"app", {"base", "platform", "commands", "shell"}},
};

// Headers the build generates, and the folder whose build makes them.
const std::map<std::string, std::string> kGenerated = {
    {"config/app_config.generated.hpp", "shell"},
};

const Layer* layer_named(const std::string& folder) {
    for (const auto& layer : kLayers)
        if (layer.folder == folder) return &layer;
    return nullptr;
}

// The src/ folder an include reaches, as the compiler finds it: a quoted name beside the
// including file first, then any name through a folder's include root ("<folder>/…"); empty
// when it names nothing in src/.
std::string folder_reached(const fs::path& src, const fs::path& file, const std::string& name,
                           bool quoted) {
    const fs::path beside = (file.parent_path() / name).lexically_normal();
    const fs::path found = quoted && fs::exists(beside) ? beside
                           : fs::exists(src / name)     ? src / name
                                                        : fs::path();
    if (found.empty()) {
        auto generated = kGenerated.find(name);
        return generated == kGenerated.end() ? "" : generated->second;
    }
    const fs::path inside = found.lexically_relative(src);
    if (inside.empty() || *inside.begin() == "..") return "";
    return inside.begin()->string();
}

// In the shell, only gtk/ (and the build-time generator) calls the toolkit and the web view: the
// rest are rules a second platform's shell would keep.
bool toolkit_header(const std::string& name) {
    for (const char* prefix : {"gtk/", "gdk/", "glib", "gio/", "webkit2/", "jsc/", "libsoup/"})
        if (name.rfind(prefix, 0) == 0) return true;
    return false;
}

bool may_call_toolkit(const fs::path& inside_src) {
    const std::string text = inside_src.generic_string();
    return text.rfind("shell/", 0) != 0 || text.rfind("shell/gtk/", 0) == 0 ||
           text.rfind("shell/codegen/", 0) == 0;
}

struct Scan {
    std::vector<std::string> violations; // "src/a/x.cpp includes \"…\": a may not include b"
    std::set<std::string> folders_read;  // folders with at least one include read
};

// Every quoted include in src/, and every bracketed one that names a src/ folder.
Scan scan_includes(const fs::path& src) {
    static const std::regex kInclude(R"(^\s*#\s*include\s*(["<])([^">]+)[">])");
    Scan scan;
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(src))
        if (e.is_regular_file() &&
            (e.path().extension() == ".cpp" || e.path().extension() == ".hpp"))
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        const std::string shown = "src/" + file.lexically_relative(src).string();
        const std::string from = file.lexically_relative(src).begin()->string();
        const Layer* layer = layer_named(from);
        if (!layer) {
            scan.violations.push_back(shown + ": " + from + " is not a known layer");
            continue;
        }
        std::ifstream in(file);
        std::smatch m;
        for (std::string line; std::getline(in, line);) {
            if (!std::regex_search(line, m, kInclude)) continue;
            const bool quoted = m[1] == "\"";
            const std::string name = m[2];
            const std::string written = quoted ? "\"" + name + "\"" : "<" + name + ">";
            const std::string to = folder_reached(src, file, name, quoted);
            if (!quoted && toolkit_header(name) && !may_call_toolkit(file.lexically_relative(src)))
                scan.violations.push_back(shown + " includes " + written +
                                          ": only src/shell/gtk/ calls GTK and WebKit");
            if (to.empty()) {
                if (quoted)
                    scan.violations.push_back(shown + " includes " + written +
                                              ", which names no file in src/");
                continue;
            }
            scan.folders_read.insert(from);
            if (to != from && !layer->may_include.count(to))
                scan.violations.push_back(shown + " includes " + written + ": " + from +
                                          " may not include " + to);
        }
    }
    return scan;
}

void write_source(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

} // namespace

TEST(SourceLayers, EveryFolderOnlyIncludesItselfAndTheLayersBelowIt) {
    for (std::size_t i = 0; i < kLayers.size(); ++i)
        for (const auto& below : kLayers[i].may_include) {
            const auto at = std::find_if(kLayers.begin(), kLayers.end(),
                                         [&](const Layer& l) { return l.folder == below; });
            EXPECT_LT(at - kLayers.begin(), static_cast<std::ptrdiff_t>(i))
                << kLayers[i].folder << " lists " << below << ", which does not stand below it";
        }

    const fs::path src = fs::path(DIZOR_SOURCE_DIR) / "src";
    const Scan scan = scan_includes(src);
    EXPECT_EQ(scan.violations, std::vector<std::string>{});
    // A scan that read nothing would pass; every layer has includes.
    for (const auto& layer : kLayers)
        EXPECT_TRUE(scan.folders_read.count(layer.folder)) << "no include read in " << layer.folder;
}

// The scan itself, on a small tree: each way an include can run up is named once.
TEST(SourceLayers, NamesEachIncludeThatRunsUp) {
    struct Case {
        const char* label;
        const char* file;
        const char* text;
        const char* violation; // nullptr: allowed
    };
    const Case cases[] = {
        {"own folder, beside", "commands/a.cpp", "#include \"a.hpp\"\n", nullptr},
        {"own folder, through its root", "commands/a.hpp", "#include \"commands/b.hpp\"\n",
         nullptr},
        {"a layer below", "commands/b.hpp", "#include \"base/result.hpp\"\n", nullptr},
        {"a system header", "base/result.hpp", "#include <string>\n#include \"zlib.h\"\n",
         "src/base/result.hpp includes \"zlib.h\", which names no file in src/"},
        {"a layer above", "platform/lock.cpp", "  #  include \"commands/a.hpp\"\n",
         "src/platform/lock.cpp includes \"commands/a.hpp\": platform may not include commands"},
        {"a layer above, by a relative path", "imaging/png.cpp",
         "#include \"../shell/shell.hpp\"\n",
         "src/imaging/png.cpp includes \"../shell/shell.hpp\": imaging may not include shell"},
        {"a layer above, in brackets", "archive/zip.cpp", "#include <app/run.hpp>\n",
         "src/archive/zip.cpp includes <app/run.hpp>: archive may not include app"},
        {"a sibling", "archive/zip.hpp", "#include \"imaging/png.hpp\"\n",
         "src/archive/zip.hpp includes \"imaging/png.hpp\": archive may not include imaging"},
        {"a generated header outside its folder", "commands/c.cpp",
         "#include \"config/app_config.generated.hpp\"\n",
         "src/commands/c.cpp includes \"config/app_config.generated.hpp\": commands may not "
         "include shell"},
        {"the toolkit outside the shell's gtk folder", "shell/rules.cpp",
         "#include <webkit2/webkit2.h>\n",
         "src/shell/rules.cpp includes <webkit2/webkit2.h>: only src/shell/gtk/ calls GTK and "
         "WebKit"},
        {"the toolkit in the shell's gtk folder", "shell/gtk/view.cpp", "#include <gtk/gtk.h>\n",
         nullptr},
        {"a folder that is no layer", "tools/x.cpp", "",
         "src/tools/x.cpp: tools is not a known layer"},
    };
    TempDir dir;
    const fs::path src = dir / "src";
    for (const auto& c : cases)
        write_source(src / c.file, c.text);
    write_source(src / "imaging/png.hpp", "");
    write_source(src / "shell/shell.hpp", "");
    write_source(src / "app/run.hpp", "");

    std::vector<std::string> expected;
    for (const auto& c : cases)
        if (c.violation) expected.push_back(c.violation);
    std::vector<std::string> found = scan_includes(src).violations;
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
}
