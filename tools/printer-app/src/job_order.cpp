#include "job_order.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace printerapp {

namespace {

// How often the held jobs are looked at without an event: a held job's
// document arriving raises none, nor does every way a printer becomes free.
constexpr auto kLookInterval = std::chrono::milliseconds(100);

// PAPPL prints PWG and Apple raster as it arrives, or refuses it as busy:
// such a job never waits in the queue.
bool Streamed(pappl_job_t *job) {
    const char *format = papplJobGetFormat(job);
    return format && (!std::strcmp(format, "image/pwg-raster") || !std::strcmp(format, "image/urf"));
}

bool UserHeld(pappl_job_t *job) { return papplJobGetReasons(job) & PAPPL_JREASON_JOB_HOLD_UNTIL_SPECIFIED; }

bool Printing(ipp_jstate_t state) {
    return state == IPP_JSTATE_PENDING || state == IPP_JSTATE_PROCESSING || state == IPP_JSTATE_STOPPED;
}

// A printer's active jobs as the queue sees them.
struct ActiveJobs {
    std::vector<pappl_job_t *> jobs;
};

ActiveJobs ActiveJobsOf(pappl_printer_t *printer) {
    ActiveJobs active;
    papplPrinterIterateActiveJobs(
        printer, [](pappl_job_t *job, void *data) { static_cast<ActiveJobs *>(data)->jobs.push_back(job); },
        &active, 1, 0);
    return active;
}

// Runs once the system's main loop runs: PAPPL starts no job before, and
// the order thread touches no job of a system that never ran.
bool SystemRuns(pappl_system_t *, void *data) {
    static_cast<JobOrder *>(data)->SystemRunning();
    return false;
}

}  // namespace

void JobOrder::Start(pappl_system_t *system) {
    system_ = system;
    thread_ = std::thread([this] { Run(); });
    papplSystemAddTimerCallback(system, 0, 0, SystemRuns, this);
}

void JobOrder::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void JobOrder::SystemRunning() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = true;
    }
    wake_.notify_all();
}

void JobOrder::OnEvent(pappl_printer_t *printer, pappl_job_t *job, pappl_event_t event) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (job && (event & PAPPL_EVENT_JOB_CREATED)) {
        // A job the user held stays the user's; raster never waits.
        if (!UserHeld(job) && !Streamed(job))
            created_.emplace_back(papplPrinterGetID(printer), papplJobGetID(job));
    } else if (job && (event & (PAPPL_EVENT_JOB_STATE_CHANGED | PAPPL_EVENT_JOB_COMPLETED))) {
        // The application holds without an event: this one is the user's
        // hold or release, the job starting or its end.
        const JobRef ref(papplPrinterGetID(printer), papplJobGetID(job));
        if (held_.erase(ref)) settled_.push_back(ref);
    }
    wake_.notify_all();
}

void JobOrder::Run() {
    std::deque<JobRef> created, settled;
    bool adopt = false;
    while (WaitForWork(&created, &settled, &adopt)) {
        if (adopt) AdoptPendingJobs();
        for (const JobRef &ref : created) HoldIfOthersWait(ref);
        for (const JobRef &ref : settled) ClearQueuedReason(ref);
        for (int printer_id : PrintersWithHeldJobs()) ReleaseNext(printer_id);
    }
}

bool JobOrder::WaitForWork(std::deque<JobRef> *created, std::deque<JobRef> *settled, bool *adopt) {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_for(lock, kLookInterval, [&] {
        return stop_ || !created_.empty() || !settled_.empty() || (running_ && !adopted_);
    });
    if (stop_) return false;
    created->clear();
    settled->clear();
    created->swap(created_);
    settled->swap(settled_);
    // Nothing is asked of PAPPL before its main loop runs.
    if (!running_) {
        created->clear();
        settled->clear();
    }
    *adopt = running_ && !adopted_;
    adopted_ = adopted_ || running_;
    return true;
}

pappl_job_t *JobOrder::FindJob(const JobRef &ref) {
    pappl_printer_t *printer = papplSystemFindPrinter(system_, nullptr, ref.first, nullptr);
    return printer ? papplPrinterFindJob(printer, ref.second) : nullptr;
}

// Jobs pending when the system starts (loaded from the state file) are
// queued in the order of their ids: PAPPL would start the newest first.
void JobOrder::AdoptPendingJobs() {
    std::vector<JobRef> pending;
    papplSystemIteratePrinters(
        system_,
        [](pappl_printer_t *printer, void *data) {
            for (pappl_job_t *job : ActiveJobsOf(printer).jobs) {
                const bool queued = papplJobGetState(job) == IPP_JSTATE_PENDING ||
                                    (papplJobGetState(job) == IPP_JSTATE_HELD &&
                                     (papplJobGetReasons(job) & PAPPL_JREASON_JOB_QUEUED));
                if (queued && !Streamed(job))
                    static_cast<std::vector<JobRef> *>(data)->emplace_back(papplPrinterGetID(printer),
                                                                           papplJobGetID(job));
            }
        },
        &pending);
    std::sort(pending.begin(), pending.end());
    for (const JobRef &ref : pending)
        if (pappl_job_t *job = FindJob(ref)) Hold(job, ref);
}

// A new job waits when any other job of its printer prints or is about to,
// or an earlier one is held by the application or still arriving.
void JobOrder::HoldIfOthersWait(const JobRef &ref) {
    pappl_printer_t *printer = papplSystemFindPrinter(system_, nullptr, ref.first, nullptr);
    pappl_job_t *job = printer ? papplPrinterFindJob(printer, ref.second) : nullptr;
    if (!job || papplJobGetState(job) >= IPP_JSTATE_PROCESSING) return;
    std::set<JobRef> held;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held = held_;
    }
    bool others_wait = false;
    for (pappl_job_t *other : ActiveJobsOf(printer).jobs) {
        const int id = papplJobGetID(other);
        if (id == ref.second) continue;
        const ipp_jstate_t state = papplJobGetState(other);
        const bool arriving_or_held =
            state == IPP_JSTATE_HELD && (held.count({ref.first, id}) || !UserHeld(other)) && id < ref.second;
        others_wait = others_wait || Printing(state) || arriving_or_held;
    }
    if (others_wait) Hold(job, ref);
}

bool JobOrder::Hold(pappl_job_t *job, const JobRef &ref) {
    // The reason first: a state saved in between shows the hold as the
    // application's (job_recovery re-queues such a job after a crash).
    papplJobSetReasons(job, PAPPL_JREASON_JOB_QUEUED, PAPPL_JREASON_NONE);
    if (!papplJobHold(job, nullptr, "indefinite", 0)) {
        papplJobSetReasons(job, PAPPL_JREASON_NONE, PAPPL_JREASON_JOB_QUEUED);
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    held_.insert(ref);
    return true;
}

// A job that left the application's hold some other way (it started, the
// user held or released it, it was cancelled) no longer shows it queued.
void JobOrder::ClearQueuedReason(const JobRef &ref) {
    pappl_job_t *job = FindJob(ref);
    if (job && (papplJobGetReasons(job) & PAPPL_JREASON_JOB_QUEUED))
        papplJobSetReasons(job, PAPPL_JREASON_NONE, PAPPL_JREASON_JOB_QUEUED);
}

std::set<int> JobOrder::PrintersWithHeldJobs() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::set<int> printers;
    for (const JobRef &ref : held_) printers.insert(ref.first);
    return printers;
}

// Releases the printer's oldest held job whose document has arrived, once
// no job of the printer prints or is pending.
void JobOrder::ReleaseNext(int printer_id) {
    pappl_printer_t *printer = papplSystemFindPrinter(system_, nullptr, printer_id, nullptr);
    std::vector<JobRef> held;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = held_.lower_bound({printer_id, 0});
        for (; it != held_.end() && it->first == printer_id; ++it) held.push_back(*it);
        // A deleted printer's jobs went with it.
        if (!printer) held_.erase(held_.lower_bound({printer_id, 0}), it);
    }
    if (!printer) return;
    for (pappl_job_t *job : ActiveJobsOf(printer).jobs)
        if (Printing(papplJobGetState(job))) return;
    for (const JobRef &ref : held) {
        pappl_job_t *job = papplPrinterFindJob(printer, ref.second);
        const bool still_held = job && papplJobGetState(job) == IPP_JSTATE_HELD;
        if (still_held && !papplJobGetFilename(job)) continue;  // its document is still arriving
        {
            std::lock_guard<std::mutex> lock(mutex_);
            held_.erase(ref);
        }
        if (!still_held) continue;
        papplJobSetReasons(job, PAPPL_JREASON_NONE, PAPPL_JREASON_JOB_QUEUED);
        papplJobRelease(job, nullptr);  // starts it: PAPPL looks for a job to print
        return;
    }
}

}  // namespace printerapp
