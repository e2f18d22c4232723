#include "dispatcher.hpp"

#include "args.hpp"
#include "covers.hpp"
#include "fetch.hpp"
#include "import.hpp"
#include "json_text.hpp"
#include "models.hpp"
#include "projects.hpp"
#include "schema.hpp"
#include "stats.hpp"
#include "tags.hpp"
#include "vault_startup.hpp"
#include "viewer.hpp"
#include "zip_import.hpp"

#include <array>

namespace dizor {

namespace {

using K = ArgKind;

// Turning a body's result into the reply.
Reply failure(std::string text) {
    return Reply{false, std::move(text)};
}

void write_value(const Model& m, std::string& out) {
    serialize_model(m, out);
}
void write_value(const Project& p, std::string& out) {
    serialize_project(p, out);
}
void write_value(const Tag& t, std::string& out) {
    serialize_tag(t, out);
}
void write_value(const Stats& s, std::string& out) {
    serialize_stats(s, out);
}
void write_value(const std::string& s, std::string& out) {
    append_json_string(out, s);
}
void write_value(const std::optional<std::string>& s, std::string& out) {
    append_json_optional(out, s);
}
template <class T> void write_value(const std::vector<T>& items, std::string& out) {
    serialize_list(
        items, [](const T& item, std::string& o) { write_value(item, o); }, out);
}

template <class T> Reply reply(const Result<T>& r) {
    if (!r) return failure(r.error());
    Reply out{true, {}};
    write_value(*r, out.text);
    return out;
}
Reply reply(const Result<void>& r) {
    return r ? Reply{true, "null"} : failure(r.error());
}
template <class T> Reply reply(const T& value) {
    return reply(Result<T>(value));
}

using Body = Reply (*)(AppState&, const ArgValues&);

struct Command {
    const char* name;
    std::vector<ArgSpec> args;
    Body body;
};

const std::vector<Command>& command_table() {
    static const std::vector<Command> table = {
        {"get_vault_path",
         {},
         [](AppState& s, const ArgValues&) { return reply(get_vault_path(s)); }},
        {"initialize_vault",
         {},
         [](AppState& s, const ArgValues&) { return reply(initialize_vault(s)); }},
        {"import_model",
         {{"filePath", K::Text},
          {"name", K::OptionalText},
          {"description", K::OptionalText},
          {"makerCategory", K::OptionalText}},
         [](AppState& s, const ArgValues& a) {
             return reply(import_model(s, a.text(0), a.optional(1), a.optional(2), a.optional(3)));
         }},
        {"import_file_to_project",
         {{"projectId", K::Text},
          {"filePath", K::Text},
          {"name", K::OptionalText},
          {"description", K::OptionalText},
          {"makerCategory", K::OptionalText}},
         [](AppState& s, const ArgValues& a) {
             return reply(import_file_to_project(s, a.text(0), a.text(1), a.optional(2),
                                                 a.optional(3), a.optional(4)));
         }},
        {"extract_zip_to_project",
         {{"projectId", K::Text}, {"zipPath", K::Text}},
         [](AppState& s, const ArgValues& a) {
             return reply(extract_zip_to_project(s, a.text(0), a.text(1)));
         }},
        {"get_models",
         {{"category", K::OptionalText},
          {"extension", K::OptionalText},
          {"projectId", K::OptionalText},
          {"tagId", K::OptionalText},
          {"search", K::OptionalText},
          {"makerCategory", K::OptionalText}},
         [](AppState& s, const ArgValues& a) {
             ModelFilter f{a.optional(0), a.optional(1), a.optional(2),
                           a.optional(3), a.optional(4), a.optional(5)};
             // Streamed straight into the reply: the library lists every model.
             std::string out = "[";
             auto r = get_models(s, f, [&out](const Model& m) {
                 if (out.size() > 1) out.push_back(',');
                 serialize_model(m, out);
             });
             if (!r) return failure(r.error());
             out.push_back(']');
             return Reply{true, std::move(out)};
         }},
        {"get_model",
         {{"id", K::Text}},
         [](AppState& s, const ArgValues& a) { return reply(get_model(s, a.text(0))); }},
        {"update_model",
         {{"id", K::Text},
          {"name", K::Text},
          {"description", K::OptionalText},
          {"makerCategory", K::OptionalText}},
         [](AppState& s, const ArgValues& a) {
             return reply(update_model(s, a.text(0), a.text(1), a.optional(2), a.optional(3)));
         }},
        {"delete_model",
         {{"id", K::Text}},
         [](AppState& s, const ArgValues& a) { return reply(delete_model(s, a.text(0))); }},
        {"get_recent_models",
         {{"limit", K::Integer}},
         [](AppState& s, const ArgValues& a) { return reply(get_recent_models(s, a.integer(0))); }},
        {"create_project",
         {{"name", K::Text}},
         [](AppState& s, const ArgValues& a) { return reply(create_project(s, a.text(0))); }},
        {"get_projects", {}, [](AppState& s, const ArgValues&) { return reply(get_projects(s)); }},
        {"get_project",
         {{"id", K::Text}},
         [](AppState& s, const ArgValues& a) { return reply(get_project(s, a.text(0))); }},
        {"update_project",
         {{"id", K::Text}, {"name", K::Text}},
         [](AppState& s, const ArgValues& a) {
             return reply(update_project(s, a.text(0), a.text(1)));
         }},
        {"delete_project",
         {{"id", K::Text}},
         [](AppState& s, const ArgValues& a) { return reply(delete_project(s, a.text(0))); }},
        {"add_model_to_project",
         {{"projectId", K::Text}, {"modelId", K::Text}},
         [](AppState& s, const ArgValues& a) {
             return reply(add_model_to_project(s, a.text(0), a.text(1)));
         }},
        {"remove_model_from_project",
         {{"projectId", K::Text}, {"modelId", K::Text}},
         [](AppState& s, const ArgValues& a) {
             return reply(remove_model_from_project(s, a.text(0), a.text(1)));
         }},
        {"get_project_models",
         {{"projectId", K::Text}},
         [](AppState& s, const ArgValues& a) { return reply(get_project_models(s, a.text(0))); }},
        {"get_project_notes",
         {{"projectId", K::Text}},
         [](AppState& s, const ArgValues& a) { return reply(get_project_notes(s, a.text(0))); }},
        {"set_project_notes",
         {{"projectId", K::Text}, {"notes", K::Text}},
         [](AppState& s, const ArgValues& a) {
             return reply(set_project_notes(s, a.text(0), a.text(1)));
         }},
        {"open_project_folder",
         {{"projectId", K::Text}},
         [](AppState& s, const ArgValues& a) { return reply(open_project_folder(s, a.text(0))); }},
        {"create_tag",
         {{"name", K::Text}},
         [](AppState& s, const ArgValues& a) { return reply(create_tag(s, a.text(0))); }},
        {"get_tags", {}, [](AppState& s, const ArgValues&) { return reply(get_tags(s)); }},
        {"add_tag_to_model",
         {{"modelId", K::Text}, {"tagId", K::Text}},
         [](AppState& s, const ArgValues& a) {
             return reply(add_tag_to_model(s, a.text(0), a.text(1)));
         }},
        {"remove_tag_from_model",
         {{"modelId", K::Text}, {"tagId", K::Text}},
         [](AppState& s, const ArgValues& a) {
             return reply(remove_tag_from_model(s, a.text(0), a.text(1)));
         }},
        {"get_model_tags",
         {{"modelId", K::Text}},
         [](AppState& s, const ArgValues& a) { return reply(get_model_tags(s, a.text(0))); }},
        {"set_model_tags",
         {{"modelId", K::Text}, {"tagIds", K::TextList}},
         [](AppState& s, const ArgValues& a) {
             return reply(set_model_tags(s, a.text(0), a.list(1)));
         }},
        {"get_stats", {}, [](AppState& s, const ArgValues&) { return reply(get_stats(s)); }},
        {"open_in_explorer",
         {{"path", K::Text}},
         [](AppState&, const ArgValues& a) { return reply(open_in_explorer(a.text(0))); }},
        {"save_thumbnail",
         {{"modelId", K::Text}, {"base64Data", K::Text}},
         [](AppState& s, const ArgValues& a) {
             return reply(save_thumbnail(s, a.text(0), a.text(1)));
         }},
        {"import_cover_image",
         {{"modelId", K::Text}, {"imagePath", K::Text}},
         [](AppState& s, const ArgValues& a) {
             return reply(import_cover_image(s, a.text(0), a.text(1)));
         }},
        {"open_in_viewer",
         {{"filePath", K::Text}},
         [](AppState&, const ArgValues& a) { return reply(open_in_viewer(a.text(0))); }},
        {"fetch_text",
         {{"url", K::Text}},
         [](AppState&, const ArgValues& a) { return reply(fetch_text(a.text(0))); }},
        {"find_viewer", {}, [](AppState&, const ArgValues&) { return reply(find_viewer()); }},
    };
    return table;
}

} // namespace

std::optional<Reply> invoke_handler(AppState& state, std::string_view name, const CallArgs& args) {
    for (const auto& cmd : command_table()) {
        if (name != cmd.name) continue;
        auto values = take_args(cmd.name, cmd.args, args);
        if (!values) return failure(values.error());
        return cmd.body(state, *values);
    }
    return std::nullopt;
}

} // namespace dizor
