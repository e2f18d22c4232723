// The catalogue's tables, as the schema makes them, against the records the commands read,
// answer and write: a column that a record's column table misses or reads into another field,
// or a key the page's types name differently, fails here.
#include "commands/dispatcher.hpp"
#include "commands/models.hpp"
#include "commands/projects.hpp"
#include "commands/schema.hpp"
#include "commands/tags.hpp"
#include "temp_vault.hpp"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

using namespace dizor;
using dizor::testing::TempVault;
using json = nlohmann::json;

namespace {

std::vector<std::string> columns_of(Connection& conn, const std::string& table) {
    std::vector<std::string> out;
    EXPECT_TRUE(conn.for_each_row("SELECT name FROM pragma_table_info(?1)", {table},
                                  [&](const Statement& row) { out.push_back(*row.text(0)); }));
    return out;
}

// A value of its own for every column, so that one read into another field shows.
std::string marked(const std::string& column) {
    return column + "-value";
}

void insert_marked_row(Connection& conn, const std::string& table,
                       const std::vector<std::string>& columns) {
    std::string names, values;
    for (const auto& c : columns) {
        names += (names.empty() ? "" : ", ") + c;
        values += (values.empty() ? "'" : ", '") + marked(c) + "'";
    }
    ASSERT_TRUE(conn.execute("INSERT INTO " + table + " (" + names + ") VALUES (" + values + ")"));
}

// After the table is emptied and the record written back by the app's own insert, every
// column holds its value again.
void expect_row_restored(Connection& conn, const std::string& table,
                         const std::vector<std::string>& columns) {
    for (const auto& c : columns) {
        auto stored = conn.query_text("SELECT " + c + " FROM " + table, {});
        ASSERT_TRUE(stored) << c << ": " << stored.error();
        EXPECT_EQ(*stored, marked(c)) << c;
    }
}

// The fields an interface of the page's types declares, with their types; the optional ones
// are the page's own, which no command sends.
std::map<std::string, std::string> page_fields(const std::string& types, const std::string& name) {
    const std::string opening = "export interface " + name + " {";
    const auto begin = types.find(opening);
    EXPECT_NE(begin, std::string::npos) << "the page's types have no " << name;
    if (begin == std::string::npos) return {};
    const auto end = types.find("\n}", begin);
    const std::string body = types.substr(begin + opening.size(), end - begin - opening.size());
    static const std::regex field(R"(\n\s*(\w+)(\??):\s*([^;]+);)");
    std::map<std::string, std::string> out;
    for (std::sregex_iterator it(body.begin(), body.end(), field), last; it != last; ++it)
        if ((*it)[2].length() == 0) out[(*it)[1]] = (*it)[3];
    return out;
}

bool fits_page_type(const json& value, const std::string& type) {
    if (value.is_null()) return type.find("null") != std::string::npos;
    if (type.find("number") != std::string::npos) return value.is_number_integer();
    return value.is_string(); // a string or a union of string literals
}

// Every column's value is in the answer under the column's name, and the answer has exactly
// the keys of the page's interface, each of a type the interface allows.
void expect_answer_carries(const json& object, const std::vector<std::string>& columns,
                           const std::map<std::string, std::string>& page) {
    ASSERT_TRUE(object.is_object()) << object.dump();
    for (const auto& c : columns) {
        ASSERT_TRUE(object.contains(c)) << c << " is not in " << object.dump();
        EXPECT_EQ(object[c], marked(c)) << c;
    }
    std::set<std::string> keys, page_keys;
    for (const auto& [key, value] : object.items()) {
        keys.insert(key);
        if (page.count(key)) {
            EXPECT_TRUE(fits_page_type(value, page.at(key)))
                << key << " = " << value.dump() << " against the page's " << page.at(key);
        }
    }
    for (const auto& field : page)
        page_keys.insert(field.first);
    EXPECT_EQ(keys, page_keys);
}

// The record's answer: the object itself, or the first of a list.
json answer(VaultSession& session, const char* command, const json& args) {
    auto r = invoke_handler(session, command, CallArgs{&args, false});
    EXPECT_TRUE(r && r->ok) << command << ": " << (r ? r->text : "no such command");
    if (!r || !r->ok) return nullptr;
    json value = json::parse(r->text);
    if (!value.is_array()) return value;
    EXPECT_EQ(value.size(), 1u) << command;
    return value.empty() ? json(nullptr) : value[0];
}

// Reads the record with the commands and writes it back into its emptied table with the app's
// own insert.
template <class Read, class Insert>
Result<void> write_back(Connection& conn, const char* table, Read read, Insert insert) {
    auto record = read();
    if (!record) return record.take_error();
    if (auto r = conn.execute(std::string("DELETE FROM ") + table); !r) return r;
    return insert(conn, *record);
}

} // namespace

TEST(RecordColumns, EveryColumnReachesTheAnswerThePageAndTheInsert) {
    TempVault v;
    VaultSession& s = v.session();
    auto conn = get_conn(s);
    ASSERT_TRUE(conn);
    Connection& c = *conn;
    std::ifstream in(std::string(DIZOR_SOURCE_DIR) + "/web/src/api/types.ts");
    ASSERT_TRUE(in) << "cannot read the page's types";
    const std::string types((std::istreambuf_iterator<char>(in)), {});
    const json by_id = {{"id", marked("id")}};
    const json none = json::object();
    const std::string id = marked("id");

    struct Case {
        const char* table;
        const char* page_type;
        std::vector<std::pair<const char*, json>> reads; // commands and their arguments
        std::function<Result<void>()> write_back;
    };
    const Case cases[] = {
        {"models",
         "Model",
         {{"get_model", by_id}, {"get_models", none}},
         [&] {
             return write_back(
                 c, "models", [&] { return get_model(s, id); }, insert_model);
         }},
        {"projects",
         "Project",
         {{"get_project", by_id}, {"get_projects", none}},
         [&] {
             return write_back(
                 c, "projects", [&] { return get_project(s, id); }, insert_project);
         }},
        {"tags",
         "Tag",
         {{"get_tags", none}},
         [&] {
             auto first = [&]() -> Result<Tag> {
                 auto tags = get_tags(s);
                 if (!tags) return tags.take_error();
                 if (tags->empty()) return fail("no tag");
                 return tags->front();
             };
             return write_back(c, "tags", first, insert_tag_unless_named);
         }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.table);
        const auto columns = columns_of(c, k.table);
        ASSERT_FALSE(columns.empty());
        insert_marked_row(c, k.table, columns);
        for (const auto& [command, args] : k.reads) {
            SCOPED_TRACE(command);
            expect_answer_carries(answer(s, command, args), columns,
                                  page_fields(types, k.page_type));
        }
        auto written = k.write_back();
        ASSERT_TRUE(written) << written.error();
        expect_row_restored(c, k.table, columns);
    }
}
