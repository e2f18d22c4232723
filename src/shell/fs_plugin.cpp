#include "fs_plugin.hpp"

#include "base/os_error.hpp"
#include "base/utf8.hpp"
#include "local_file.hpp"
#include "uri_text.hpp"

#include <cerrno>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>

namespace dizor::shell {

namespace {

using nlohmann::json;

Error os_error(int err) {
    return fail(os_error_text(err));
}

struct PathArgument {
    std::string given;
    std::string real; // symbolic links resolved, when it exists
};

Result<PathArgument> path_argument(const PathScope& scope, const json& args) {
    const json* p = args.is_object() && args.contains("path") ? &args["path"] : nullptr;
    if (!p || !p->is_string()) return fail("invalid args `path` for fs: expected a text");
    std::string path = p->get<std::string>();
    if (path.starts_with("file://")) path = file_uri_to_path(path).value_or(path);
    // A symbolic link inside the scope that leads out of it is outside too.
    PathScope::Reach reach = scope.reach(path);
    if (reach.kind == PathScope::Reach::Outside) return fail("forbidden path: " + path);
    if (reach.kind == PathScope::Reach::Unresolved) reach.real_path = path;
    return PathArgument{std::move(path), std::move(reach.real_path)};
}

Result<std::string> read_bytes(const std::string& path) {
    OpenedFile f = open_regular_file(path);
    if (f.error) return os_error(f.error);
    std::string data(f.size, '\0');
    auto got = f.file.read_at(0, reinterpret_cast<std::uint8_t*>(data.data()), data.size());
    if (!got) return got.take_error();
    data.resize(*got);
    return data;
}

double millis(const struct timespec& t) {
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec / 1000000);
}

json stat_json(const struct stat& st, bool is_link) {
    return json{{"isFile", S_ISREG(st.st_mode)},
                {"isDirectory", S_ISDIR(st.st_mode)},
                {"isSymlink", is_link},
                {"size", static_cast<std::uint64_t>(st.st_size)},
                {"mtime", millis(st.st_mtim)},
                {"atime", millis(st.st_atim)},
                {"birthtime", nullptr},
                {"readonly", (st.st_mode & S_IWUSR) == 0},
                {"mode", st.st_mode},
                {"uid", st.st_uid},
                {"gid", st.st_gid}};
}

Result<json> run(const PathScope& scope, std::string_view op, const json& args) {
    auto path = path_argument(scope, args);
    if (!path) return path.take_error();
    if (op == "exists") {
        struct stat st;
        return json(::stat(path->real.c_str(), &st) == 0);
    }
    if (op == "stat") {
        struct stat st, lst;
        if (::stat(path->real.c_str(), &st) != 0) return os_error(errno);
        const bool link = ::lstat(path->given.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
        return stat_json(st, link);
    }
    if (op == "read_dir") {
        std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(path->real.c_str()), closedir);
        if (!dir) return os_error(errno);
        json list = json::array();
        while (const dirent* e = readdir(dir.get())) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            struct stat st {
            }, lst{};
            const std::string full = path->real + "/" + name;
            const bool have_link = ::lstat(full.c_str(), &lst) == 0;
            const bool have = ::stat(full.c_str(), &st) == 0;
            list.push_back({{"name", utf8_lossy(name)},
                            {"isDirectory", have && S_ISDIR(st.st_mode)},
                            {"isFile", have && S_ISREG(st.st_mode)},
                            {"isSymlink", have_link && S_ISLNK(lst.st_mode)}});
        }
        return list;
    }
    auto data = read_bytes(path->real);
    if (!data) return data.take_error();
    if (op == "read_text_file") return json(utf8_lossy(*data));
    json bytes = json::array();
    for (unsigned char c : *data)
        bytes.push_back(c);
    return bytes;
}

} // namespace

std::optional<Result<nlohmann::json>> fs_operation(const PathScope& scope, std::string_view op,
                                                   const nlohmann::json& args) {
    if (op != "read_file" && op != "read_text_file" && op != "exists" && op != "stat" &&
        op != "read_dir")
        return std::nullopt;
    return run(scope, op, args);
}

} // namespace dizor::shell
