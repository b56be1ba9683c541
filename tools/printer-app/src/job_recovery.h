// Jobs after a crash of the server. PAPPL 1.3.1 saves its state file (the
// printers, and every job with its state, spooled document and next job
// id) from its main loop now and then, and loads it at start as it was:
// after a SIGKILL the job that printed came back "processing" for good, the
// jobs accepted since the last save were gone and their ids were given out
// again. The application keeps a journal of its own beside the state file,
// written as each job is created (before its client hears its id) and as
// it ends, and mends the state file from it before PAPPL loads it:
//   - a job that was printing ends aborted (aborted-by-system, with a
//     message): how much of it reached the paper is not known, so it is
//     not printed a second time;
//   - a waiting job missing from the state comes back pending with its
//     spooled document, or aborted when its document never arrived;
//   - a job waiting in the application's queue comes back pending;
//   - a job that ended after the last save shows the end it had;
//   - the next job id is above every id ever given out.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <pappl/pappl.h>

namespace printerapp {

class JobJournal {
public:
    JobJournal(std::string path, std::string spool_dir)
        : path_(std::move(path)), spool_dir_(std::move(spool_dir)) {}

    // From PAPPL's events, under its locks: one line appended each (and the
    // new job's attributes written where PAPPL's loader looks for them).
    void Created(pappl_printer_t *printer, pappl_job_t *job);
    void Ended(pappl_printer_t *printer, pappl_job_t *job);

    // A job by its printer's id and its own, and why the crash ended it.
    struct EndedJob {
        int printer_id = 0, job_id = 0;
        std::string why;
    };
    // Mends `state_file` (written whole, then renamed) before PAPPL loads
    // it, and starts the journal afresh. The jobs the crash ended.
    std::vector<EndedJob> Repair(const std::string &state_file);

    const std::string &Path() const { return path_; }

private:
    std::string path_, spool_dir_;
};

// After the state is loaded: the crash's jobs get their message (PAPPL keeps
// no job message in its state).
void TellCrashEndedJobs(pappl_system_t *system, const std::vector<JobJournal::EndedJob> &jobs);

// papplSystemSaveState to a file beside `path`, then renamed over it: a
// server killed while saving leaves the previous state whole.
bool SaveStateAtomically(pappl_system_t *system, const std::string &path);

}  // namespace printerapp
