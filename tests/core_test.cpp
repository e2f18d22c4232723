// Start-up, the database set-up, and the small shared pieces: timestamps, ids, JSON text,
// categories, the Documents folder.
#include "commands/categories.hpp"
#include "commands/clock_ids.hpp"
#include "commands/dispatcher.hpp"
#include "commands/json_text.hpp"
#include "commands/schema.hpp"
#include "commands/sqlite.hpp"
#include "commands/vault_startup.hpp"
#include "earliest_catalogue.hpp"
#include "platform/documents.hpp"
#include "temp_vault.hpp"

#include <array>
#include <fstream>
#include <gtest/gtest.h>
#include <ranges>
#include <regex>
#include <set>
#include <thread>

using namespace dizor;
using dizor::testing::TempHome;
using dizor::testing::TempVault;
namespace fs = std::filesystem;

// The fraction is written in groups of three digits, with trailing all-zero groups dropped: 120 ms
// gives .120 and 1 ns needs all nine digits, while 999'999'000 ns ends in a zero group and so
// gives the six digits .999999.
TEST(Timestamp, FractionOnlyWhenNotZeroIn3_6Or9Digits) {
    using namespace std::chrono;
    const sys_seconds base = sys_days{year{2026} / 12 / 17} + hours{3} + minutes{4} + seconds{5};
    struct Case {
        nanoseconds frac;
        const char* expected;
    } cases[] = {
        {nanoseconds{0}, "2026-12-17T03:04:05+00:00"},
        {milliseconds{120}, "2026-12-17T03:04:05.120+00:00"},
        {microseconds{123456}, "2026-12-17T03:04:05.123456+00:00"},
        {nanoseconds{1}, "2026-12-17T03:04:05.000000001+00:00"},
        {nanoseconds{999'999'000}, "2026-12-17T03:04:05.999999+00:00"},
    };
    // The cast brings the nanosecond sum to the tick of system_clock. On a platform with a coarser
    // tick it would cut off the 1 ns case, which then would print no fraction.
    for (const auto& c : cases)
        EXPECT_EQ(format_timestamp(time_point_cast<system_clock::duration>(base + c.frac)),
                  c.expected);
    // Texts compare in time order, which the newest-first lists rely on.
    EXPECT_LT(now_timestamp().substr(0, 19), "2100");
}

TEST(Ids, AreFreshLowerCaseVersion4Uuids) {
    // The third group must start with the version digit 4 and the fourth with 8, 9, a or b, which
    // is how a version 4 UUID marks its variant.
    const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    // Several threads draw from the one buffered source at once, across many refills.
    constexpr int kThreads = 4, kEach = 25'000;
    // One list per thread lets the threads append without a lock. The outer vector gets its full
    // size before a thread starts, so the references they capture stay valid.
    std::vector<std::vector<std::string>> drawn(kThreads);
    {
        // A jthread joins in its destructor, so the end of this inner block waits for the threads.
        // Without the block the checks below could read lists that are still growing.
        std::vector<std::jthread> threads;
        for (auto& ids : drawn)
            threads.emplace_back([&ids] {
                for (int i = 0; i < kEach; ++i)
                    ids.push_back(new_id());
            });
    }
    // A set drops duplicates, so its size reaches 4 * 25,000 = 100,000 only if no id came up
    // twice, within a thread or across threads.
    std::set<std::string> seen;
    std::array<int, 16> variant_nibbles{};
    for (const auto& ids : drawn)
        for (const auto& id : ids) {
            seen.insert(id);
            // Position 19 is the first digit of the fourth group: 8 + 1 + 4 + 1 + 4 + 1 characters
            // come before it. Read as hexadecimal it gives an index from 0 to 15.
            variant_nibbles[std::stoi(id.substr(19, 1), nullptr, 16)]++;
        }
    EXPECT_EQ(seen.size(), std::size_t{kThreads * kEach});
    // The full pattern runs on 200 ids of one thread; the loop after it puts all 100,000 through
    // cheaper checks of length, version digit and alphabet.
    for (const auto& id : drawn[0] | std::views::take(200))
        EXPECT_TRUE(std::regex_match(id, form)) << id;
    for (const auto& ids : drawn)
        for (const auto& id : ids)
            ASSERT_TRUE(id.size() == 36 && id[14] == '4' &&
                        id.find_first_not_of("0123456789abcdef-") == std::string::npos)
                << id;
    // The variant keeps two random bits: 8, 9, a and b all occur, nothing else.
    for (int n = 0; n < 16; ++n)
        EXPECT_EQ(variant_nibbles[n] > 0, n >= 8 && n <= 11) << n;
}

TEST(JsonText, EscapesOnlyQuotesBackslashesAndControls) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", R"("plain")"},           {"a\"b\\c", R"("a\"b\\c")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"}, {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
        {"/ é ✓ \x7f", "\"/ é ✓ \x7f\""},  {"", R"("")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(json_string(c.in), c.out);
}

// Extensions come without their dot and must match as a whole once case is ignored. "stl " with a
// trailing space and "lbrn" without its 2 therefore fall to OTHER: nothing is trimmed or matched
// by prefix.
TEST(Categories, FromExtensionInAnyCase) {
    struct Case {
        const char* ext;
        const char* category;
    } cases[] = {
        {"stl", "THREE_D"},
        {"OBJ", "THREE_D"},
        {"glb", "THREE_D"},
        {"3mf", "THREE_D"},
        {"GlTf", "THREE_D"},
        {"ai", "LASER_VECTOR"},
        {"SVG", "LASER_VECTOR"},
        {"dxf", "LASER_VECTOR"},
        {"xcs", "LASER_VECTOR"},
        {"lbrn2", "LASER_VECTOR"},
        {"png", "LASER_RASTER"},
        {"JPG", "LASER_RASTER"},
        {"jpeg", "LASER_RASTER"},
        {"webp", "LASER_RASTER"},
        {"bmp", "LASER_RASTER"},
        {"gif", "LASER_RASTER"},
        {"", "OTHER"},
        {"zip", "OTHER"},
        {"stl ", "OTHER"},
        {"lbrn", "OTHER"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(category_from_extension(c.ext), c.category) << c.ext;
    EXPECT_EQ(default_maker_category(), "other");
}

TEST(DocumentsFolder, XdgSettingThenHomeDocuments) {
    TempHome home;
    EXPECT_EQ(platform::documents_folder(), (home.path() / "Documents").string());

    // The settings file appears between two calls in one process, so the second call must look
    // again instead of repeating its first answer. It also has to skip the comment and the desktop
    // entry, and replace $HOME inside the quoted value.
    fs::create_directories(home.path() / ".config");
    std::ofstream(home.path() / ".config/user-dirs.dirs")
        << "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n";
    EXPECT_EQ(platform::documents_folder(), (home.path() / "Papers").string());

    // With no home folder there is nothing to build a path on, and the answer is nullopt, not an
    // empty text.
    unsetenv("HOME");
    EXPECT_EQ(platform::documents_folder(), std::nullopt);
}

TEST(DocumentsFolder, UnresolvableGivesVaultBelowCurrentDirectory) {
    TempHome home;
    // The current directory belongs to the whole process. It is kept here and put back at the end,
    // so that later tests do not run inside this temporary folder.
    const fs::path cwd = fs::current_path();
    fs::current_path(home.path());
    unsetenv("HOME");
    unsetenv("XDG_CONFIG_HOME");
    auto session = prepare_vault();
    // The path stays relative, so it points into the temporary home only while that is the current
    // directory. The file check below must come before the directory is changed back.
    EXPECT_EQ(get_vault_path(*session), "./VANDREL3RAvoda");
    EXPECT_TRUE(fs::exists(home.path() / "VANDREL3RAvoda/db/vault.db"));
    fs::current_path(cwd);
}

namespace {

// A command's error text through the dispatcher, or "" when it succeeds.
std::string dispatch_error(VaultSession& session, std::string_view cmd,
                           const nlohmann::json& args) {
    // CallArgs gets a pointer to args. A temporary JSON object passed by the caller lives until
    // the end of the full call expression, which is long enough.
    auto reply = invoke_handler(session, cmd, CallArgs{&args, false});
    // No reply at all also gives "", so a test that expects a certain error text still fails in
    // that case.
    return reply && !reply->ok ? reply->text : "";
}

// Names come back in the table's column order, so comparing with a list checks the order too. An
// unknown table gives an empty list, not an error. The table name becomes part of the SQL text, so
// pass a plain one.
std::vector<std::string> column_names(Connection& conn, const std::string& table) {
    std::vector<std::string> names;
    auto stmt = conn.prepare("SELECT name FROM pragma_table_info('" + table + "')");
    while (*stmt->step())
        names.push_back(*stmt->text(0));
    return names;
}

// SQLite keeps no SQL text for its automatic indexes, and joining NULL would make the whole row
// NULL, hence COALESCE. Sorting by name makes two dumps comparable whatever order the objects were
// made in.
std::string schema_dump(Connection& conn) {
    std::string out;
    auto stmt = conn.prepare("SELECT type || name || COALESCE(sql, '') FROM sqlite_master "
                             "ORDER BY name");
    while (*stmt->step())
        out += *stmt->text(0) + "\n";
    return out;
}

} // namespace

TEST(StartUp, FirstStartMakesFoldersTablesAndColumns) {
    TempVault v;
    EXPECT_EQ(v.vault(), v.path() / "Documents/VANDREL3RAvoda");
    EXPECT_EQ(v.db(), v.vault() / "db/vault.db");
    for (const char* sub : {"files", "thumbnails", "db", "projects", "models"})
        EXPECT_TRUE(fs::is_directory(v.vault() / sub)) << sub;

    auto conn = Connection::open(v.db());
    ASSERT_TRUE(conn);
    EXPECT_EQ(column_names(*conn, "models"),
              (std::vector<std::string>{"id", "name", "description", "category", "extension",
                                        "original_filename", "file_path", "thumbnail_path",
                                        "metadata", "created_at", "updated_at", "maker_category"}));
    EXPECT_EQ(column_names(*conn, "projects"),
              (std::vector<std::string>{"id", "name", "created_at", "folder_path", "notes"}));
    EXPECT_EQ(column_names(*conn, "project_models"),
              (std::vector<std::string>{"id", "project_id", "model_id"}));
    EXPECT_EQ(column_names(*conn, "tags"), (std::vector<std::string>{"id", "name"}));
    EXPECT_EQ(column_names(*conn, "model_tags"),
              (std::vector<std::string>{"id", "model_id", "tag_id"}));
    // WAL mode is recorded in the database file itself, and it brings the -wal and -shm files
    // beside it, which the tests below remove together with the database.
    EXPECT_EQ(*conn->query_text("PRAGMA journal_mode", {}), "wal");
}

TEST(StartUp, SecondStartAndInitializeVaultChangeNothing) {
    TempVault v;
    std::string before;
    {
        auto conn = Connection::open(v.db());
        before = schema_dump(*conn);
    }
    auto again = prepare_vault();
    EXPECT_TRUE(initialize_vault(v.session()));
    auto conn = Connection::open(v.db());
    EXPECT_EQ(schema_dump(*conn), before);
    EXPECT_EQ(get_vault_path(*again), v.vault().string());
}

TEST(StartUp, OldDatabaseGainsColumnsWithDefaults) {
    TempVault v;
    // The database made at start-up has today's columns. It must go before a file of the earliest
    // shape can be built at the same path.
    fs::remove(v.db());
    {
        auto conn = Connection::open(v.db(), Connection::Missing::create);
        for (const char* sql :
             {dizor::testing::kEarliestModelsTable, dizor::testing::kEarliestProjectsTable,
              dizor::testing::kEarliestModel})
            ASSERT_TRUE(conn->execute(sql)) << sql;
        // An INSERT without column names must fill all columns, so these three values fit only the
        // earliest table. It has to run before initialize_vault adds folder_path and notes.
        ASSERT_TRUE(conn->execute("INSERT INTO projects VALUES ('p', 'P', 't')"));
    }
    ASSERT_TRUE(initialize_vault(v.session()));
    auto conn = Connection::open(v.db());
    EXPECT_EQ(*conn->query_text("SELECT maker_category FROM models", {}), "other");
    // The result is a lone "|" only if both new columns hold empty text; a NULL in either would
    // turn the whole expression into NULL.
    EXPECT_EQ(*conn->query_text("SELECT folder_path || '|' || notes FROM projects", {}), "|");
}

TEST(StartUp, DatabaseThatCannotBeOpenedShowsInEveryCommand) {
    TempVault v;
    fs::remove_all(v.vault() / "db");
    auto conn = get_conn(v.session());
    ASSERT_FALSE(conn);
    EXPECT_EQ(conn.error(), "The vault's database is missing: " + v.db().string());

    // A file where the db folder belongs: initialize_vault answers the folder's error and
    // does not touch the database.
    std::ofstream(v.vault() / "db") << "not a folder";
    auto r = initialize_vault(v.session());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "File exists (os error 17)");
}

TEST(StartUp, VaultRootThatCannotBeMadeIsIgnored) {
    TempHome home;
    std::ofstream(home.path() / "Documents") << "a file where the folder belongs";
    auto session = prepare_vault(); // must not throw or stop
    EXPECT_FALSE(get_conn(*session));
    EXPECT_FALSE(initialize_vault(*session));
}

// The catalogue is never replaced silently: once started, nothing makes a new database where
// the old one was, neither a pooled connection, a new one, nor initialize_vault.
TEST(StartUp, RemovedDatabaseAnswersAnErrorAndCreatesNothing) {
    TempVault v;
    ASSERT_TRUE(get_conn(v.session())); // an idle connection in the pool
    // On POSIX systems a removed file stays usable through handles already open, so the idle
    // connection could still answer queries from the deleted database. The commands below must
    // notice that the path is gone.
    for (const char* suffix : {"", "-wal", "-shm"})
        fs::remove(v.db().string() + suffix);
    const auto regular_files = [&] {
        std::set<fs::path> files;
        for (const auto& e : fs::recursive_directory_iterator(v.vault()))
            if (e.is_regular_file()) files.insert(e.path());
        return files;
    };
    const auto before = regular_files(); // the mark of this process's run
    const std::string missing = "The vault's database is missing: " + v.db().string();
    // The source model lies outside the vault folder, so it does not count among the files
    // compared before and after.
    const auto source = v.path() / "a.stl";
    std::ofstream(source) << "solid a\n";
    // All four commands run while this list is built. A command that wrongly succeeds gives "" and
    // fails the comparison in the loop.
    const std::pair<const char*, std::string> answers[] = {
        {"get_conn", get_conn(v.session()) ? "" : get_conn(v.session()).error()},
        {"initialize_vault",
         initialize_vault(v.session()) ? "" : initialize_vault(v.session()).error()},
        {"get_models", dispatch_error(v.session(), "get_models", nlohmann::json::object())},
        {"import_model",
         dispatch_error(v.session(), "import_model", {{"filePath", source.string()}})},
    };
    for (const auto& [what, error] : answers)
        EXPECT_EQ(error, missing) << what;
    EXPECT_FALSE(fs::exists(v.db()));
    EXPECT_EQ(regular_files(), before);
}

// Connections that outlive a command: each command gets one no other command holds, none
// carries an open transaction over, and a replaced database file is opened afresh.
TEST(ConnectionPool, HandsOutCleanConnectionsOfTheCurrentFile) {
    TempVault v;
    {
        auto a = get_conn(v.session());
        auto b = get_conn(v.session());
        ASSERT_TRUE(a && b);
        EXPECT_NE(a->raw(), b->raw()); // two commands at once never share one
    }
    {
        auto again = get_conn(v.session());
        ASSERT_TRUE(again);
        // Left inside a transaction: closed instead of given back.
        ASSERT_TRUE(again->execute("BEGIN"));
        ASSERT_TRUE(again->execute("CREATE TABLE scratch (x)"));
    }
    {
        // Table creation is part of a transaction in SQLite, so closing the connection without a
        // commit undid it. The query finds no row, and BEGIN succeeds because SQLite refuses it
        // inside an open transaction.
        auto next = get_conn(v.session());
        ASSERT_TRUE(next);
        EXPECT_FALSE(next->query_text("SELECT name FROM sqlite_master WHERE name = 'scratch'", {}));
        EXPECT_TRUE(next->execute("BEGIN")); // not already inside one
        EXPECT_TRUE(next->execute("ROLLBACK"));
    }
    // The file replaced under the pool: the next command sees the new one.
    fs::remove(v.db());
    // The log and shared-memory files belong to the removed database and must not be left beside
    // the new one.
    fs::remove(v.db().string() + "-wal");
    fs::remove(v.db().string() + "-shm");
    {
        // The new file holds just this table, so finding the marker later proves which file the
        // pool opened.
        auto fresh = Connection::open(v.db(), Connection::Missing::create);
        ASSERT_TRUE(fresh && fresh->execute("CREATE TABLE marker (x)"));
    }
    auto after = get_conn(v.session());
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->query_text("SELECT name FROM sqlite_master WHERE name = 'marker'", {}));
}
