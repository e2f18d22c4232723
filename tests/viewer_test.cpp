// The sibling viewer and the file manager: the lookup, and what the started programs receive.
// Small scripts stand in for the viewer and the desktop's openers and record their arguments.
#include "commands/projects.hpp"
#include "commands/schema.hpp"
#include "commands/viewer.hpp"
#include "temp_vault.hpp"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace dizor;
using dizor::testing::TempVault;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Records its pid, then each argument, NUL-separated, into a new file beside itself.
// Needs nothing from PATH, which some tests narrow down.
constexpr const char* kRecorder = "#!/bin/sh\n"
                                  "f=\"${0%/*}/run.$$\"\n"
                                  "printf '%s\\0' \"$$\" \"$@\" > \"$f.tmp\"\n"
                                  "/bin/mv \"$f.tmp\" \"$f\"\n";

// Makes missing parent folders first. The stream is a temporary, closed at the end of its
// statement, so the file is complete before its mode changes, and no open write handle is left to
// make the system refuse to run it. The mode given replaces the old one, whatever the umask was.
void write_file(const fs::path& p, const std::string& text, fs::perms perms) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    fs::permissions(p, perms);
}

// The script records beside itself, so the folder of `p` is the one to give to runs_in and
// wait_for_runs.
void install_recorder(const fs::path& p) {
    write_file(p, kRecorder, fs::perms(0755));
}

// One recorded start: the script's own pid, and its arguments without the program name.
struct Started {
    int pid = 0;
    std::vector<std::string> args;
};

// Reads the records finished so far, in whatever order the folder lists them, so with several runs
// a position says nothing about which came first. A missing folder gives an empty list through
// `ec`.
std::vector<Started> runs_in(const fs::path& dir) {
    std::vector<Started> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        // The script writes to run.<pid>.tmp and then renames it, so skipping .tmp names keeps a
        // half-written record from being read.
        if (name.rfind("run.", 0) != 0 || name.ends_with(".tmp")) continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::string field;
        Started r;
        bool first = true;
        // Each field ends in a NUL, so the last one yields no extra empty field, while an empty
        // argument is kept: pid 12 started with "" is stored as `12\0\0` and read as pid 12 with
        // args {""}.
        while (std::getline(in, field, '\0')) {
            if (first)
                r.pid = std::stoi(field);
            else
                r.args.push_back(field);
            first = false;
        }
        out.push_back(r);
    }
    return out;
}

// The started programs run on their own: wait (bounded) until `count` of them have recorded.
std::vector<Started> wait_for_runs(const fs::path& dir, std::size_t count) {
    // On a timeout the runs found so far are returned, with no error of its own; callers therefore
    // assert the size before they index.
    const auto until = std::chrono::steady_clock::now() + 10s;
    auto runs = runs_in(dir);
    while (runs.size() < count && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(10ms);
        runs = runs_in(dir);
    }
    return runs;
}

// True once the process is gone from the process table: it ended and was reaped.
bool reaped(int pid) {
    // A process that ended but was not waited for keeps its /proc entry as a zombie, so a vanished
    // entry shows that it was also collected.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
        if (!fs::exists("/proc/" + std::to_string(pid))) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// Sets environment variables for one test and puts the old values back.
class EnvGuard {
  public:
    // An empty optional unsets the variable, which is not the same as setting it to "".
    void set(const char* name, const std::optional<std::string>& value) {
        // The old value is saved on the first change of a name only. A test that sets PATH again
        // after SetUp still gets back the value from before SetUp, not the one SetUp made.
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~EnvGuard() {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

  private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// The lookup runs on three base folders inside the temporary vault. The members build on each
// other in declaration order: `root` needs `v`, and the bases need `root`.
class Viewer : public ::testing::Test {
  protected:
    TempVault v;
    EnvGuard env;
    fs::path root = v.path() / "programs";
    fs::path local = root / "local", pf = root / "pf", pf86 = root / "pf86";

    // Clears the variables of the machine running the tests, so that a viewer installed there
    // cannot be found. Tests that want the bases call set_bases themselves.
    void SetUp() override {
        for (const char* name : {"LOCALAPPDATA", "ProgramFiles", "ProgramFiles(x86)"})
            env.set(name, std::nullopt);
    }
    void set_bases() {
        env.set("LOCALAPPDATA", local.string());
        env.set("ProgramFiles", pf.string());
        env.set("ProgramFiles(x86)", pf86.string());
    }
};

// Openers stand in for xdg-open and gio; no session bus, so the fallback is taken.
class FileManager : public ::testing::Test {
  protected:
    // `env` is declared after `v`, so the environment is put back before the temporary vault goes
    // away.
    TempVault v;
    EnvGuard env;
    fs::path bin = v.path() / "bin";

    void SetUp() override {
        fs::create_directories(bin);
        env.set("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
        // Without a bus address, D-Bus clients may still find the session bus by its usual socket
        // in XDG_RUNTIME_DIR, so this has to go too.
        env.set("XDG_RUNTIME_DIR", std::nullopt);
        const char* path = std::getenv("PATH");
        // `bin` comes first so that a recorder there wins over a real xdg-open or gio. The old
        // PATH stays behind it, which lets the bus tests find dbus-daemon.
        env.set("PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin"));
    }
};

} // namespace

TEST_F(Viewer, NothingToFindWithoutTheVariables) {
    // A viewer lies in place, but no variable leads to its base, so the lookup has to come back
    // empty and the open has to fail with its own message.
    fs::create_directories(local / "VANDREL 3D Viewer");
    install_recorder(local / "VANDREL 3D Viewer" / "vandrel-3d-viewer.exe");
    EXPECT_EQ(find_viewer(), std::nullopt);
    auto r = open_in_viewer("/tmp/a.stl");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Vandrel 3D Viewer is not installed");
}

TEST_F(Viewer, LookupOrderTable) {
    struct Case {
        const char* name;
        std::vector<fs::path> installed; // relative to `root`
        std::optional<fs::path> expected;
    } cases[] = {
        {"none installed", {}, std::nullopt},
        {"base folder decides before the kind of program",
         {"pf/Vandrel3DViewer/vandrel-3d-viewer.exe",
          "local/Programs/VandrelMaker/VandrelMaker.exe"},
         "local/Programs/VandrelMaker/VandrelMaker.exe"},
        {"rows in order within a base",
         {"local/Vandrel Maker/VandrelMaker.exe", "local/Vandrel 3D Viewer/vandrel-3d-viewer.exe"},
         "local/Vandrel 3D Viewer/vandrel-3d-viewer.exe"},
        {"first spelling first",
         {"pf/Vandrel 3D Viewer/vandrel-3d-viewer.exe",
          "pf/VANDREL 3D Viewer/vandrel-3d-viewer.exe"},
         "pf/VANDREL 3D Viewer/vandrel-3d-viewer.exe"},
        {"LOCALAPPDATA before its Programs",
         {"local/Programs/Vandrel3DViewer/vandrel-3d-viewer.exe",
          "local/VandrelMaker/VandrelMaker.exe"},
         "local/VandrelMaker/VandrelMaker.exe"},
        {"ProgramFiles(x86) last",
         {"pf86/VANDREL 3D Viewer/vandrel-3d-viewer.exe"},
         "pf86/VANDREL 3D Viewer/vandrel-3d-viewer.exe"},
        {"names are matched as written",
         {"pf/vandrel 3d viewer/vandrel-3d-viewer.exe", "pf/VandrelMaker/vandrelmaker.exe",
          "pf/Vandrel3DViewer/vandrel-3d-viewer"},
         std::nullopt},
        {"a folder of the executable's name counts",
         {"pf/VandrelMaker/VandrelMaker.exe/"},
         "pf/VandrelMaker/VandrelMaker.exe"},
    };
    // Once is enough: the bases are fixed paths under `root`, and the loop only rebuilds what lies
    // in them. In the cases with two candidates the expected one is installed last, so being made
    // first cannot explain the result.
    set_bases();
    for (const auto& c : cases) {
        // Leftovers of an earlier case could win the lookup, so every case starts from an empty
        // tree.
        fs::remove_all(root);
        fs::create_directories(root);
        for (const auto& p : c.installed) {
            // A path ending in a slash has an empty filename. That is how
            // "pf/VandrelMaker/VandrelMaker.exe/" asks for a folder of that name instead of a
            // script.
            if (p.filename().empty())
                fs::create_directories(root / p);
            else
                install_recorder(root / p);
        }
        const auto found = find_viewer();
        if (c.expected)
            EXPECT_EQ(found, (root / *c.expected).string()) << c.name;
        else
            EXPECT_EQ(found, std::nullopt) << c.name;
    }
}

TEST_F(Viewer, BaseFoldersAsWritten) {
    // A value ending in a separator gets no second one.
    install_recorder(pf / "VandrelMaker" / "VandrelMaker.exe");
    // The expected path has a single separator after the base, so a lookup that added its own to
    // "pf/" would give a different string.
    env.set("ProgramFiles", pf.string() + "/");
    EXPECT_EQ(find_viewer(), (pf / "VandrelMaker" / "VandrelMaker.exe").string());

    // A value that is not valid UTF-8 adds nothing, even where a viewer lies.
    const fs::path odd = root / "odd\xff";
    // The byte 0xff cannot occur in valid UTF-8. The viewer really is installed there, so an empty
    // result comes from the value and not from a missing file.
    install_recorder(odd / "VandrelMaker" / "VandrelMaker.exe");
    // `pf` still holds the viewer from the first half, and it would be found if this variable
    // stayed set.
    env.set("ProgramFiles", std::nullopt);
    env.set("ProgramFiles(x86)", odd.string());
    EXPECT_EQ(find_viewer(), std::nullopt);
}

TEST_F(Viewer, StartsTheViewerWithTheFileAsItsOneArgument) {
    set_bases();
    const fs::path dir = pf / "Vandrel 3D Viewer";
    install_recorder(dir / "vandrel-3d-viewer.exe");
    // The blanks, quotes, $HOME, semicolon and backticks would be split or expanded if a shell saw
    // them. The file does not exist either, so the path must be passed on without a look at the
    // disk.
    const std::string file = "/no such/folder/Mike's \"part\" $HOME;`x`.stl";
    ASSERT_TRUE(open_in_viewer(file));
    auto runs = wait_for_runs(dir, 1);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].args, std::vector<std::string>{file});
    // The script ends by itself after recording; its entry disappears only once something has
    // waited for it.
    EXPECT_TRUE(reaped(runs[0].pid)) << "the ended viewer is not left as a zombie";

    // A second call starts a second process.
    ASSERT_TRUE(open_in_viewer(""));
    // The first record is still in the folder, so the second start brings the count to 2. An empty
    // path is passed on like any other.
    runs = wait_for_runs(dir, 2);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_NE(runs[0].pid, runs[1].pid);
}

TEST_F(Viewer, LaunchFailuresCarryTheSystemText) {
    set_bases();
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> install;
        const char* expected;
    } cases[] = {
        {"not executable", [](const fs::path& p) { write_file(p, kRecorder, fs::perms(0644)); },
         "Failed to launch viewer: Permission denied (os error 13)"},
        {"a folder", [](const fs::path& p) { fs::create_directories(p); },
         "Failed to launch viewer: Permission denied (os error 13)"},
        {"not a program", [](const fs::path& p) { write_file(p, "just text\n", fs::perms(0755)); },
         "Failed to launch viewer: Exec format error (os error 8)"},
    };
    for (const auto& c : cases) {
        // The cases put different things at the same path, so the previous one has to go first.
        // Each is found by the lookup and fails only when it is started.
        fs::remove_all(root);
        c.install(local / "Vandrel Maker" / "VandrelMaker.exe");
        auto r = open_in_viewer("/tmp/a.stl");
        ASSERT_FALSE(r) << c.name;
        // The error of the failed start has to reach the caller, not just end a child. "just text"
        // has no #! line, so the system answers error 8; a start that then tried the file as a
        // shell script would not report it.
        EXPECT_EQ(r.error(), c.expected) << c.name;
    }
}

TEST_F(FileManager, ShowsTheContainingFolderWithTheDefaultHandler) {
    install_recorder(bin / "xdg-open");
    // Relative paths are placed under the working folder: "relative/part.stl" gives cwd +
    // "/relative", and the empty path gives cwd itself.
    const std::string cwd = fs::current_path().string();
    struct Case {
        std::string path;
        std::string folder;
    } cases[] = {
        {"/some folder/with blanks/model file.stl", "/some folder/with blanks"},
        {"/vault/root/", "/vault"},
        {"/vault/./a/../root", "/vault"},
        {"/", "/"},
        {"relative/part.stl", cwd + "/relative"},
        {"", cwd},
    };
    // Records of earlier cases stay in `bin`, so the number to wait for grows by one per call.
    std::size_t n = 0;
    for (const auto& c : cases) {
        ASSERT_TRUE(open_in_explorer(c.path)) << c.path;
        auto runs = wait_for_runs(bin, ++n);
        ASSERT_EQ(runs.size(), n) << c.path;
        // Searches all runs, since the listing order does not tell which one this call started.
        const auto it = std::find_if(runs.begin(), runs.end(), [&](const Started& r) {
            return r.args == std::vector<std::string>{c.folder};
        });
        EXPECT_NE(it, runs.end()) << c.path;
    }
}

TEST_F(FileManager, OnlyFoldersReachTheDefaultHandler) {
    install_recorder(bin / "xdg-open");
    // A file where the containing folder should be is passed over for the folder above it.
    write_file(v.path() / "launcher.desktop", "[Desktop Entry]\n", fs::perms(0755));
    // "launcher.desktop" is a regular file here, so the folder handed over is the one holding it.
    // Given the file itself, the opener could act on it instead of showing a folder.
    ASSERT_TRUE(open_in_explorer((v.path() / "launcher.desktop" / "part.stl").string()));
    auto runs = wait_for_runs(bin, 1);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].args, std::vector<std::string>{v.path().string()});

    // With the working folder gone a relative path cannot be placed; it is not handed over as
    // it stands, where it would read as an address.
    const fs::path cwd = fs::current_path();
    const fs::path gone = v.path() / "gone";
    fs::create_directories(gone);
    fs::current_path(gone);
    // The process still stands in the removed folder, so asking for the current path now fails.
    fs::remove(gone);
    // The result is kept and checked after the working folder is restored: a failing ASSERT leaves
    // the test at once and would strand later tests in a folder that is gone.
    const bool ok = static_cast<bool>(open_in_explorer("https://example.test/x"));
    fs::current_path(cwd);
    ASSERT_TRUE(ok);
    runs = wait_for_runs(bin, 2);
    ASSERT_EQ(runs.size(), 2u);
    // Both runs are looked at because their order is unknown. The second call must still start an
    // opener, just without the address in its arguments.
    for (const auto& r : runs)
        for (const auto& arg : r.args)
            EXPECT_EQ(arg.find("example.test"), std::string::npos) << arg;
}

TEST_F(FileManager, FallsBackToGioThenFailsWithTheSystemText) {
    install_recorder(bin / "gio");
    // With `bin` as the whole PATH a real xdg-open cannot be found, so the call has to move on to
    // gio, which takes "open" as its first argument.
    env.set("PATH", bin.string());
    ASSERT_TRUE(open_in_explorer("/a/b.stl"));
    auto runs = wait_for_runs(bin, 1);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].args, (std::vector<std::string>{"open", "/a"}));

    // Now neither opener exists, and the system's "not found" text is what the caller gets.
    fs::remove(bin / "gio");
    auto r = open_in_explorer("/a/b.stl");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
}

TEST_F(FileManager, ProjectFolder) {
    install_recorder(bin / "xdg-open");
    // An unknown id fails in the row lookup, before anything is started.
    auto r = open_project_folder(v.session(), "nope");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Query returned no rows");

    auto project = create_project(v.session(), "Shelf");
    ASSERT_TRUE(project);
    // A stored folder that no longer exists is still handed over, unchanged.
    fs::remove_all(*project->folder_path);
    ASSERT_TRUE(open_project_folder(v.session(), project->id));
    auto runs = wait_for_runs(bin, 1);
    ASSERT_EQ(runs.size(), 1u);
    // The project's folder is handed over itself, not its parent as open_in_explorer does for a
    // file.
    EXPECT_EQ(runs[0].args, std::vector<std::string>{*project->folder_path});
    EXPECT_FALSE(fs::exists(*project->folder_path)) << "nothing is made";

    auto conn = get_conn(v.session());
    // A project row without a folder has its own message, distinct from the one for a missing row.
    ASSERT_TRUE(
        conn->execute("UPDATE projects SET folder_path = NULL WHERE id = ?1", {project->id}));
    r = open_project_folder(v.session(), project->id);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Project folder not found");

    // No database can be opened under a folder that does not exist. The error must be the one
    // get_conn gives, passed on unchanged.
    VaultSession no_db("/nonexistent-folder/db/vault.db", v.vault().string());
    r = open_project_folder(no_db, project->id);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), get_conn(no_db).error());
}

namespace {

// A private session bus with a file manager on it that records what it is asked to show.
class FakeFileManager {
  public:
    // The order matters: the bus must run before it has an address, and `address_` must be filled
    // before the thread starts, as serve() reads it without a lock.
    FakeFileManager() {
        bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(bus_);
        address_ = g_test_dbus_get_bus_address(bus_);
        thread_ = std::thread([this] { serve(); });
        // Waits until serve() holds a reply to its name request, so a test does not call before
        // the file manager is there. After 10 seconds it gives up without an error, which is why
        // the test asserts ready().
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (!ready_ && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(10ms);
    }
    // The thread is joined before the bus goes down, so serve() closes its connection while the
    // bus still runs.
    ~FakeFileManager() {
        stop_ = true;
        thread_.join();
        g_test_dbus_down(bus_);
        g_object_unref(bus_);
    }
    const std::string& address() const { return address_; }
    bool ready() const { return ready_; }
    // Answers a copy made under the lock, since on_call appends from the serving thread.
    std::vector<std::pair<std::vector<std::string>, std::string>> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    // Runs on the serving thread. `self` is the pointer given when the object was registered.
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant* params, GDBusMethodInvocation* inv,
                        gpointer self) {
        auto* fm = static_cast<FakeFileManager*>(self);
        if (std::string_view(method) == "ShowItems") {
            const gchar** uris = nullptr;
            const gchar* startup = nullptr;
            // The & in the format makes the strings borrowed from `params`; only the array around
            // them is newly allocated. So they are copied into `list`, and g_free releases the
            // array alone.
            g_variant_get(params, "(^a&s&s)", &uris, &startup);
            std::vector<std::string> list;
            for (auto** u = uris; u && *u; ++u)
                list.emplace_back(*u);
            g_free(uris);
            std::lock_guard lock(fm->mutex_);
            fm->calls_.emplace_back(list, startup);
        }
        // The reply goes out after the call is recorded, so a caller that waited for its reply
        // finds the record in calls() at once.
        g_dbus_method_invocation_return_value(inv, nullptr);
    }

    void serve() {
        GMainContext* ctx = g_main_context_new();
        // GDBus delivers calls to the context that was the thread's default at registration.
        // Pushing this one first is what makes the loop below receive them.
        g_main_context_push_thread_default(ctx);
        GDBusConnection* conn = g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.freedesktop.FileManager1'>"
            "<method name='ShowItems'><arg type='as' direction='in'/>"
            "<arg type='s' direction='in'/></method></interface></node>",
            nullptr);
        static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
        guint reg = 0;
        if (conn) {
            // The object is registered before the name is requested, so whoever finds the name
            // also finds something that answers.
            reg = g_dbus_connection_register_object(conn, "/org/freedesktop/FileManager1",
                                                    info->interfaces[0], &vtable, this, nullptr,
                                                    nullptr);
            GVariant* owned = g_dbus_connection_call_sync(
                conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), nullptr,
                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            if (owned) g_variant_unref(owned);
            ready_ = owned != nullptr;
        }
        // The iteration does not block, so `stop_` is noticed within about 5 ms even when no
        // message arrives.
        while (!stop_) {
            if (!g_main_context_iteration(ctx, FALSE)) std::this_thread::sleep_for(5ms);
        }
        if (conn) {
            g_dbus_connection_unregister_object(conn, reg);
            g_dbus_connection_close_sync(conn, nullptr, nullptr);
            g_object_unref(conn);
        }
        g_dbus_node_info_unref(info);
        g_main_context_pop_thread_default(ctx);
        g_main_context_unref(ctx);
    }

    GTestDBus* bus_ = nullptr;
    std::string address_;
    // Started in the constructor's body, when the members declared below it already exist.
    std::thread thread_;
    std::atomic<bool> stop_{false}, ready_{false};
    std::mutex mutex_;
    std::vector<std::pair<std::vector<std::string>, std::string>> calls_;
};

bool have_dbus_daemon() {
    gchar* found = g_find_program_in_path("dbus-daemon");
    g_free(found);
    return found != nullptr;
}

} // namespace

TEST_F(FileManager, AskedOverTheSessionBusFirst) {
    if (!have_dbus_daemon()) GTEST_SKIP() << "dbus-daemon is not installed";
    install_recorder(bin / "xdg-open");
    FakeFileManager fm;
    ASSERT_TRUE(fm.ready());
    // SetUp already saved the value from before the test, so this change and the one GTestDBus
    // makes to the same variable are both undone at the end.
    env.set("DBUS_SESSION_BUS_ADDRESS", fm.address());

    ASSERT_TRUE(open_in_explorer("/some folder/Ünïcode part#1.stl"));
    const auto calls = fm.calls();
    ASSERT_EQ(calls.size(), 1u);
    // The file itself is named, not its folder, as a percent-encoded URI: a blank becomes %20, Ü
    // its UTF-8 bytes %C3%9C, and # becomes %23, since a bare one would start a fragment.
    EXPECT_EQ(calls[0].first,
              std::vector<std::string>{"file:///some%20folder/%C3%9Cn%C3%AFcode%20part%231.stl"});
    EXPECT_EQ(calls[0].second, "");
    // An opener runs on its own, so one started by mistake needs a moment to record before its
    // absence means anything.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(runs_in(bin).empty()) << "no fallback when the file manager answered";
}

TEST_F(FileManager, BusWithoutAFileManagerFallsBack) {
    if (!have_dbus_daemon()) GTEST_SKIP() << "dbus-daemon is not installed";
    install_recorder(bin / "xdg-open");
    GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus);
    env.set("DBUS_SESSION_BUS_ADDRESS", g_test_dbus_get_bus_address(bus));
    // The bus is up but nobody owns the file manager's name. The result is asserted only after the
    // bus is shut down, because a failing ASSERT would return early and leave the daemon running.
    const bool ok = static_cast<bool>(open_in_explorer("/a/b/c.stl"));
    auto runs = wait_for_runs(bin, 1);
    g_test_dbus_down(bus);
    g_object_unref(bus);
    ASSERT_TRUE(ok);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].args, std::vector<std::string>{"/a/b"});
}
