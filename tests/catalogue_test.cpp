// The catalogue commands on models, projects, tags and statistics.
#include "commands/dispatcher.hpp"
#include "commands/models.hpp"
#include "commands/projects.hpp"
#include "commands/schema.hpp"
#include "commands/stats.hpp"
#include "commands/tags.hpp"
#include "temp_vault.hpp"

#include <fstream>
#include <gtest/gtest.h>

using namespace dizor;
using dizor::testing::TempVault;
namespace fs = std::filesystem;

namespace {

// Runs the catalogue commands against a real vault and its SQLite database, held by a TempVault
// that is built anew with the fixture for each test. Tests fill the vault through add_model and
// the project and tag commands, or by raw SQL through conn() when they need a state the helpers
// don't give, such as a damaged row or a trigger. They then compare the results with exact name
// lists, texts and error strings, so a change of order or wording in a command shows up here.
class Catalogue : public ::testing::Test {
  protected:
    // Has to stay declared before s: members are initialised in declaration order, and s is bound
    // to the session that v owns.
    TempVault v;
    VaultSession& s = v.session();

    // Moves the connection out of the result of get_conn, so the caller owns it until the end of
    // its scope. The result is not checked first, so the vault's database has to be in place when
    // this is called.
    Connection conn() { return std::move(*get_conn(s)); }

    // A model row with a real file below the vault; created_at orders the lists.
    Model add_model(const std::string& name, const std::string& created_at,
                    const std::string& category = "THREE_D", const std::string& ext = "stl",
                    const std::string& maker = "other") {
        Model m;
        // The id follows from the name, so tests can write "m-Gear" without keeping the returned
        // Model. A name used twice in one test would give the same id and the same file path.
        m.id = "m-" + name;
        m.name = name;
        m.category = category;
        m.extension = ext;
        m.original_filename = name + "." + ext;
        const fs::path dir = v.vault() / "models" / m.id / "files";
        fs::create_directories(dir);
        m.file_path = (dir / (m.id + "." + ext)).string();
        // The temporary stream closes at the end of this statement, so the file is complete on
        // disk before the row that names it is inserted.
        std::ofstream(m.file_path) << "solid " << name;
        // A fixed text, not a measured size: "solid Gear" is 10 bytes long. Tests compare this
        // text as it stands.
        m.metadata = "{\"file_size\":7}";
        m.maker_category = maker;
        m.created_at = created_at;
        // Both times start equal, which lets the update test see that updated_at moves on while
        // created_at stays.
        m.updated_at = created_at;
        auto c = conn();
        // EXPECT and not ASSERT, because a fatal gtest assertion returns without a value and can't
        // be used in a function that returns a Model.
        EXPECT_TRUE(insert_model(c, m));
        return m;
    }

    // Keeps the order of the list, so comparing the result checks the sorting as well as the
    // choice of models.
    std::vector<std::string> names(const std::vector<Model>& models) {
        std::vector<std::string> out;
        for (const auto& m : models)
            out.push_back(m.name);
        return out;
    }
};

using Names = std::vector<std::string>;

} // namespace

// The four models differ in category, extension, maker and links, so a filter that was ignored
// would let extra names through. Lists come newest first: the project filter gives xabcx (second
// 02) before Gear (second 01).
TEST_F(Catalogue, GetModelsFilters) {
    add_model("Gear", "2026-01-01T00:00:01+00:00", "THREE_D", "stl", "mechanical");
    add_model("xabcx", "2026-01-01T00:00:02+00:00", "LASER_VECTOR", "svg");
    add_model("Ünïcode", "2026-01-01T00:00:03+00:00", "LASER_RASTER", "png", "art");
    add_model("100%", "2026-01-01T00:00:04+00:00", "OTHER", "zip");
    auto p = create_project(s, "P");
    auto t = create_tag(s, "red");
    ASSERT_TRUE(add_model_to_project(s, p->id, "m-Gear"));
    ASSERT_TRUE(add_model_to_project(s, p->id, "m-xabcx"));
    ASSERT_TRUE(add_tag_to_model(s, "m-xabcx", t->id));

    // Gives an optional that is set even for "". For category an empty text is a value that
    // matches no row here, while an empty search becomes the pattern "%%" and matches every model.
    auto opt = [](const char* text) { return std::optional<std::string>(text); };
    struct Case {
        const char* what;
        // The last case fills this by position, so it depends on the field order category,
        // extension, project_id, tag_id, search, maker_category. Reordering the fields of
        // ModelFilter would change its meaning without a compile error, as they are all optional
        // strings.
        ModelFilter filter;
        Names expected;
    } cases[] = {
        {"none", {}, {"100%", "Ünïcode", "xabcx", "Gear"}},
        {"category", {.category = opt("THREE_D")}, {"Gear"}},
        {"empty category is a value", {.category = opt("")}, {}},
        {"extension", {.extension = opt("svg")}, {"xabcx"}},
        {"extension case matters", {.extension = opt("SVG")}, {}},
        {"project", {.project_id = p->id}, {"xabcx", "Gear"}},
        {"unknown project", {.project_id = opt("nope")}, {}},
        {"tag", {.tag_id = t->id}, {"xabcx"}},
        {"project and tag", {.project_id = p->id, .tag_id = t->id}, {"xabcx"}},
        {"maker", {.maker_category = opt("art")}, {"Ünïcode"}},
        {"maker case matters", {.maker_category = opt("Art")}, {}},
        {"search ignores ASCII case", {.search = opt("ABC")}, {"xabcx"}},
        {"search non-ASCII needs same case", {.search = opt("ÜNÏ")}, {}},
        {"search non-ASCII same case", {.search = opt("Ünï")}, {"Ünïcode"}},
        {"search original file name", {.search = opt(".stl")}, {"Gear"}},
        {"empty search matches all", {.search = opt("")}, {"100%", "Ünïcode", "xabcx", "Gear"}},
        {"all filters together",
         {opt("LASER_VECTOR"), opt("svg"), p->id, t->id, opt("abc"), opt("other")},
         {"xabcx"}},
    };
    // The search cases rest on SQLite's LIKE, which by default folds case for ASCII letters alone:
    // "ABC" finds xabcx, but "ÜNÏ" does not find Ünïcode. ".stl" finds Gear through its original
    // file name, Gear.stl.
    for (const auto& c : cases) {
        auto r = get_models(s, c.filter);
        ASSERT_TRUE(r) << c.what << ": " << r.error();
        EXPECT_EQ(names(*r), c.expected) << c.what;
    }

    // project_id is filled in without a project filter too: the two linked models carry one and
    // the other two have none.
    auto all = get_models(s, {});
    for (const auto& m : *all)
        EXPECT_EQ(m.project_id.has_value(), m.name == "Gear" || m.name == "xabcx") << m.name;
}

// The models come in pairs, where the second is a decoy that would match if the search text were
// read as a pattern. Unescaped, "t_1" would also find partX1, and "0%" would also find "1000
// infill".
TEST_F(Catalogue, SearchFindsItsTextLiterally) {
    add_model("part_1", "2026-01-01T00:00:01+00:00");
    add_model("partX1", "2026-01-01T00:00:02+00:00");
    add_model("100% infill", "2026-01-01T00:00:03+00:00");
    add_model("1000 infill", "2026-01-01T00:00:04+00:00");
    // This pair covers the escape character itself. If the backslash in the search were not
    // doubled, the pattern would mean "a" followed by a literal "b" and would find "ab" in place
    // of this model.
    add_model("a\\b", "2026-01-01T00:00:05+00:00");
    add_model("ab", "2026-01-01T00:00:06+00:00");
    const struct {
        const char* search;
        Names expected;
    } cases[] = {
        {"t_1", {"part_1"}},
        {"_", {"part_1"}},
        {"0%", {"100% infill"}},
        {"%", {"100% infill"}},
        {"a\\b", {"a\\b"}},
        {"\\", {"a\\b"}},
        {"PART", {"partX1", "part_1"}},
    };
    for (const auto& c : cases) {
        // Each search also has to work with its special characters at either end, since the
        // pattern adds its own unescaped % on both sides.
        auto r = get_models(s, {.search = std::string(c.search)});
        ASSERT_TRUE(r) << c.search << ": " << r.error();
        EXPECT_EQ(names(*r), c.expected) << c.search;
    }
}

// Checks the SQL text and the bound values together: a value in the wrong place would still give a
// valid statement, but one that filters on the wrong column.
TEST_F(Catalogue, GetModelsStatementNumbersItsParameters) {
    // Filled by position: category "c", extension "e", project "p", tag "t", search "s", maker
    // "k". One distinct letter per field makes a swap visible in the values below.
    ModelFilter f{std::string("c"), std::string("e"), std::string("p"),
                  std::string("t"), std::string("s"), std::string("k")};
    const ModelQuery q = build_models_query(f);
    // Looks for a part of the statement, so the list of selected columns may change without
    // touching this test, while joins, conditions and sort order may not.
    EXPECT_NE(q.sql.find("FROM models m JOIN project_models pm ON pm.model_id = m.id JOIN "
                         "model_tags mt ON mt.model_id = m.id WHERE pm.project_id = ?1 AND "
                         "mt.tag_id = ?2 AND m.category = ?3 AND m.extension = ?4 AND "
                         "m.maker_category = ?5 AND (m.name LIKE ?6 ESCAPE '\\' OR "
                         "m.original_filename LIKE ?6 ESCAPE '\\') ORDER BY m.created_at DESC, "
                         "m.rowid DESC"),
              std::string::npos)
        << q.sql;
    // The values follow the parameter numbers and not the field order: "p" is ?1, "t" is ?2, and
    // the search comes last as ?6. Six values are enough for seven uses because ?6 stands in both
    // LIKE conditions.
    EXPECT_EQ(q.values, (Names{"p", "t", "c", "e", "k", "%s%"}));

    ModelFilter two;
    two.category = "c";
    two.search = "s";
    // With two filters set the numbers close up: category takes ?1 and search ?2, with no gaps for
    // the filters left out.
    const ModelQuery q2 = build_models_query(two);
    EXPECT_NE(q2.sql.find(" WHERE m.category = ?1 AND (m.name LIKE ?2 ESCAPE '\\' OR "
                          "m.original_filename LIKE ?2 ESCAPE '\\') ORDER BY"),
              std::string::npos);
    // No filter adds neither a join nor a condition.
    const std::string none = build_models_query({}).sql;
    EXPECT_TRUE(none.ends_with(" FROM models m ORDER BY m.created_at DESC, m.rowid DESC")) << none;
}

// Filtering on one project joins just the link to that project, so the model's second link does
// not add a second row.
TEST_F(Catalogue, ModelInTwoProjectsIsListedOnce) {
    add_model("Both", "2026-01-01T00:00:01+00:00");
    auto a = create_project(s, "A");
    auto b = create_project(s, "B");
    ASSERT_TRUE(add_model_to_project(s, a->id, "m-Both"));
    ASSERT_TRUE(add_model_to_project(s, b->id, "m-Both"));
    auto r = get_models(s, {.project_id = a->id});
    ASSERT_EQ(r->size(), 1u);
    // Either project is accepted, as the project_id in a row need not be the one filtered on.
    // ModelListAnswerIsExactText shows it: the listing for p-b gives m-2 with p-a.
    EXPECT_TRUE((*r)[0].project_id == a->id || (*r)[0].project_id == b->id);
}

TEST_F(Catalogue, OverlongSearchPatternGivesEmptyList) {
    // A row is needed for the long pattern to be tried at all, because LIKE is evaluated per row;
    // an empty table would pass without reaching the limit.
    add_model("Gear", "2026-01-01T00:00:01+00:00");
    // With a % on each side the pattern is 50,002 bytes, just over SQLite's default limit of
    // 50,000 for LIKE patterns. SQLite reports that as an error, which the listing has to turn
    // into an empty result.
    auto r = get_models(s, {.search = std::string(50'000, 'a')});
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->empty());
}

// Lists and single reads treat an unreadable row differently: a list drops it and returns the
// rest, while get_model reports which column could not be read.
TEST_F(Catalogue, BadRowAmongGoodOnesIsLeftOutOfListsButFailsASingleRead) {
    for (int i = 1; i <= 5; ++i)
        add_model("m" + std::to_string(i), "2026-01-01T00:00:0" + std::to_string(i) + "+00:00");
    auto c = conn();
    // A blob stays a blob in a text column, so reading the name as text fails on the value's type.
    ASSERT_TRUE(c.execute("UPDATE models SET name = X'00ff' WHERE id = 'm-m3'"));
    // The cast makes the value text by type, but its bytes are not valid UTF-8: C3 must be
    // followed by a continuation byte, and 28 is not one. This fails in the conversion, not in the
    // type check.
    ASSERT_TRUE(c.execute("UPDATE models SET description = CAST(X'c328' AS TEXT) "
                          "WHERE id = 'm-m4'"));
    // m3 and m4 are gone, and the three readable models keep their newest-first order.
    EXPECT_EQ(names(*get_models(s, {})), (Names{"m5", "m2", "m1"}));
    EXPECT_EQ(get_recent_models(s, -1)->size(), 3u);

    auto blob = get_model(s, "m-m3");
    ASSERT_FALSE(blob);
    EXPECT_EQ(blob.error(), "Invalid column type Blob at index: 1, name: name");
    auto bad_text = get_model(s, "m-m4");
    ASSERT_FALSE(bad_text);
    // rfind with position 0 can match at the start alone, so this is a prefix test. The rest of
    // the message, the decoder's own wording, is left open.
    EXPECT_EQ(bad_text.error().rfind("Conversion error from type Text at index: 2, ", 0), 0u)
        << bad_text.error();
}

TEST_F(Catalogue, StoredValuesReadBackAsTheyAre) {
    add_model("A", "2026-01-01T00:00:01+00:00");
    auto c = conn();
    // Sets nullable columns to empty text, which has to stay distinct from null on the way back.
    ASSERT_TRUE(c.execute("UPDATE models SET description = '', thumbnail_path = '', "
                          "maker_category = '' WHERE id = 'm-A'"));
    auto m = get_model(s, "m-A");
    ASSERT_TRUE(m);
    // Comparing an optional with "" is true just when it holds an empty string, so a null read
    // here would fail.
    EXPECT_EQ(m->description, "");
    EXPECT_EQ(m->thumbnail_path, "");
    EXPECT_EQ(m->maker_category, "");
    std::string json;
    serialize_model(*m, json);
    // metadata goes out as a JSON string with its quotes escaped, not as a nested object, so a
    // reader has to parse it a second time.
    EXPECT_NE(json.find(R"("metadata":"{\"file_size\":7}")"), std::string::npos) << json;
    // The closing brace in the searched text also pins project_id as the last key of the object.
    EXPECT_NE(json.find(R"("project_id":null})"), std::string::npos);
}

TEST_F(Catalogue, GetModelAndRecentModels) {
    for (int i = 1; i <= 5; ++i)
        add_model("m" + std::to_string(i), "2026-01-01T00:00:0" + std::to_string(i) + "+00:00");
    auto p = create_project(s, "P");
    ASSERT_TRUE(add_model_to_project(s, p->id, "m-m1"));
    // A single read leaves project_id empty even though m1 was just linked to a project. The lists
    // of get_models do fill it.
    EXPECT_EQ(get_model(s, "m-m1")->project_id, std::nullopt);
    EXPECT_EQ(get_model(s, "missing").error(), "Query returned no rows");

    // A limit of 0 gives no models, a negative one means no limit, and one above the row count
    // gives all five.
    struct Case {
        std::int64_t limit;
        Names expected;
    } cases[] = {
        {0, {}},
        {2, {"m5", "m4"}},
        {-1, {"m5", "m4", "m3", "m2", "m1"}},
        {99, {"m5", "m4", "m3", "m2", "m1"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(names(*get_recent_models(s, c.limit)), c.expected);
}

TEST_F(Catalogue, UpdateModelWritesAllEditedFields) {
    add_model("Old", "2026-01-01T00:00:01+00:00", "THREE_D", "stl", "art");
    auto c = conn();
    // Gives the description a value first, so that the update below can be seen to clear it.
    ASSERT_TRUE(c.execute("UPDATE models SET description = 'd' WHERE id = 'm-Old'"));

    // An argument left out is not "keep the old value": the description "d" becomes null, and the
    // maker goes from "art" to "other". A caller has to pass every field it wants to keep.
    auto m = update_model(s, "m-Old", "New", std::nullopt, std::nullopt);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->name, "New");
    EXPECT_EQ(m->description, std::nullopt);
    EXPECT_EQ(m->maker_category, "other");
    EXPECT_EQ(m->created_at, "2026-01-01T00:00:01+00:00");
    // The times are compared as text, which works because the format runs from year down to
    // second. The clock has to be past the fixed created_at for this to hold.
    EXPECT_GT(m->updated_at, m->created_at);
    EXPECT_EQ(m->project_id, std::nullopt);

    // Empty texts count as values and are stored as given; here the maker does not fall back to
    // "other".
    m = update_model(s, "m-Old", "", std::string(""), std::string(""));
    EXPECT_EQ(m->name, "");
    EXPECT_EQ(m->description, "");
    EXPECT_EQ(m->maker_category, "");

    EXPECT_EQ(update_model(s, "missing", "x", std::nullopt, std::nullopt).error(),
              "Query returned no rows");
}

TEST_F(Catalogue, DeleteModelRemovesRowLinksAndFilesButNotFolders) {
    Model m = add_model("Gone", "2026-01-01T00:00:01+00:00");
    const fs::path thumb = v.vault() / "models" / m.id / "thumb.png";
    std::ofstream(thumb) << "png";
    auto c = conn();
    // add_model sets no thumbnail, so the path is written by hand to give delete_model a second
    // file to remove.
    ASSERT_TRUE(
        c.execute("UPDATE models SET thumbnail_path = ?1 WHERE id = ?2", {thumb.string(), m.id}));
    auto p = create_project(s, "P");
    auto t = create_tag(s, "t");
    ASSERT_TRUE(add_model_to_project(s, p->id, m.id));
    ASSERT_TRUE(add_tag_to_model(s, m.id, t->id));

    EXPECT_EQ(delete_model(s, "missing").error(), "Query returned no rows");
    ASSERT_TRUE(delete_model(s, m.id));
    EXPECT_FALSE(fs::exists(m.file_path));
    EXPECT_FALSE(fs::exists(thumb));
    // The files folder stays behind although its one file is gone.
    EXPECT_TRUE(fs::is_directory(fs::path(m.file_path).parent_path()));
    // The project and the tag outlive the model; what goes is the links, so the count drops to 0
    // while the tag is still listed.
    EXPECT_EQ(get_project(s, p->id)->model_count, 0);
    EXPECT_EQ(get_tags(s)->size(), 1u);
    EXPECT_TRUE(get_model_tags(s, m.id)->empty());

    // A model whose file is already gone still deletes.
    Model again = add_model("Again", "2026-01-01T00:00:02+00:00");
    fs::remove(again.file_path);
    EXPECT_TRUE(delete_model(s, again.id));
    EXPECT_EQ(get_model(s, again.id).error(), "Query returned no rows");
}

TEST_F(Catalogue, ProjectsLifecycle) {
    EXPECT_TRUE(get_projects(s)->empty());
    // An empty name is accepted, and so is a second project with the same name further down:
    // projects are told apart by id alone.
    auto p = create_project(s, "");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name, "");
    EXPECT_EQ(p->model_count, 0);
    EXPECT_EQ(p->notes, std::nullopt);
    EXPECT_EQ(p->folder_path, (v.vault() / "projects" / p->id).string());
    for (const char* sub : {"files", "images", "documentation"})
        EXPECT_TRUE(fs::is_directory(fs::path(*p->folder_path) / sub)) << sub;

    auto read = get_project(s, p->id);
    ASSERT_TRUE(read);
    // The Project returned by create_project has to equal the stored row, so callers can use it
    // without reading again.
    EXPECT_EQ(read->created_at, p->created_at);
    EXPECT_EQ(read->folder_path, p->folder_path);

    auto twin = create_project(s, "");
    EXPECT_NE(twin->id, p->id);
    EXPECT_EQ(get_projects(s)->front().id, twin->id); // newest first

    auto renamed = update_project(s, p->id, "Renamed");
    EXPECT_EQ(renamed->name, "Renamed");
    EXPECT_EQ(renamed->created_at, p->created_at);

    // A project without notes reads as "" through get_project_notes but as null through
    // get_project.
    EXPECT_EQ(get_project_notes(s, p->id).value(), "");
    ASSERT_TRUE(set_project_notes(s, p->id, "line 1\nline 2"));
    EXPECT_EQ(get_project_notes(s, p->id).value(), "line 1\nline 2");
    EXPECT_EQ(get_project(s, p->id)->notes, "line 1\nline 2");
    // Saving empty notes clears them: the project goes back to null, the state it was created in.
    ASSERT_TRUE(set_project_notes(s, p->id, ""));
    EXPECT_EQ(get_project(s, p->id)->notes, std::nullopt);
}

// For an unknown project, reads and renames fail, while deleting, unlinking and setting notes
// succeed without effect. Adding a model fails through the foreign key.
TEST_F(Catalogue, UnknownProjectIdTable) {
    const std::string no = "no-such-project";
    add_model("M", "2026-01-01T00:00:01+00:00");
    EXPECT_EQ(get_project(s, no).error(), "Query returned no rows");
    EXPECT_EQ(get_project_notes(s, no).error(), "Query returned no rows");
    EXPECT_EQ(update_project(s, no, "x").error(), "Query returned no rows");
    EXPECT_TRUE(delete_project(s, no));
    EXPECT_TRUE(set_project_notes(s, no, "x"));
    EXPECT_TRUE(remove_model_from_project(s, no, "m-M"));
    EXPECT_TRUE(get_project_models(s, no)->empty());
    EXPECT_EQ(add_model_to_project(s, no, "m-M").error(), "FOREIGN KEY constraint failed");
    auto c = conn();
    EXPECT_EQ(ensure_project_folder(c, no, v.vault()).error(), "Query returned no rows");
    // The calls that succeeded above must not have created a project along the way.
    EXPECT_TRUE(get_projects(s)->empty());
}

TEST_F(Catalogue, ProjectMembers) {
    add_model("A", "2026-01-01T00:00:01+00:00");
    add_model("B", "2026-01-01T00:00:02+00:00");
    auto p = create_project(s, "P");
    EXPECT_EQ(add_model_to_project(s, p->id, "missing").error(), "FOREIGN KEY constraint failed");
    ASSERT_TRUE(add_model_to_project(s, p->id, "m-A"));
    // Adding a model twice succeeds and keeps one link, so the count below is 2 for A and B, not
    // 3.
    ASSERT_TRUE(add_model_to_project(s, p->id, "m-A"));
    ASSERT_TRUE(add_model_to_project(s, p->id, "m-B"));
    EXPECT_EQ(get_project(s, p->id)->model_count, 2);
    auto members = get_project_models(s, p->id);
    EXPECT_EQ(names(*members), (Names{"B", "A"}));
    // This listing leaves project_id empty for its members, unlike get_models with a project
    // filter.
    for (const auto& m : *members)
        EXPECT_EQ(m.project_id, std::nullopt);
    // Unlinking touches the link and not the model, which can still be read afterwards.
    ASSERT_TRUE(remove_model_from_project(s, p->id, "m-A"));
    EXPECT_EQ(get_project(s, p->id)->model_count, 1);
    EXPECT_TRUE(get_model(s, "m-A"));
}

TEST_F(Catalogue, EnsureProjectFolderRecordsAndRemakes) {
    auto c = conn();
    // The row is inserted without a folder_path, a state create_project does not leave, so the
    // folder has to be both made and recorded.
    ASSERT_TRUE(
        c.execute("INSERT INTO projects (id, name, created_at) VALUES ('old', 'Old', 't')"));
    auto folder = ensure_project_folder(c, "old", v.vault());
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, (v.vault() / "projects" / "old").string());
    EXPECT_EQ(get_project(s, "old")->folder_path, *folder);
    EXPECT_TRUE(fs::is_directory(fs::path(*folder) / "documentation"));

    // With the path recorded but the folder gone, the second call has to rebuild the same path,
    // subfolders included.
    fs::remove_all(*folder);
    EXPECT_EQ(ensure_project_folder(c, "old", v.vault()).value(), *folder);
    EXPECT_TRUE(fs::is_directory(fs::path(*folder) / "files"));

    // The "projects" folder itself may be missing.
    fs::remove_all(v.vault() / "projects");
    auto p = create_project(s, "New");
    ASSERT_TRUE(p);
    EXPECT_TRUE(fs::is_directory(*p->folder_path));
}

TEST_F(Catalogue, DeleteProjectSparesModelsOfOtherProjectsAndTheirFiles) {
    auto p = create_project(s, "P");
    auto other = create_project(s, "Other");
    const fs::path files = fs::path(*p->folder_path) / "files";
    auto c = conn();
    // Models whose files lie in the project's folder, as imports put them there.
    auto in_project = [&](const std::string& name, const std::string& at) {
        Model m = add_model(name, at);
        const std::string moved = (files / (m.id + ".stl")).string();
        fs::rename(m.file_path, moved);
        EXPECT_TRUE(c.execute("UPDATE models SET file_path = ?1 WHERE id = ?2", {moved, m.id}));
        m.file_path = moved;
        return m;
    };
    Model alone = in_project("Alone", "2026-01-01T00:00:01+00:00");
    Model shared = in_project("Shared", "2026-01-01T00:00:02+00:00");
    // Its file lies in the project's folder but it is linked to no project, so deleting the
    // project must leave both the row and the file.
    Model unlinked = in_project("Unlinked", "2026-01-01T00:00:03+00:00");
    const fs::path stray = files / "sub" / "extracted.txt";
    fs::create_directories(stray.parent_path());
    std::ofstream(stray) << "from an archive";
    auto t = create_tag(s, "t");
    ASSERT_TRUE(add_tag_to_model(s, alone.id, t->id));
    ASSERT_TRUE(add_model_to_project(s, p->id, alone.id));
    ASSERT_TRUE(add_model_to_project(s, p->id, shared.id));
    ASSERT_TRUE(add_model_to_project(s, other->id, shared.id));

    // Alone belongs to this project and no other, so its row and file go. Shared is also in the
    // other project, so it stays, with its file still inside the deleted project's folder.
    ASSERT_TRUE(delete_project(s, p->id));
    EXPECT_EQ(get_model(s, alone.id).error(), "Query returned no rows");
    EXPECT_FALSE(fs::exists(alone.file_path));
    EXPECT_TRUE(get_model(s, shared.id));
    EXPECT_TRUE(fs::exists(shared.file_path)) << "a model still in the catalogue keeps its file";
    EXPECT_TRUE(fs::exists(unlinked.file_path));
    EXPECT_TRUE(fs::exists(stray)) << "a file no model names may be a user's: it stays";
    EXPECT_FALSE(fs::exists(fs::path(*p->folder_path) / "documentation")) << "empty folders go";
    EXPECT_FALSE(fs::exists(fs::path(*p->folder_path) / "images"));
    EXPECT_EQ(get_project(s, other->id)->model_count, 1);
    EXPECT_EQ(get_project(s, p->id).error(), "Query returned no rows");

    // Nothing names a file in it any more: the whole folder goes.
    auto empty = create_project(s, "Empty");
    ASSERT_TRUE(delete_project(s, empty->id));
    EXPECT_FALSE(fs::exists(*empty->folder_path));
}

TEST_F(Catalogue, DeleteProjectKeepsFilesOfAModelWhoseRowCannotBeDeleted) {
    auto p = create_project(s, "P");
    Model m = add_model("Stuck", "2026-01-01T00:00:01+00:00");
    ASSERT_TRUE(add_model_to_project(s, p->id, m.id));
    auto c = conn();
    // The trigger makes SQLite refuse each delete on models, so the failure comes at the row, and
    // the file must not have been removed before that.
    ASSERT_TRUE(c.execute("CREATE TRIGGER keep BEFORE DELETE ON models BEGIN "
                          "SELECT RAISE(ABORT, 'kept'); END"));
    auto r = delete_project(s, p->id);
    ASSERT_FALSE(r);
    // The trigger's own message comes through unchanged as the command's error.
    EXPECT_EQ(r.error(), "kept");
    EXPECT_TRUE(get_model(s, m.id));
    EXPECT_TRUE(fs::exists(m.file_path));
    EXPECT_TRUE(get_project(s, p->id)) << "kept for a retry";
}

TEST_F(Catalogue, DeleteProjectWithEmptyFolderTextRemovesNoFolder) {
    auto c = conn();
    // No folder_path is given, so there is no folder to remove. An empty path joined to the vault
    // path would mean the vault itself, which must stay untouched.
    ASSERT_TRUE(
        c.execute("INSERT INTO projects (id, name, created_at) VALUES ('old', 'Old', 't')"));
    // Counts the entries directly below the vault; directory_iterator does not go into subfolders.
    const std::size_t before =
        std::distance(fs::directory_iterator(v.vault()), fs::directory_iterator());
    ASSERT_TRUE(delete_project(s, "old"));
    EXPECT_EQ(std::distance(fs::directory_iterator(v.vault()), fs::directory_iterator()),
              static_cast<std::ptrdiff_t>(before));
}

TEST_F(Catalogue, Tags) {
    add_model("M", "2026-01-01T00:00:01+00:00");
    auto a = create_tag(s, "b-tag");
    // Creating a tag with a known name returns the existing tag. Names are compared with case, so
    // "B-tag" becomes a tag of its own.
    auto again = create_tag(s, "b-tag");
    EXPECT_EQ(again->id, a->id);
    auto upper = create_tag(s, "B-tag");
    EXPECT_NE(upper->id, a->id);
    auto empty = create_tag(s, "");
    EXPECT_EQ(empty->name, "");
    auto z = create_tag(s, "Zed");
    Names order;
    for (const auto& t : *get_tags(s))
        order.push_back(t.name);
    // The order is by byte value: the empty name first, then B (66), Z (90) and b (98), so
    // capitals come before small letters.
    EXPECT_EQ(order, (Names{"", "B-tag", "Zed", "b-tag"}));

    EXPECT_TRUE(get_model_tags(s, "no-model")->empty());
    ASSERT_TRUE(add_tag_to_model(s, "m-M", a->id));
    // Adding the same tag again is accepted and leaves one link.
    ASSERT_TRUE(add_tag_to_model(s, "m-M", a->id));
    EXPECT_EQ(get_model_tags(s, "m-M")->size(), 1u);
    EXPECT_EQ(add_tag_to_model(s, "m-M", "no-tag").error(), "FOREIGN KEY constraint failed");
    EXPECT_EQ(add_tag_to_model(s, "no-model", a->id).error(), "FOREIGN KEY constraint failed");
    // Removing a tag the model doesn't have counts as success.
    EXPECT_TRUE(remove_tag_from_model(s, "m-M", z->id));
    ASSERT_TRUE(remove_tag_from_model(s, "m-M", a->id));
    EXPECT_TRUE(get_model_tags(s, "m-M")->empty());
}

TEST_F(Catalogue, SetModelTags) {
    add_model("M", "2026-01-01T00:00:01+00:00");
    auto a = create_tag(s, "a");
    auto b = create_tag(s, "b");
    auto c = create_tag(s, "c");
    auto d = create_tag(s, "d");
    // Reads the tags from the database at each call, so every check sees what was stored and not
    // what was passed in.
    auto tag_names = [&] {
        Names out;
        for (const auto& t : *get_model_tags(s, "m-M"))
            out.push_back(t.name);
        return out;
    };
    // The repeated id is accepted and stored once. The tags read back by name, a before c,
    // whatever the order given.
    ASSERT_TRUE(set_model_tags(s, "m-M", {c->id, a->id, a->id}));
    EXPECT_EQ(tag_names(), (Names{"a", "c"}));
    ASSERT_TRUE(set_model_tags(s, "m-M", {a->id, b->id}));
    // All or nothing: an unknown id in the list leaves exactly the tags the model had.
    auto r = set_model_tags(s, "m-M", {c->id, "no-tag", d->id});
    EXPECT_EQ(r.error(), "FOREIGN KEY constraint failed");
    EXPECT_EQ(tag_names(), (Names{"a", "b"}));
    // The connection is left outside any transaction: the next command writes normally.
    ASSERT_TRUE(set_model_tags(s, "m-M", {d->id}));
    EXPECT_EQ(tag_names(), (Names{"d"}));
    ASSERT_TRUE(set_model_tags(s, "m-M", {}));
    EXPECT_TRUE(tag_names().empty());
    // An empty list succeeds even for an unknown model, since there is no link to insert; with one
    // tag the foreign key fails.
    EXPECT_TRUE(set_model_tags(s, "no-model", {}));
    EXPECT_EQ(set_model_tags(s, "no-model", {a->id}).error(), "FOREIGN KEY constraint failed");
    EXPECT_EQ(get_tags(s)->size(), 4u);
}

TEST_F(Catalogue, Stats) {
    auto zero = get_stats(s);
    ASSERT_TRUE(zero);
    // Counts can't be negative, so a sum of 0 means that each of them is 0.
    EXPECT_EQ(zero->total_models + zero->total_projects + zero->other_count, 0);

    add_model("a", "2026-01-01T00:00:01+00:00", "THREE_D");
    add_model("b", "2026-01-01T00:00:02+00:00", "THREE_D");
    add_model("c", "2026-01-01T00:00:03+00:00", "OTHER");
    // The category is matched with case: this model raises total_models to 4 but falls under none
    // of the four categories, whose counts add up to 3.
    add_model("d", "2026-01-01T00:00:04+00:00", "three_d");
    ASSERT_TRUE(create_project(s, "P"));
    auto st = get_stats(s);
    std::string json;
    serialize_stats(*st, json);
    EXPECT_EQ(json, R"({"total_models":4,"total_projects":1,"three_d_count":2,)"
                    R"("laser_vector_count":0,"laser_raster_count":0,"other_count":1})");

    auto c = conn();
    // The link table goes first because its foreign key refers to projects.
    ASSERT_TRUE(c.execute("DROP TABLE project_models"));
    ASSERT_TRUE(c.execute("DROP TABLE projects"));
    // A count that cannot be made is the answer, not a zero beside the others.
    EXPECT_EQ(get_stats(s).error(), "no such table: projects");

    // With the database file gone the command has to name the missing path, not open a new, empty
    // database and report zeros.
    fs::remove_all(v.vault() / "db");
    EXPECT_EQ(get_stats(s).error(), "The vault's database is missing: " + v.db().string());
}

// The listing's exact text for rows holding every kind of value: nulls, empty texts, escapes,
// non-ASCII, a model in two projects, one in none; and the order of equal created_at values.
TEST_F(Catalogue, ModelListAnswerIsExactText) {
    auto c = conn();
    ASSERT_TRUE(c.execute("INSERT INTO projects (id, name, created_at, folder_path, notes) VALUES "
                          "('p-b', 'B', '2026-01-01T00:00:00+00:00', '', ''), "
                          "('p-a', 'A', '2026-01-01T00:00:00+00:00', '', '')"));
    ASSERT_TRUE(c.execute(
        "INSERT INTO models (id, name, description, category, extension, original_filename, "
        "file_path, thumbnail_path, metadata, maker_category, created_at, updated_at) VALUES "
        "('m-1', 'Plain', NULL, 'THREE_D', 'stl', 'plain.stl', '/v/plain.stl', NULL, NULL, "
        "'other', '2026-01-01T00:00:01+00:00', '2026-01-01T00:00:01+00:00'), "
        "('m-2', 'Quote \"q\" back\\slash', '', 'LASER_VECTOR', 'svg', 'a\tb\nc.svg', "
        "'/v/a b/c.svg', '', '{\"file_size\":7}', '', '2026-01-01T00:00:02.5+00:00', "
        "'2026-01-02T00:00:00+00:00'), "
        "('m-3', 'Ünï ✓ ' || char(1) || char(31) || char(127), 'line' || char(13) || char(10) "
        "|| 'two' || char(8) || char(12), 'LASER_RASTER', 'png', '/slash.png', '/v/x.png', "
        "'/v/x_thumb.png', '{\"file_size\":0}', 'art', '2026-01-01T00:00:02.5+00:00', "
        "'2026-01-01T00:00:03+00:00')"));
    // m-2 is linked to p-b before p-a, yet its answer names p-a: the order in which links were
    // made does not decide which project is shown.
    ASSERT_TRUE(c.execute("INSERT INTO project_models (id, project_id, model_id) VALUES "
                          "('l-1', 'p-b', 'm-2'), ('l-2', 'p-a', 'm-2'), ('l-3', 'p-b', 'm-3')"));
    // Written from the answer before the listing learnt to stream; it must not change.
    const std::string m3 =
        R"({"id":"m-3","name":"Ünï ✓ \u0001\u001f)"
        "\x7f"
        R"(","description":"line\r\ntwo\b\f","category":"LASER_RASTER","extension":"png",)"
        R"("original_filename":"/slash.png","file_path":"/v/x.png","thumbnail_path":)"
        R"("/v/x_thumb.png","metadata":"{\"file_size\":0}","maker_category":"art",)"
        R"("created_at":"2026-01-01T00:00:02.5+00:00","updated_at":"2026-01-01T00:00:03+00:00",)"
        R"("project_id":"p-b"})";
    // Empty description, thumbnail and maker stay "" here, in contrast to the nulls of m-1.
    const std::string m2 =
        R"({"id":"m-2","name":"Quote \"q\" back\\slash","description":"","category":)"
        R"("LASER_VECTOR","extension":"svg","original_filename":"a\tb\nc.svg","file_path":)"
        R"("/v/a b/c.svg","thumbnail_path":"","metadata":"{\"file_size\":7}","maker_category":"",)"
        R"("created_at":"2026-01-01T00:00:02.5+00:00","updated_at":"2026-01-02T00:00:00+00:00",)"
        R"("project_id":"p-a"})";
    const std::string m1 =
        R"({"id":"m-1","name":"Plain","description":null,"category":"THREE_D","extension":"stl",)"
        R"("original_filename":"plain.stl","file_path":"/v/plain.stl","thumbnail_path":null,)"
        R"("metadata":null,"maker_category":"other","created_at":"2026-01-01T00:00:01+00:00",)"
        R"("updated_at":"2026-01-01T00:00:01+00:00","project_id":null})";
    // The whole listing and a project's listing name the same first project for m-2.
    struct Case {
        // CallArgs gets a pointer to this value, so it has to live until the call has returned;
        // the array outlives the whole loop.
        nlohmann::json args;
        std::string expected;
    } cases[] = {
        {nlohmann::json::object(), "[" + m3 + "," + m2 + "," + m1 + "]"},
        {{{"projectId", "p-b"}}, "[" + m3 + "," + m2 + "]"},
        {{{"category", "none"}}, "[]"},
    };
    for (const auto& c : cases) {
        // Goes through the dispatcher by command name, so the JSON argument keys, such as
        // projectId, are checked along with the text. A category no model has gives "[]".
        auto r = invoke_handler(s, "get_models", CallArgs{&c.args, false});
        ASSERT_TRUE(r && r->ok);
        EXPECT_EQ(r->text, c.expected) << c.args.dump();
    }
}

// The five models with equal times are inserted in neither alphabetical nor reverse order, so
// sorting by name or id could not give the expected list by chance. "older" and "newer" show that
// created_at still decides before insertion order.
TEST_F(Catalogue, EqualCreatedAtListsLaterInsertedFirstUnderEveryFilter) {
    const std::string same = "2026-01-01T00:00:05+00:00";
    add_model("older", "2026-01-01T00:00:01+00:00");
    for (const char* name : {"a", "c", "b", "e", "d"})
        add_model(name, same);
    add_model("newer", "2026-01-01T00:00:09+00:00");
    auto p = create_project(s, "P");
    auto t = create_tag(s, "T");
    for (const char* name : {"older", "a", "c", "b", "e", "d", "newer"}) {
        ASSERT_TRUE(add_model_to_project(s, p->id, std::string("m-") + name));
        ASSERT_TRUE(add_tag_to_model(s, std::string("m-") + name, t->id));
    }
    const Names expected{"newer", "d", "e", "b", "c", "a", "older"};
    auto opt = [](const char* text) { return std::optional<std::string>(text); };
    // Covers no join, each join alone and both together, because a join may change the order in
    // which SQLite visits rows; the ORDER BY has to settle ties the same way each time.
    const ModelFilter filters[] = {
        {},
        {.category = opt("THREE_D")},
        {.project_id = p->id},
        {.tag_id = t->id},
        {.search = opt("")},
        {.project_id = p->id, .tag_id = t->id, .search = opt("")},
    };
    for (const auto& f : filters) {
        auto r = get_models(s, f);
        ASSERT_TRUE(r);
        EXPECT_EQ(names(*r), expected) << build_models_query(f).sql;
    }
}
