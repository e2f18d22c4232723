#pragma once
// Each run on a vault, the app's or dizor-ipc's, is recorded while it lasts: a row in app_runs
// and a mark in db/runs that its process holds locked. A row whose mark no live process holds
// is a run that did not end cleanly (a kill, a crash, a power cut). Start-up then checks the
// thumbnails that run wrote: a power cut can keep a row whose picture never reached the disk.
// Models' rows and files are never taken away for it: a file missing or shorter than recorded
// may be the user's own doing, and the page says what it finds when it reads the file.
#include "base/process_mark.hpp"
#include "base/result.hpp"
#include "sqlite.hpp"

#include <string>
#include <sys/types.h>

namespace dizor {

// The runs on the database at `db_path` that ended uncleanly, judged only by marks whose lock
// this process can take: of the models made or changed since the earliest of them began, a
// thumbnail that is missing or empty is taken off its row (an empty file is removed first).
// Models whose files are still being placed are left to that. Then those runs' records go,
// and the marks that no record names and no one holds.
Result<void> check_runs_that_ended_uncleanly(Connection& conn, const std::string& db_path);

// A run recorded by this process: its row's id and its mark, held locked while it lasts.
struct RecordedRun {
    std::string id;
    ProcessMark mark;
    pid_t pid; // a forked child inherits the record, not the run
};

// Records this run on the database at `db_path`; its end (end_run) removes this record and no
// other.
Result<RecordedRun> record_this_run(Connection& conn, const std::string& db_path);

// A clean end of `run`, on a connection to its database: its row goes, then its mark. A stop
// between the two leaves a mark that no record names.
void end_run(Connection& conn, RecordedRun& run);

} // namespace dizor
