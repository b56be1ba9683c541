// Jobs print in the order they arrived. PAPPL 1.3.1 keeps a printer's
// active jobs newest first and starts the first pending one it finds, so
// with several waiting the newest prints next. The application keeps at
// most one job of a printer pending: every later job is held as it is
// created (pending-held, job-state-reasons job-queued), and the oldest held
// one is released once the printer has nothing pending or printing.
//
// PAPPL delivers its events while it holds the printer's and the job's
// locks, and holding or releasing a job takes them again: the event
// callback only records what happened, a thread of the application's own
// holds and releases. Jobs a user held (job-hold-until) are never touched;
// a job the user holds or releases after the application held it is the
// user's from then on.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include <pappl/pappl.h>

namespace printerapp {

class JobOrder {
public:
    JobOrder() = default;
    ~JobOrder() { Stop(); }
    JobOrder(const JobOrder &) = delete;
    JobOrder &operator=(const JobOrder &) = delete;

    // Starts the thread that holds and releases `system`'s jobs. Jobs
    // already pending (loaded from the state file) are queued in id order
    // once the system runs.
    void Start(pappl_system_t *system);
    // Ends the thread (bounded: it waits for no job).
    void Stop();

    // PAPPL's event, under PAPPL's locks: recorded, nothing else.
    void OnEvent(pappl_printer_t *printer, pappl_job_t *job, pappl_event_t event);
    // From a timer in PAPPL's main loop: the system runs.
    void SystemRunning();

private:
    // A job by its printer's id and its own (ids grow with arrival).
    using JobRef = std::pair<int, int>;

    void Run();
    // Waits for work or the next look at the held jobs; false once stopped.
    bool WaitForWork(std::deque<JobRef> *created, std::deque<JobRef> *settled, bool *adopt);
    pappl_job_t *FindJob(const JobRef &ref);
    void AdoptPendingJobs();
    void HoldIfOthersWait(const JobRef &ref);
    bool Hold(pappl_job_t *job, const JobRef &ref);
    void ClearQueuedReason(const JobRef &ref);
    void ReleaseNext(int printer_id);
    std::set<int> PrintersWithHeldJobs();

    pappl_system_t *system_ = nullptr;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool running_ = false, adopted_ = false;
    std::deque<JobRef> created_;  // new jobs not yet looked at
    std::deque<JobRef> settled_;  // jobs that left the application's hold by an event
    std::set<JobRef> held_;       // jobs the application holds, oldest first
    std::thread thread_;
};

}  // namespace printerapp
