// The printers' job queues as the application keeps them on top of PAPPL
// 1.3.1: jobs print in the order they arrived (job_order.h), and a crash of
// the server loses no job and gives out no job id twice (job_recovery.h).
#pragma once

#include <string>
#include <vector>

#include <pappl/pappl.h>

#include "job_order.h"
#include "job_recovery.h"

namespace printerapp {

class JobQueue {
public:
    JobQueue(const std::string &state_dir, const std::string &spool_dir);

    // Before papplSystemLoadState: mends what a crash left in the state file.
    void RepairState(const std::string &state_file);
    // After it: takes PAPPL's job events and starts keeping the order.
    void Start(pappl_system_t *system);

private:
    static void OnEvent(pappl_system_t *system, pappl_printer_t *printer, pappl_job_t *job,
                        pappl_event_t event, void *data);

    JobJournal journal_;
    std::vector<JobJournal::EndedJob> ended_by_crash_;
    JobOrder order_;
};

}  // namespace printerapp
