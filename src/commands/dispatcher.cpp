/*
 * Runs a command by its name and turns the outcome into JSON or an error text. A static table
 * pairs each name with its argument specs and a small body; invoke_handler finds the row, has
 * take_args match the arguments against the specs, and calls the body. The body passes the
 * function's result to reply, which writes it through a ReplyWriter to the caller's sink in
 * pieces. Success JSON goes to the sink and error text into the Reply, so the two never mix. The
 * same table feeds command_signatures, which keeps the advertised commands and the runnable ones
 * in step.
 */
#include "dispatcher.hpp"

#include "args.hpp"
#include "covers.hpp"
#include "fetch.hpp"
#include "import.hpp"
#include "json_text.hpp"
#include "models.hpp"
#include "projects.hpp"
#include "stats.hpp"
#include "tags.hpp"
#include "vault_session.hpp"
#include "vault_startup.hpp"
#include "viewer.hpp"
#include "zip_import.hpp"

#include <array>

namespace dizor {

namespace {

using K = ArgKind;

// A reply's JSON on its way to the sink: records are appended to one buffer of fixed size,
// which is handed on whenever a piece is full, so a long listing is never regrown or copied
// whole. What is left in the buffer is dropped on failure; the sink drops what it was handed.
class ReplyWriter {
  public:
    // The extra quarter leaves room for the record that crosses the limit: with just under 64 KiB
    // held, another 16 KiB still fits without a new allocation. A larger record makes the buffer
    // grow.
    explicit ReplyWriter(ReplySink& sink) : sink_(sink) { text_.reserve(kPiece + kPiece / 4); }
    std::string& text() { return text_; }
    // Between records: a full piece goes on.
    void record_done() {
        // Checked only after a whole record, so a piece may run past kPiece, and a record in a
        // list is not split by this check.
        if (text_.size() >= kPiece) flush();
    }
    void flush() {
        // The sink is never handed an empty piece.
        if (text_.empty()) return;
        // The buffer is cleared right after this call, so the sink must copy or use up the text
        // before it returns.
        sink_.write(text_);
        text_.clear();
    }

  private:
    static constexpr std::size_t kPiece = 64 * 1024;
    // Not owned: the sink must live as long as the writer.
    ReplySink& sink_;
    std::string text_;
};

// The write_value overloads let reply and the list template choose the serializer by type. A new
// result type needs an overload here before a command can return it.
void write_value(const Model& m, ReplyWriter& out) {
    serialize_model(m, out.text());
}
void write_value(const Project& p, ReplyWriter& out) {
    serialize_project(p, out.text());
}
void write_value(const Tag& t, ReplyWriter& out) {
    serialize_tag(t, out.text());
}
void write_value(const Stats& s, ReplyWriter& out) {
    serialize_stats(s, out.text());
}
// Goes through the JSON escaper, since paths and notes may hold quotes or backslashes.
void write_value(const std::string& s, ReplyWriter& out) {
    append_json_string(out.text(), s);
}
void write_value(const std::optional<std::string>& s, ReplyWriter& out) {
    append_json_optional(out.text(), s);
}
// The comma goes before each item but the first, so no trailing one has to be removed, and an
// empty vector gives "[]". Each item counts as a record, which lets a long list leave in pieces
// even though the vector itself is complete in memory.
template <class T> void write_value(const std::vector<T>& items, ReplyWriter& out) {
    out.text().push_back('[');
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out.text().push_back(',');
        write_value(items[i], out);
        out.record_done();
    }
    out.text().push_back(']');
}

// An error is returned before anything is written, so a command that fails outright leaves the
// buffer untouched.
template <class T> Result<void> reply(const Result<T>& r, ReplyWriter& out) {
    if (!r) return fail(r.error());
    write_value(*r, out);
    return {};
}
// A command without a value still has to answer with valid JSON, hence "null". Being no template,
// this overload wins over the two templates for Result<void>.
Result<void> reply(const Result<void>& r, ReplyWriter& out) {
    if (!r) return r;
    out.text() += "null";
    return {};
}
// For functions that return their value outright and cannot fail. The value is copied into a
// Result to share the path above; an argument that already is a Result picks the more specialized
// overload instead.
template <class T> Result<void> reply(const T& value, ReplyWriter& out) {
    return reply(Result<T>(value), out);
}

// Streamed record by record: the library lists every model.
Result<void> reply_models(VaultSession& s, const ModelFilter& f, ReplyWriter& out) {
    // Tells whether a record has been written. The opening bracket comes with the first record, so
    // two models give "[", the first, ",", the second, and "]" at the end.
    bool any = false;
    auto r = get_models(s, f, [&](const Model& m) {
        out.text().push_back(any ? ',' : '[');
        any = true;
        serialize_model(m, out.text());
        out.record_done();
    });
    // Pieces may already be with the sink by now and the array is left unclosed, so only the
    // returned error tells the caller that the text is no complete reply.
    if (!r) return r;
    // With no record the opening bracket was never written, so both are added here.
    out.text() += any ? "]" : "[]";
    return {};
}

using Body = Result<void> (*)(VaultSession&, const ArgValues&, ReplyWriter&);

// One row per command: what the page and the tools see of it, and its body, which reads its
// arguments by the keys declared beside it.
struct Command {
    // Matched exactly, upper and lower case included.
    const char* name;
    // The body must read each key with the accessor for its kind: text for Text, optional for
    // OptionalText, flag for OptionalFlag, integer for Integer and list for TextList. Keys are
    // plain strings, so the compiler does not notice a misspelt one.
    std::vector<ArgSpec> args;
    // Not used in running a command; it is passed on to readers of command_signatures.
    Caller caller;
    Body body;
};

// Built once, on the first call, and then shared; C++ makes that first construction safe between
// threads. The bodies are lambdas without captures because only those convert to the plain
// function pointer Body, so all they need must come in through their parameters.
const std::vector<Command>& command_table() {
    static const std::vector<Command> table = {
        {"get_vault_path",
         {},
         Caller::Page,
         [](VaultSession& s, const ArgValues&, ReplyWriter& w) {
             return reply(get_vault_path(s), w);
         }},
        {"initialize_vault",
         {},
         Caller::Page,
         [](VaultSession& s, const ArgValues&, ReplyWriter& w) {
             return reply(initialize_vault(s), w);
         }},
        {"import_model",
         {{"filePath", K::Text},
          {"name", K::OptionalText},
          {"description", K::OptionalText},
          {"makerCategory", K::OptionalText}},
         Caller::ToolsOnly,
         [](VaultSession& s, const ArgValues& a, ReplyWriter& w) {
             return reply(import_model(s, a.text("filePath"), a.optional("name"),
                                       a.optional("description"), a.optional("makerCategory")),
                          w);
         }},
        {"import_file_to_project",
         {{"projectId", K::Text},
          {"filePath", K::Text},
          {"name", K::OptionalText},
          {"description", K::OptionalText},
          {"makerCategory", K::OptionalText}},
         Caller::Page,
         [](VaultSession& s, const ArgValues& a, ReplyWriter& w) {
             return reply(import_file_to_project(s, a.text("projectId"), a.text("filePath"),
                                                 a.optional("name"), a.optional("description"),
                                                 a.optional("makerCategory")),
                          w);
         }},
        {"extract_zip_to_project",
         {{"projectId", K::Text}, {"zipPath", K::Text}, {"resume", K::OptionalFlag}},
         Caller::Page,
         [](VaultSession& s, const ArgValues& a, ReplyWriter& w) {
             // The only command here with an OptionalFlag argument, so its row may leave "resume"
             // out of the call.
             return reply(extract_zip_to_project(s, a.text("projectId"), a.text("zipPath"),
                                                 a.flag("resume")),
                          w);
         }},
        {"get_models",
         {{"category", K::OptionalText},
          {"extension", K::OptionalText},
          {"projectId", K::OptionalText},
          {"tagId", K::OptionalText},
          {"search", K::OptionalText},
          {"makerCategory", K::OptionalText}},
         Caller::Page,
         [](VaultSession& s, const ArgValues& a, ReplyWriter& w) {
             // Filled by position, so the order must follow the fields of ModelFilter. All six
             // values come from the same accessor, and swapping two would compile and quietly
             // filter by the wrong field.
             ModelFilter f{a.optional("category"),  a.optional("extension"),
                           a.optional("projectId"), a.optional("tagId"),
                           a.optional("search"),    a.optional("makerCategory")};
             // Skips reply because the models arrive through a callback, one at a time, instead of
             // as a finished list.
             return reply_models(s, f, w);
         }},
        {"get_model",
         {{"id", K::Text}},
         Caller::ToolsOnly,
         [](VaultSession& s, const ArgValues& a, ReplyWriter& w) {
             return reply(get_model(s, a.text("id")), w);
         }},
        {"update_model",
         {{"id", K::Text},
          {"name", K::Text},
          {"description", K::OptionalText},
          {"makerCategory", K::OptionalText}},
         Caller::Page,
         [](VaultSession& s, const ArgValues& a, ReplyWriter& w) {
             return reply(update_model(s, a.text("id"), a.text("name"), a.optional("description"),
                                       a.optional("makerCategory")),
                          w);
         }},
        {"delete_model",
         {{"id", K::Text}},
         Caller::Page,
         [](VaultSession& s, const ArgValues& a, ReplyWriter& w) {
             return reply(delete_model(s, a.text("id")), w);
         }},
        {"get_recent_models",
         {{"limit", K::Integer}},
         Caller::ToolsOnly,
         [](VaultSession& s, const ArgValues& a, ReplyWriter& w) {
             return reply(get_recent_models(s, a.integer("limit")), w);
         }},
        {"create_project",
         {{"name", K::Text}},
         Caller::Page,
         [](VaultSession& s, const ArgValues& a, ReplyWriter& w) {
             return reply(create_project(s, a.text("name")), w);
         }},
        {"get_projects",
         {},
         Caller::Page,
         [](VaultSession& s, const ArgValues&, ReplyWriter& w) {
             return reply(get_projects(s), w);
         }},
        {"get_project",
         {{"id", K::Text}},
         Caller::Page,
         [](VaultSession& s, const ArgValues& a, ReplyWriter& w) {
             return reply(get_project(s, a.text("id")), w);
         }},
        {"update_project",
         {{"id", K::Text}, {"name", K::Text}},
         Caller::Page,
         [](VaultSession& s, const ArgValues& a, ReplyWriter& w) {
             return reply(update_project(s, a.text("id"), a.text("name")), w);
         }},
        {"delete_project",
         {{"id", K::Text}},
         Caller::Page,
         [](VaultSession& s, const ArgValues& a, ReplyWriter& w) {
             return reply(delete_project(s, a.text("id")), w);
         }},
        {"add_model_to_project",
         {{"projectId", K::Text}, {"modelId", K::Text}},
         Caller::ToolsOnly,
         [](VaultSession& s, const ArgValues& a, ReplyWriter& w) {
             return reply(add_model_to_project(s, a.text("projectId"), a.text("modelId")), w);
         }},
        {"remove_model_from_project",
         {{"projectId", K::Text}, {"modelId", K::Text}},
         Caller::ToolsOnly,
         [](VaultSession& s, const ArgValues& a, ReplyWriter& w) {
             return reply(remove_model_from_project(s, a.text("projectId"), a.text("modelId")), w);
         }},
        {"get_project_models",
         {{"projectId", K::Text}},
         Caller::Page,
         [](VaultSession& s, const ArgValues& a, ReplyWriter& w) {
             // Unlike get_models, the result is complete before reply starts to write it.
             return reply(get_project_models(s, a.text("projectId")), w);
         }},
        {"get_project_notes",
         {{"projectId", K::Text}},
         Caller::Page,
         [](VaultSession& s, const ArgValues& a, ReplyWriter& w) {
             return reply(get_project_notes(s, a.text("projectId")), w);
         }},
        {"set_project_notes",
         {{"projectId", K::Text}, {"notes", K::Text}},
         Caller::Page,
         [](VaultSession& s, const ArgValues& a, ReplyWriter& w) {
             return reply(set_project_notes(s, a.text("projectId"), a.text("notes")), w);
         }},
        {"open_project_folder",
         {{"projectId", K::Text}},
         Caller::Page,
         [](VaultSession& s, const ArgValues& a, ReplyWriter& w) {
             return reply(open_project_folder(s, a.text("projectId")), w);
         }},
        {"create_tag",
         {{"name", K::Text}},
         Caller::Page,
         [](VaultSession& s, const ArgValues& a, ReplyWriter& w) {
             return reply(create_tag(s, a.text("name")), w);
         }},
        {"get_tags",
         {},
         Caller::Page,
         [](VaultSession& s, const ArgValues&, ReplyWriter& w) { return reply(get_tags(s), w); }},
        {"add_tag_to_model",
         {{"modelId", K::Text}, {"tagId", K::Text}},
         Caller::Page,
         [](VaultSession& s, const ArgValues& a, ReplyWriter& w) {
             return reply(add_tag_to_model(s, a.text("modelId"), a.text("tagId")), w);
         }},
        {"remove_tag_from_model",
         {{"modelId", K::Text}, {"tagId", K::Text}},
         Caller::ToolsOnly,
         [](VaultSession& s, const ArgValues& a, ReplyWriter& w) {
             return reply(remove_tag_from_model(s, a.text("modelId"), a.text("tagId")), w);
         }},
        {"get_model_tags",
         {{"modelId", K::Text}},
         Caller::Page,
         [](VaultSession& s, const ArgValues& a, ReplyWriter& w) {
             return reply(get_model_tags(s, a.text("modelId")), w);
         }},
        {"set_model_tags",
         {{"modelId", K::Text}, {"tagIds", K::TextList}},
         Caller::Page,
         [](VaultSession& s, const ArgValues& a, ReplyWriter& w) {
             // The whole list travels in one argument, which is why it is read with list and not
             // text.
             return reply(set_model_tags(s, a.text("modelId"), a.list("tagIds")), w);
         }},
        {"get_stats",
         {},
         Caller::ToolsOnly,
         [](VaultSession& s, const ArgValues&, ReplyWriter& w) { return reply(get_stats(s), w); }},
        {"open_in_explorer",
         {{"path", K::Text}},
         Caller::Page,
         [](VaultSession&, const ArgValues& a, ReplyWriter& w) {
             // Needs nothing from the vault. The session parameter stays, unnamed, because every
             // body must have the same signature.
             return reply(open_in_explorer(a.text("path")), w);
         }},
        {"save_thumbnail",
         {{"modelId", K::Text}, {"base64Data", K::Text}},
         Caller::Page,
         [](VaultSession& s, const ArgValues& a, ReplyWriter& w) {
             // The picture arrives as Base64 text, with or without a data prefix, and the reply is
             // the stored path as a JSON string.
             return reply(save_thumbnail(s, a.text("modelId"), a.text("base64Data")), w);
         }},
        {"import_cover_image",
         {{"modelId", K::Text}, {"imagePath", K::Text}},
         Caller::Page,
         [](VaultSession& s, const ArgValues& a, ReplyWriter& w) {
             return reply(import_cover_image(s, a.text("modelId"), a.text("imagePath")), w);
         }},
        {"open_in_viewer",
         {{"filePath", K::Text}},
         Caller::Page,
         [](VaultSession&, const ArgValues& a, ReplyWriter& w) {
             return reply(open_in_viewer(a.text("filePath")), w);
         }},
        {"fetch_text",
         {{"url", K::Text}},
         Caller::Page,
         [](VaultSession&, const ArgValues& a, ReplyWriter& w) {
             return reply(fetch_text(a.text("url")), w);
         }},
        {"find_viewer",
         {},
         Caller::Page,
         [](VaultSession&, const ArgValues&, ReplyWriter& w) { return reply(find_viewer(), w); }},
    };
    return table;
}

} // namespace

// Copies name, specs and caller of each row in table order and leaves the body out. A new row in
// the table therefore shows up here without further work.
std::vector<CommandSignature> command_signatures() {
    std::vector<CommandSignature> out;
    for (const auto& cmd : command_table())
        out.push_back({cmd.name, cmd.args, cmd.caller});
    return out;
}

// Three outcomes: nullopt for a name not in the table, a Reply with ok false and the error text,
// or a Reply with ok true and an empty text, the JSON having gone to the sink.
std::optional<Reply> invoke_handler(VaultSession& session, std::string_view name,
                                    const CallArgs& args, ReplySink& value) {
    for (const auto& cmd : command_table()) {
        // A linear search in which the first match decides, so a second row with the same name
        // would never run.
        if (name != cmd.name) continue;
        // Done before the body is called, so refused arguments cannot lead to a half-run command.
        auto values = take_args(cmd.name, cmd.args, args);
        if (!values) return Reply{false, values.error()};
        ReplyWriter out(value);
        // Returning here skips the flush, so what the buffer still holds never reaches the sink;
        // earlier full pieces may have.
        if (auto r = cmd.body(session, *values, out); !r) return Reply{false, r.error()};
        // Sends the remainder. For a reply that never filled a piece this is the only write, and
        // without it the sink would get nothing.
        out.flush();
        return Reply{true, {}};
    }
    return std::nullopt;
}

// For callers that want the whole reply as one string: it runs the streaming form with a sink that
// gathers the pieces.
std::optional<Reply> invoke_handler(VaultSession& session, std::string_view name,
                                    const CallArgs& args) {
    struct Collect final : ReplySink {
        std::string text;
        // Appending copies the piece, which is needed because the writer reuses its buffer.
        void write(std::string_view piece) override { text += piece; }
    } value;
    auto r = invoke_handler(session, name, args, value);
    // On failure the text already holds the error message, so it must not be overwritten with
    // partly gathered JSON. An unknown name stays nullopt.
    if (r && r->ok) r->text = std::move(value.text);
    return r;
}

} // namespace dizor
