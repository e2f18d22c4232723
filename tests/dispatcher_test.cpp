// The command interface: names, argument kinds and their exact errors.
#include "commands/args.hpp"
#include "commands/dispatcher.hpp"
#include "temp_vault.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <regex>
#include <set>

using namespace dizor;
using dizor::testing::TempVault;
using nlohmann::json;

namespace {

// Outcome of one dispatch, in three states: an unknown command gives handled and ok false with a
// null value; a failed one gives handled true, ok false and the error text; a successful one gives
// the parsed reply. Since ok is false in two of them, handled has to be checked first to tell a
// refusal from an unknown name.
struct Call {
    bool handled;
    bool ok;
    json value; // the value, or the error text
};

// Goes through invoke_handler with a JSON payload, which is passed by pointer, so args has to stay
// alive for the call.
Call call(VaultSession& s, std::string_view name, const json& args) {
    auto r = invoke_handler(s, name, CallArgs{&args, false});
    if (!r) return {false, false, nullptr};
    // Only a successful reply is parsed. An error is plain text such as "Query returned no rows",
    // which json::parse would throw on, so it is wrapped as a JSON string instead. A success whose
    // text is not valid JSON makes the test fail by exception.
    return {true, r->ok, r->ok ? json::parse(r->text) : json(r->text)};
}

// Builds the frame shared by argument errors. With "id", "get_model" and a detail D it gives:
// invalid args `id` for command `get_model`: D.
std::string arg_error(const char* key, const char* cmd, const std::string& detail) {
    return std::string("invalid args `") + key + "` for command `" + cmd + "`: " + detail;
}

} // namespace

TEST(Dispatcher, NamesMatchExactly) {
    TempVault v;
    EXPECT_TRUE(call(v.session(), "get_tags", json::object()).handled);
    // Near misses: another case, a trailing space, an empty name, a hyphen for the underscore and
    // a plugin-style name. Each has to come back as unhandled, not as an error of some command.
    for (const char* name : {"Get_tags", "get_tags ", "", "get-tags", "plugin:fs|exists"})
        EXPECT_FALSE(call(v.session(), name, json::object()).handled) << name;
}

TEST(Dispatcher, EveryCommandIsInTheTable) {
    TempVault v;
    // Each answers something (a value or an argument error) instead of "not found". The
    // commands that start programs or go to the network are given no arguments, so they stop
    // at their first argument.
    const char* names[] = {"get_vault_path",
                           "initialize_vault",
                           "import_model",
                           "import_file_to_project",
                           "extract_zip_to_project",
                           "get_models",
                           "get_model",
                           "update_model",
                           "delete_model",
                           "get_recent_models",
                           "create_project",
                           "get_projects",
                           "get_project",
                           "update_project",
                           "delete_project",
                           "add_model_to_project",
                           "remove_model_from_project",
                           "get_project_models",
                           "get_project_notes",
                           "set_project_notes",
                           "open_project_folder",
                           "create_tag",
                           "get_tags",
                           "add_tag_to_model",
                           "remove_tag_from_model",
                           "get_model_tags",
                           "set_model_tags",
                           "get_stats",
                           "open_in_explorer",
                           "save_thumbnail",
                           "import_cover_image",
                           "open_in_viewer",
                           "fetch_text",
                           "find_viewer"};
    // Pins the list's length at build time, so a line dropped by accident does not quietly shrink
    // the test. A new command needs both its name above and a new count here.
    static_assert(std::size(names) == 34);
    // Null arguments are enough here because only handled is checked; whether the command
    // succeeded is left open.
    for (const char* name : names)
        EXPECT_TRUE(call(v.session(), name, json(nullptr)).handled) << name;
}

// Each row gives one call and the exact text it must fail with. The update_model rows also fix the
// order of reading: with no arguments the error names id, and once id is given it names name.
TEST(Dispatcher, ArgumentErrorsByKind) {
    TempVault v;
    // A template, since the missing-key text repeats the command and the key. For create_project
    // it becomes "command create_project missing required key name".
    const std::string missing = "command %c missing required key %k";
    // Rows that differ only slightly pin separate rules: 5.0 is refused as a floating point
    // although it is whole, and 9223372036854775808, one above the largest i64, is an invalid
    // value, not an invalid type.
    struct Case {
        const char* cmd;
        // nlohmann's json turns a braced list of pairs that start with a string into an object, so
        // the rows write objects that way and arrays through json::array.
        json args;
        // The key the error must name, which need not be one that was sent: a call with
        // "projectid" is told that "projectId" is missing, because keys are matched by exact case.
        const char* key;
        std::string detail; // %c and %k stand for the command and the key
    } cases[] = {
        {"create_project", json::object(), "name", missing},
        {"create_project", json(nullptr), "name", missing},
        {"create_project", json::array({"x"}), "name", missing},
        {"create_project", {{"name", nullptr}}, "name", "invalid type: null, expected a string"},
        {"get_model", {{"id", 5}}, "id", "invalid type: integer `5`, expected a string"},
        {"get_model", {{"id", -3}}, "id", "invalid type: integer `-3`, expected a string"},
        {"get_model", {{"id", true}}, "id", "invalid type: boolean `true`, expected a string"},
        {"get_model", {{"id", 1.5}}, "id", "invalid type: floating point `1.5`, expected a string"},
        {"get_model", {{"id", json::array()}}, "id", "invalid type: sequence, expected a string"},
        {"get_model", {{"id", json::object()}}, "id", "invalid type: map, expected a string"},
        {"get_models", {{"search", 3}}, "search", "invalid type: integer `3`, expected a string"},
        {"get_models",
         {{"category", false}},
         "category",
         "invalid type: boolean `false`, expected a string"},
        {"update_model", json::object(), "id", missing},
        {"update_model", {{"id", "x"}}, "name", missing},
        {"update_model",
         {{"id", "x"}, {"name", "n"}, {"makerCategory", 1}},
         "makerCategory",
         "invalid type: integer `1`, expected a string"},
        {"get_recent_models", json::object(), "limit", missing},
        {"get_recent_models", {{"limit", nullptr}}, "limit", "invalid type: null, expected i64"},
        {"get_recent_models",
         {{"limit", 5.0}},
         "limit",
         "invalid type: floating point `5.0`, expected i64"},
        {"get_recent_models",
         {{"limit", "5"}},
         "limit",
         "invalid type: string \"5\", expected i64"},
        {"get_recent_models",
         {{"limit", "a\"b\\c"}},
         "limit",
         "invalid type: string \"a\\\"b\\\\c\", expected i64"},
        {"get_recent_models",
         {{"limit", 9223372036854775808ull}},
         "limit",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"set_model_tags", {{"modelId", "m"}}, "tagIds", missing},
        {"set_model_tags",
         {{"modelId", "m"}, {"tagIds", nullptr}},
         "tagIds",
         "invalid type: null, expected a sequence"},
        {"set_model_tags",
         {{"modelId", "m"}, {"tagIds", "a"}},
         "tagIds",
         "invalid type: string \"a\", expected a sequence"},
        {"set_model_tags",
         {{"modelId", "m"}, {"tagIds", json::array({"a", 1})}},
         "tagIds",
         "invalid type: integer `1`, expected a string"},
        {"add_model_to_project", {{"projectid", "p"}, {"modelId", "m"}}, "projectId", missing},
        {"set_project_notes", {{"projectId", "p"}}, "notes", missing},
    };
    for (const auto& c : cases) {
        std::string detail = c.detail;
        // Each search starts again from the front, which ends because the command and key put in
        // contain no placeholder themselves. A detail without placeholders passes through
        // unchanged.
        for (auto pos = detail.find("%c"); pos != std::string::npos; pos = detail.find("%c"))
            detail.replace(pos, 2, c.cmd);
        for (auto pos = detail.find("%k"); pos != std::string::npos; pos = detail.find("%k"))
            detail.replace(pos, 2, c.key);
        const Call r = call(v.session(), c.cmd, c.args);
        // Stops at an unknown command, whose ok is false too and would otherwise pass the next
        // check.
        ASSERT_TRUE(r.handled) << c.cmd;
        EXPECT_FALSE(r.ok) << c.cmd << " " << c.args.dump();
        EXPECT_EQ(r.value, arg_error(c.key, c.cmd, detail)) << c.args.dump();
    }
}

TEST(Dispatcher, AcceptedValues) {
    TempVault v;
    // Optional texts: absent and null mean not given; an empty text is a value.
    EXPECT_TRUE(call(v.session(), "get_models", json::object()).ok);
    // A null optional text counts as absent, and a key the command does not declare is ignored.
    EXPECT_TRUE(call(v.session(), "get_models", {{"search", nullptr}, {"extra", 1}}).ok);
    // A negative limit is a valid i64, so it is accepted.
    EXPECT_TRUE(call(v.session(), "get_recent_models", {{"limit", -1}}).ok);
    // The smallest i64 is written as a subtraction because 9223372036854775808 does not fit in a
    // long long before the minus is applied.
    EXPECT_TRUE(call(v.session(), "get_recent_models", {{"limit", -9223372036854775807LL - 1}}).ok);
    EXPECT_TRUE(
        call(v.session(), "set_model_tags", {{"modelId", "m"}, {"tagIds", json::array()}}).ok);
    // A JSON string stands where an object is expected; a command that takes no arguments does not
    // mind.
    EXPECT_EQ(call(v.session(), "get_vault_path", "anything").value, v.vault().string());
}

TEST(Dispatcher, RawBytesReachOnlyCommandsWithoutArguments) {
    TempVault v;
    // Bypasses call(), which always passes a JSON pointer. Here the pointer is null and the flag
    // marks a bytes payload.
    auto raw = [&](const char* name) {
        return invoke_handler(v.session(), name, CallArgs{nullptr, true});
    };
    auto tags = raw("get_tags");
    ASSERT_TRUE(tags);
    EXPECT_TRUE(tags->ok);
    auto model = raw("get_model");
    ASSERT_TRUE(model);
    EXPECT_FALSE(model->ok);
    // The detail is a whole sentence with its own mention of the command and key, set inside the
    // usual argument-error frame.
    EXPECT_EQ(model->text,
              arg_error("id", "get_model",
                        "command get_model expected a value for key id but the IPC call used a "
                        "bytes payload"));
}

TEST(Dispatcher, BodyFailureTextArrivesUnchanged) {
    TempVault v;
    const Call r = call(v.session(), "get_model", {{"id", "nope"}});
    EXPECT_FALSE(r.ok);
    // The arguments were fine, so the text has no "invalid args" frame around it.
    EXPECT_EQ(r.value, "Query returned no rows");
}

TEST(Dispatcher, RepliesAreJsonOfTheRecords) {
    TempVault v;
    const Call created = call(v.session(), "create_project", {{"name", "Bench"}});
    ASSERT_TRUE(created.ok);
    // nlohmann's json sorts keys, so the order is checked on the raw text.
    const json args = {{"id", created.value["id"]}};
    auto raw = invoke_handler(v.session(), "get_project", CallArgs{&args, false});
    ASSERT_TRUE(raw);
    const std::string& text = raw->text;
    // Offset of the previous key. Each key's first position must not lie before it, which proves
    // the field order; the quotes in the searched keys keep id from matching inside a longer name.
    size_t last = 0;
    for (const char* key : {"\"id\"", "\"name\"", "\"created_at\"", "\"model_count\"",
                            "\"folder_path\"", "\"notes\""}) {
        const size_t at = text.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_GE(at, last) << key;
        last = at;
    }
    // The comma shows that the count is a bare number with another field after it.
    EXPECT_NE(text.find("\"model_count\":0,"), std::string::npos);
    // The closing brace shows that missing notes are written as null, not left out, and that they
    // come last.
    EXPECT_NE(text.find("\"notes\":null}"), std::string::npos);
    // This works only while no value contains a space, so the project name above is a single word.
    EXPECT_EQ(text.find(' '), std::string::npos) << "compact output";
}

// Checks the wording directly, without a command. The largest unsigned 64-bit number must not turn
// negative, -2.0 keeps its decimal, and arrays and objects are named without their contents.
TEST(DescribeJson, FoundTexts) {
    struct Case {
        json v;
        const char* text;
    } cases[] = {
        {nullptr, "null"},
        {true, "boolean `true`"},
        {0, "integer `0`"},
        {-3, "integer `-3`"},
        {18446744073709551615ull, "integer `18446744073709551615`"},
        {0.1, "floating point `0.1`"},
        {-2.0, "floating point `-2.0`"},
        {"", "string \"\""},
        {json::array({1}), "sequence"},
        {json::object(), "map"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe_json_value(c.v), c.text) << c.v.dump();
}

namespace {

// The commands the page's client calls, each with the keys of its argument object, read from
// its source: `invoke<…>("name", { key, key: value, … })`.
std::map<std::string, std::set<std::string>> client_calls(const std::string& source) {
    // The name may hold only lower-case letters and underscores, so "plugin:shell|open" is passed
    // over. The argument object is optional and ends at the first closing brace, so it must not
    // contain nested ones. The raw string needs its own delimiter because the pattern contains a
    // parenthesis followed by a quote.
    static const std::regex kCall(
        R"re(invoke<[^(]*>\(\s*"([a-z_]+)"\s*(?:,\s*\{([^}]*)\})?\s*\))re");
    // Takes the identifier at the start of an entry, followed by a colon or by the end, so both
    // "name: orNull(n)" and the shorthand "id" give their key.
    static const std::regex kKey(R"(^\s*([A-Za-z_][A-Za-z0-9_]*)\s*(?::|$))");
    std::map<std::string, std::set<std::string>> calls;
    for (std::sregex_iterator it(source.begin(), source.end(), kCall), end; it != end; ++it) {
        // Indexing creates the entry even if no key follows, so a command without arguments
        // appears with an empty set. Repeated calls of one command add to the same set.
        auto& keys = calls[(*it)[1]];
        const std::string object = (*it)[2];
        std::size_t from = 0;
        while (from <= object.size()) {
            // With no comma left, the entry runs to the end of the text and the next start lies
            // past it, which ends the loop. A trailing comma leaves a blank last entry that yields
            // no key.
            const std::size_t comma = std::min(object.find(',', from), object.size());
            const std::string entry = object.substr(from, comma - from);
            std::smatch key;
            if (std::regex_search(entry, key, kKey)) keys.insert(key[1]);
            from = comma + 1;
        }
    }
    return calls;
}

} // namespace

TEST(CommandTable, ClientReaderFindsNamesAndKeys) {
    // Covers a call without arguments, one spread over lines with a trailing comma, and a plugin
    // call that must be left out.
    const std::string source = R"(
        export const a = () => invoke<string | null>("find_viewer");
        export const b = (id: string, n?: string) =>
          invoke<Model>("update_model", {
            id,
            name: orNull(n),
          });
        export const c = () => invoke<unknown>("plugin:shell|open", { path: url });
    )";
    const std::map<std::string, std::set<std::string>> expected = {
        {"find_viewer", {}}, {"update_model", {"id", "name"}}};
    EXPECT_EQ(client_calls(source), expected);
}

// The page's command client sends exactly the keys the native side takes, for exactly the
// commands the table marks as the page's.
TEST(CommandTable, PageClientMatchesTheTable) {
    std::ifstream in(std::string(DIZOR_SOURCE_DIR) + "/web/src/api/commandClient.ts");
    // An unreadable source would otherwise look like a client that calls nothing.
    ASSERT_TRUE(in) << "cannot read the page's command client";
    const std::string source((std::istreambuf_iterator<char>(in)), {});
    const auto client = client_calls(source);

    std::map<std::string, std::set<std::string>> table;
    for (const auto& command : command_signatures()) {
        if (command.caller != Caller::Page) continue;
        // Made before the arguments are read, so that a command without any has an empty set, as
        // in client_calls.
        auto& keys = table[command.name];
        for (const auto& arg : command.args)
            keys.insert(arg.key);
    }
    // Comparing whole maps catches a command or key that is extra on either side.
    EXPECT_EQ(client, table);
}

// Every body reads only the keys declared beside it, as the kinds declared there (a mismatch
// ends the program): each command is called with a value of every declared argument.
TEST(CommandTable, EveryBodyReadsItsDeclaredArguments) {
    TempVault v;
    for (const auto& command : command_signatures()) {
        // These start programs or leave the machine; their bodies' reads are checked by their
        // own tests.
        const std::string name = command.name;
        if (name == "open_in_explorer" || name == "open_in_viewer" || name == "fetch_text")
            continue;
        json args = json::object();
        for (const auto& arg : command.args) {
            switch (arg.kind) {
            case ArgKind::Text:
            case ArgKind::OptionalText:
                // Optional texts get a value too, so that the body's read of them is exercised.
                args[arg.key] = "x";
                break;
            case ArgKind::Integer:
                args[arg.key] = 1;
                break;
            case ArgKind::TextList:
                args[arg.key] = json::array();
                break;
            case ArgKind::OptionalFlag:
                args[arg.key] = true;
                break;
            }
        }
        // Success is not required, since "x" names no real record; the point is that the body ran
        // and came back.
        EXPECT_TRUE(call(v.session(), command.name, args).handled) << name;
    }
}
