#include "vault_startup.hpp"

#include "commands/fs_util.hpp"
#include "commands/schema.hpp"
#include "commands/staged_file.hpp"
#include "platform/documents.hpp"

#include <filesystem>

namespace dizor {

std::unique_ptr<AppState> prepare_vault() {
    namespace fs = std::filesystem;
    const fs::path documents = platform::documents_folder().value_or(".");
    const fs::path root = documents / kVaultFolderName;
    const fs::path db_path = root / "db" / "vault.db";
    for (const char* name : kVaultFolders)
        (void)make_dirs(root / name);
    prepare_staging(root);
    (void)init_db(path_text(db_path));
    return std::make_unique<AppState>(path_text(db_path), path_text(root));
}

} // namespace dizor
