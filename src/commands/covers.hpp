#pragma once
// The pictures that stand for a model: thumbnails the page draws and covers the user picks.
#include "base/result.hpp"
#include "sqlite.hpp"
#include "vault_session.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace dizor {

// One plain file name: not empty, "." or "..", and free of "/", "\", ":" and NUL.
bool is_plain_name(std::string_view name);

// Drops leading "data:image/png;base64," prefixes, then leading "data:image/jpeg;base64," ones.
std::string_view strip_image_data_prefixes(std::string_view data);

// Standard-alphabet Base64 with canonical "=" padding and zero unused bits; the errors name the
// first offending symbol ("Invalid symbol 45, offset 3.") as the decoder meets it.
Result<std::string> decode_base64_strict(std::string_view text);

// The model's images folder: its first project's "images" when that project has a folder,
// else models/<id>/images below the vault root. Makes nothing; fails only when the lookup does.
Result<std::filesystem::path> model_images_dir(Connection& conn, const std::string& model_id,
                                               const std::string& vault_root);

Result<std::string> save_thumbnail(VaultSession& session, const std::string& model_id,
                                   const std::string& base64_data);
Result<std::string> import_cover_image(VaultSession& session, const std::string& model_id,
                                       const std::string& image_path);

} // namespace dizor
