#pragma once
// Bringing one file from anywhere on the disk into the vault: the naming rules and the record.
#include "base/result.hpp"
#include "records.hpp"
#include "vault_session.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace dizor {

// What a source path's last component gives; each missing value is the empty text.
struct SourceNames {
    std::string file_name; // case kept
    std::string stem;      // case kept
    std::string extension; // lower-cased, without the point
    bool has_extension = false;
};

// "\" and "/" both separate components and "." components are skipped, so trailing
// separators are ignored; a path ending in ".." or made of a root alone has no file name.
SourceNames source_names(std::string_view path);

// The stem of the path's file name, the empty text when it has none.
std::string default_model_name(std::string_view path);

// {"file_size":N}
std::string model_metadata_text(std::uint64_t file_size);

// The record of a file of `size` bytes placed in the vault at `stored`: named after its
// source, of the default maker category, without a thumbnail.
Model new_model(const SourceNames& names, std::string id, const std::filesystem::path& stored,
                std::uint64_t size, const std::string& created_at);

Result<Model> import_model(VaultSession& session, const std::string& file_path,
                           const std::optional<std::string>& name,
                           const std::optional<std::string>& description,
                           const std::optional<std::string>& maker_category);

Result<Model> import_file_to_project(VaultSession& session, const std::string& project_id,
                                     const std::string& file_path,
                                     const std::optional<std::string>& name,
                                     const std::optional<std::string>& description,
                                     const std::optional<std::string>& maker_category);

} // namespace dizor
