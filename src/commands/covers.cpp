#include "covers.hpp"

#include "clock_ids.hpp"
#include "fs_util.hpp"
#include "import.hpp"
#include "schema.hpp"
#include "staged_file.hpp"

#include <array>
#include <sys/stat.h>

namespace dizor {

namespace fs = std::filesystem;

namespace {

constexpr const char* kProjectFolderOfModel =
    "SELECT p.folder_path FROM projects p\n"
    "             JOIN project_models pm ON pm.project_id = p.id\n"
    "             WHERE pm.model_id = ?1 LIMIT 1";

constexpr std::uint8_t kInvalid = 0xFF;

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

std::string_view strip_repeated(std::string_view s, std::string_view prefix) {
    while (s.substr(0, prefix.size()) == prefix)
        s.remove_prefix(prefix.size());
    return s;
}

// What both commands need before they store a picture: a plain model id, the connection, and
// the model's images folder, made when missing.
struct PictureFolder {
    Connection conn;
    fs::path dir;
    fs::path vault;
};

Result<PictureFolder> open_picture_folder(const AppState& state, const std::string& model_id) {
    if (!is_plain_name(model_id)) return fail("Invalid model id: " + model_id);
    const std::string vault = state.vault_path();
    auto conn = get_conn(state);
    if (!conn) return conn.take_error();
    fs::path dir = model_images_dir(*conn, model_id, vault);
    if (auto r = make_dirs(dir); !r) return r.take_error();
    return PictureFolder{std::move(*conn), std::move(dir), vault};
}

} // namespace

bool is_plain_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

std::string_view strip_image_data_prefixes(std::string_view data) {
    return strip_repeated(strip_repeated(data, "data:image/png;base64,"),
                          "data:image/jpeg;base64,");
}

Result<std::string> decode_base64_strict(std::string_view in) {
    const std::size_t len = in.size();
    const std::size_t rem = len % 4;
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
        out.push_back(static_cast<char>(v >> 16));
        out.push_back(static_cast<char>(v >> 8));
        out.push_back(static_cast<char>(v));
    }
    std::array<std::uint8_t, 4> morsels{};
    std::size_t count = 0, padding = 0, first_pad = 0;
    unsigned char last_symbol = 0;
    for (std::size_t i = body; i < len; ++i) {
        const unsigned char c = sym(i);
        const std::size_t at = i - body;
        if (c == '=') {
            if (at < 2) return invalid_symbol(i, c);
            if (padding == 0) first_pad = i;
            ++padding;
            continue;
        }
        if (padding > 0) return invalid_symbol(first_pad, '=');
        if (kDecode[c] == kInvalid) return invalid_symbol(i, c);
        last_symbol = c;
        morsels[count++] = kDecode[c];
    }
    if (len > 0 && count < 2) return fail("Invalid input length: " + std::to_string(body + count));
    if ((padding + count) % 4 != 0) return fail("Invalid padding");
    if (count == 0) return out;
    const std::uint32_t v = (std::uint32_t{morsels[0]} << 26) | (std::uint32_t{morsels[1]} << 20) |
                            (std::uint32_t{morsels[2]} << 14) | (std::uint32_t{morsels[3]} << 8);
    const std::size_t bytes = count * 6 / 8;
    if ((v & (~std::uint32_t{0} >> (bytes * 8))) != 0)
        return fail("Invalid last symbol " + std::to_string(last_symbol) + ", offset " +
                    std::to_string(body + count - 1) + ".");
    for (std::size_t k = 0; k < bytes; ++k)
        out.push_back(static_cast<char>(v >> (24 - 8 * k)));
    return out;
}

fs::path model_images_dir(Connection& conn, const std::string& model_id,
                          const std::string& vault_root) {
    if (auto stmt = conn.prepare(kProjectFolderOfModel); stmt && stmt->bind_all({model_id})) {
        if (auto row = stmt->step(); row && *row) {
            if (auto folder = stmt->optional_text(0); folder && *folder && !(*folder)->empty())
                return fs::path(**folder) / "images";
        }
    }
    return fs::path(vault_root) / "models" / model_id / "images";
}

Result<std::string> save_thumbnail(const AppState& state, const std::string& model_id,
                                   const std::string& base64_data) {
    auto folder = open_picture_folder(state, model_id);
    if (!folder) return folder.take_error();
    const fs::path target = folder->dir / (model_id + ".png");
    auto bytes = decode_base64_strict(strip_image_data_prefixes(base64_data));
    if (!bytes) return bytes.take_error();
    if (auto r = write_whole_file(target, *bytes, folder->vault); !r) return r.take_error();
    const std::string path = path_text(target);
    auto r = folder->conn.execute("UPDATE models SET thumbnail_path = ?1 WHERE id = ?2",
                                  {path, model_id});
    if (!r) return r.take_error();
    return path;
}

Result<std::string> import_cover_image(const AppState& state, const std::string& model_id,
                                       const std::string& image_path) {
    struct stat st {};
    if (image_path.find('\0') != std::string::npos || ::stat(image_path.c_str(), &st) != 0)
        return fail("Image not found: " + image_path);
    auto folder = open_picture_folder(state, model_id);
    if (!folder) return folder.take_error();
    const fs::path target =
        folder->dir / (model_id + "_cover." + source_names(image_path).extension);
    if (auto r = copy_whole_file(image_path, target, folder->vault); !r)
        return fail("Copy failed: " + r.error());
    const std::string path = path_text(target);
    auto r =
        folder->conn.execute("UPDATE models SET thumbnail_path = ?1, updated_at = ?2 WHERE id = ?3",
                             {path, now_timestamp(), model_id});
    if (!r) return r.take_error();
    return path;
}

} // namespace dizor
