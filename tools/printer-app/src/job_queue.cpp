#include "job_queue.h"

#include "app.h"

namespace printerapp {

JobQueue::JobQueue(const std::string &state_dir, const std::string &spool_dir)
    : journal_(state_dir + "/" + kAppName + ".jobs", spool_dir) {}

void JobQueue::RepairState(const std::string &state_file) { ended_by_crash_ = journal_.Repair(state_file); }

void JobQueue::Start(pappl_system_t *system) {
    TellCrashEndedJobs(system, ended_by_crash_);
    papplSystemSetEventCallback(system, OnEvent, this);
    order_.Start(system);
}

// Called by PAPPL with its printer's and job's locks held (see job_order.h):
// nothing here calls back into PAPPL for anything but reading.
void JobQueue::OnEvent(pappl_system_t *, pappl_printer_t *printer, pappl_job_t *job, pappl_event_t event,
                       void *data) {
    auto *queue = static_cast<JobQueue *>(data);
    if (job && printer && (event & PAPPL_EVENT_JOB_CREATED)) queue->journal_.Created(printer, job);
    if (job && printer && (event & PAPPL_EVENT_JOB_COMPLETED)) queue->journal_.Ended(printer, job);
    if (job && printer) queue->order_.OnEvent(printer, job, event);
}

}  // namespace printerapp
