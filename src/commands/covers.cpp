/*
 * Gives a model its picture, either drawn by the page and sent as Base64 or copied from a file on
 * disk. Both ways open the model's images folder, write the bytes to a staged file there, and end
 * in store_picture, which updates the catalogue row and then puts the file in place. Each step
 * hands back its error at once, so the row is touched only after the picture has been fully
 * staged. On success the caller gets the path that the row now holds.
 */
#include "covers.hpp"

#include "base/file.hpp"
#include "base/file_system.hpp"
#include "clock_ids.hpp"
#include "import.hpp"
#include "vault_session.hpp"
#include "vault_staging.hpp"

#include <array>

namespace dizor {

namespace fs = std::filesystem;

namespace {

// A model in no project gives no row, while a project without a folder may give a null or empty
// one; model_images_dir treats these alike.
constexpr const char* kProjectFolderOfModel =
    "SELECT p.folder_path FROM projects p\n"
    "             JOIN project_models pm ON pm.project_id = p.id\n"
    "             WHERE pm.model_id = ?1 LIMIT 1";

// Decoded symbols run from 0 to 63, so this value cannot be mistaken for one.
constexpr std::uint8_t kInvalid = 0xFF;

// Has an entry for every possible byte, so a lookup by unsigned char needs no bounds check. "="
// stays invalid here, and the decoder handles it apart.
constexpr std::array<std::uint8_t, 256> make_decode_table() {
    std::array<std::uint8_t, 256> t{};
    for (auto& v : t)
        v = kInvalid;
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    return t;
}
constexpr auto kDecode = make_decode_table();

Error invalid_symbol(std::size_t offset, unsigned char c) {
    return fail("Invalid symbol " + std::to_string(c) + ", offset " + std::to_string(offset) + ".");
}

// The prefix must not be empty: an empty one would match forever and remove nothing.
std::string_view strip_repeated(std::string_view s, std::string_view prefix) {
    while (s.substr(0, prefix.size()) == prefix)
        s.remove_prefix(prefix.size());
    return s;
}

// What both commands need before they store a picture: a plain id of a model in the
// catalogue, the connection, and the model's images folder, made when missing.
struct PictureFolder {
    // Only a reference, so the session must outlive this struct.
    VaultSession& session;
    Connection conn;
    fs::path dir;
};

// The id is checked first because it becomes part of folder and file names, and the model is
// looked up before any folder is made, so an unknown id leaves nothing on disk.
Result<PictureFolder> open_picture_folder(VaultSession& session, const std::string& model_id) {
    if (!is_plain_name(model_id)) return fail("Invalid model id: " + model_id);
    const std::string vault = get_vault_path(session);
    auto conn = get_conn(session);
    if (!conn) return conn.take_error();
    auto known = conn->query_row("SELECT 1 FROM models WHERE id = ?1", {model_id},
                                 [](const Statement&) -> Result<bool> { return true; });
    if (!known) {
        // No row means an unknown model; other errors are failures of the query itself and pass
        // through unchanged.
        if (known.error() == kNoRows) return fail("Model not found: " + model_id);
        return known.take_error();
    }
    auto dir = model_images_dir(*conn, model_id, vault);
    if (!dir) return dir.take_error();
    if (auto r = make_dirs(*dir); !r) return r.take_error();
    return PictureFolder{session, std::move(*conn), std::move(*dir)};
}

// The staged picture becomes the model's thumbnail: the row's update and the record of the
// file commit together, then the file replaces the one at `target`.
Result<std::string> store_picture(PictureFolder& folder, const std::string& model_id,
                                  StagedFile picture, const fs::path& target,
                                  const std::optional<std::string>& updated_at) {
    const std::string path = path_text(target);
    Placements placements(folder.session);
    placements.add(std::move(picture), target, true, model_id);
    auto tx = Transaction::begin(folder.conn);
    if (!tx) return tx.take_error();
    // A cover brings a timestamp and so counts as a change to the model; a thumbnail brings none
    // and leaves updated_at alone.
    auto updated = updated_at
                       ? folder.conn.execute(
                             "UPDATE models SET thumbnail_path = ?1, updated_at = ?2 WHERE id = ?3",
                             {path, *updated_at, model_id})
                       : folder.conn.execute("UPDATE models SET thumbnail_path = ?1 WHERE id = ?2",
                                             {path, model_id});
    if (!updated) return updated.take_error();
    if (auto r = placements.record(folder.conn); !r) return r.take_error();
    if (auto r = tx->commit(); !r) return r.take_error();
    // The transaction is already committed, so an error from here on does not undo the row's
    // update.
    auto placed = placements.place_all(folder.conn);
    if (placed.first_error) return *std::move(placed.first_error);
    return path;
}

} // namespace

bool is_plain_name(std::string_view name) {
    // The explicit length 4 keeps the NUL in the set; without it the view would end before that
    // character.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

// The order counts: a PNG prefix behind a JPEG one stays, and the decoder then rejects its ":".
std::string_view strip_image_data_prefixes(std::string_view data) {
    return strip_repeated(strip_repeated(data, "data:image/png;base64,"),
                          "data:image/jpeg;base64,");
}

// Full groups of four become three bytes each; the last one to four characters are held back for
// the padding checks. "TWFu" has no earlier group, so it goes wholly through the second part.
Result<std::string> decode_base64_strict(std::string_view in) {
    const std::size_t len = in.size();
    const std::size_t rem = len % 4;
    // Plain char may be signed, and a negative value must not index the table.
    auto sym = [&](std::size_t i) { return static_cast<unsigned char>(in[i]); };
    // A stray last character (a trailing line break, say) is named before anything else.
    if (rem == 1 && sym(len - 1) != '=' && kDecode[sym(len - 1)] == kInvalid)
        return invalid_symbol(len - 1, sym(len - 1));
    // Every group but the last is plain symbols; the last may carry padding.
    const std::size_t body = rem ? len - rem : (len >= 4 ? len - 4 : 0);
    std::string out;
    out.reserve(len / 4 * 3 + 3);
    for (std::size_t i = 0; i < body; i += 4) {
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const auto d = kDecode[sym(i + k)];
            if (d == kInvalid) return invalid_symbol(i + k, sym(i + k));
            v = (v << 6) | d;
        }
        // The cast keeps the low eight bits, so no mask is needed.
        out.push_back(static_cast<char>(v >> 16));
        out.push_back(static_cast<char>(v >> 8));
        out.push_back(static_cast<char>(v));
    }
    // Zeroed so that places left unfilled by padding add no bits to the final value.
    std::array<std::uint8_t, 4> morsels{};
    std::size_t count = 0, padding = 0, first_pad = 0;
    unsigned char last_symbol = 0;
    for (std::size_t i = body; i < len; ++i) {
        const unsigned char c = sym(i);
        const std::size_t at = i - body;
        if (c == '=') {
            // One symbol carries six bits, too few for a byte, so padding can start at the third
            // place at the earliest: "A===" fails at offset 1.
            if (at < 2) return invalid_symbol(i, c);
            if (padding == 0) first_pad = i;
            ++padding;
            continue;
        }
        // The blame goes to the first "=", not to the symbol after it: "AA=A" reports offset 2.
        if (padding > 0) return invalid_symbol(first_pad, '=');
        if (kDecode[c] == kInvalid) return invalid_symbol(i, c);
        last_symbol = c;
        morsels[count++] = kDecode[c];
    }
    // Reached with a single symbol left over, as in "AAAAA", which reports length 5.
    if (len > 0 && count < 2) return fail("Invalid input length: " + std::to_string(body + count));
    // Padding is required, so "AAA" fails here while "AAA=" passes.
    if ((padding + count) % 4 != 0) return fail("Invalid padding");
    if (count == 0) return out;
    const std::uint32_t v = (std::uint32_t{morsels[0]} << 26) | (std::uint32_t{morsels[1]} << 20) |
                            (std::uint32_t{morsels[2]} << 14) | (std::uint32_t{morsels[3]} << 8);
    const std::size_t bytes = count * 6 / 8;
    // Bits below the last whole byte must be zero, so each output has one spelling. "QQ==" gives
    // 0x41000000 and decodes to "A"; "QR==" gives 0x41100000 and fails, naming symbol 82 at offset
    // 1.
    if ((v & (~std::uint32_t{0} >> (bytes * 8))) != 0)
        return fail("Invalid last symbol " + std::to_string(last_symbol) + ", offset " +
                    std::to_string(body + count - 1) + ".");
    for (std::size_t k = 0; k < bytes; ++k)
        out.push_back(static_cast<char>(v >> (24 - 8 * k)));
    return out;
}

Result<fs::path> model_images_dir(Connection& conn, const std::string& model_id,
                                  const std::string& vault_root) {
    // A folder that is no text counts as none, as a row that does not convert in a list.
    auto folder = conn.query_row(kProjectFolderOfModel, {model_id},
                                 [](const Statement& row) -> Result<std::optional<std::string>> {
                                     auto text = row.optional_text(0);
                                     return text ? std::move(*text) : std::nullopt;
                                 });
    // Needs a row, a text in it and a text that is not empty; otherwise the folder below the vault
    // serves.
    if (folder && *folder && !(*folder)->empty()) return fs::path(**folder) / "images";
    // A lookup that fails is no proof the model has no project: its pictures would go astray.
    if (!folder && folder.error() != kNoRows) return folder.take_error();
    return fs::path(vault_root) / "models" / model_id / "images";
}

Result<std::string> save_thumbnail(VaultSession& session, const std::string& model_id,
                                   const std::string& base64_data) {
    auto folder = open_picture_folder(session, model_id);
    if (!folder) return folder.take_error();
    // Decoded before staging, so malformed text creates no staged file.
    auto bytes = decode_base64_strict(strip_image_data_prefixes(base64_data));
    if (!bytes) return bytes.take_error();
    auto staged = stage_file(folder->session, folder->dir, "png");
    if (!staged) return staged.take_error();
    if (auto r = write_all(staged->fd(), *bytes); !r) return r.take_error();
    return store_picture(*folder, model_id, std::move(*staged), folder->dir / (model_id + ".png"),
                         std::nullopt);
}

Result<std::string> import_cover_image(VaultSession& session, const std::string& model_id,
                                       const std::string& image_path) {
    // Checked before the session is used, so a wrong path fails without a query or a new folder.
    const FileKind kind = file_kind(image_path);
    if (kind == FileKind::missing) return fail("Image not found: " + image_path);
    if (kind != FileKind::regular) return not_a_file_error(kind, image_path);
    auto folder = open_picture_folder(session, model_id);
    if (!folder) return folder.take_error();
    const std::string extension = source_names(image_path).extension;
    auto copy = stage_copy_of(image_path, folder->session, folder->dir, extension);
    // The "_cover" in the name keeps a cover from replacing the drawn thumbnail: model "abc" with
    // extension "jpg" gets "abc_cover.jpg".
    if (!copy) return fail("Copy failed: " + copy.error());
    return store_picture(*folder, model_id, std::move(copy->file),
                         folder->dir / (model_id + "_cover." + extension), now_timestamp());
}

} // namespace dizor
