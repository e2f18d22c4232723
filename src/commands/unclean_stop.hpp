#pragma once
// After a run that did not end cleanly (a kill, a crash, a power cut), start-up checks the
// models that run made or changed: the database may keep a row whose file's data never reached
// the disk. Checking once after such a stop costs far less than syncing every copy.
#include "base/result.hpp"
#include "sqlite.hpp"

#include <string>

namespace dizor {

// Every model made or changed since the oldest unfinished run began whose file is missing or
// shorter than its recorded size goes, with its thumbnail and what is left of its file; a
// thumbnail that is missing or empty is taken off its row. Models whose files are still being
// placed are left to that. The runs' records go afterwards.
Result<void> check_files_of_unfinished_runs(Connection& conn);

// Records this run on the database at `db_path`; a clean exit removes the record.
void record_this_run(Connection& conn, const std::string& db_path);

} // namespace dizor
