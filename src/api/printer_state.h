// The printer record: one session with one board, from InitPrinter on, and
// the one job it runs. The session owns what outlives a job (addresses,
// the status file and the heartbeat mapping, the operator's language, the
// abort and pause requests); the job (api/job_state.h) owns everything
// else and is destroyed when it closes.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "api/job_state.h"
#include "files/files_common.h"
#include "platform/platform.h"
#include "shared/records.h"
#include "transport/link_threads.h"

namespace sl {

// What the last job ended with: the board's settings for it, the serial its
// next swath would have had, whether the board stopped it, and how it ended
// as ClosePrint told the host (a job that could not start, or was replaced
// before its ClosePrint, did not print: NotDelivered).
struct JobSummary {
    UISetupPara board{};
    uint32_t swathSerial = 1;
    bool stoppedByBoard = false;
    JobOutcome outcome = JobOutcome::Printed;
    // For the job's report (include/swathlink/swathlink_handle.h).
    bool closed = false;  // a job has ended since the session opened
    uint32_t swathsSent = 0, swathsAccepted = 0;
    uint32_t drops = 0, reconnects = 0;
    bool cancelledAtPrinter = false;
};

// What InitPrinter found when it opened the session.
struct Session {
    uint32_t languageId = 1033;  // of the operator messages
    PlatTime startTime{};
};

struct PrinterState {
    explicit PrinterState(std::string folder) : folderChoice(std::move(folder)) {}
    ~PrinterState();

    // The hidden folder; empty: the system's, looked up at every InitPrinter.
    const std::string folderChoice;
    Session session;
    LinkAddresses addresses;
    StatusFile statusFile;
    // Set from any thread (AbortPrint, PausePrint, ContinuePrint, the
    // companion's requests); they outlive every job, so a request that
    // races ClosePrint touches nothing that is freed.
    JobRequests requests;
    uint8_t *heartbeat = nullptr;  // the mapping of "ShareFile", once a job has made it
    // The command record's bytes as the last job left them: the next job's
    // record starts from them (see JobLink).
    uint8_t commandBytes[64] = {};
    std::unique_ptr<Job> job;  // from StartPrint to ClosePrint (or the next StartPrint after a failure)
    JobSummary lastJob;
    std::mutex hostCalls;  // one host-side operation at a time
};

// Destroys the printer's job, keeping the command record's bytes for the
// next one and noting how the job ended. Its threads end first.
inline void EndJob(PrinterState *p, JobOutcome outcome) {
    if (!p->job) return;
    p->lastJob.outcome = outcome;
    std::memcpy(p->commandBytes, p->job->link.command.packet, sizeof p->commandBytes);
    p->lastJob.board = p->job->print.board;
    p->lastJob.swathSerial = p->job->link.SwathSN.load();
    p->lastJob.stoppedByBoard = p->job->link.PrintStopFlag.load();
    p->lastJob.closed = true;
    p->lastJob.swathsSent = p->job->link.swathsSent.load();
    p->lastJob.swathsAccepted = p->job->link.swathsAccepted.load();
    p->lastJob.drops = p->job->link.drops.load();
    p->lastJob.reconnects = p->job->link.reconnects.load();
    p->lastJob.cancelledAtPrinter = p->job->link.cancelledAtPrinter.load();
    p->job.reset();
}

// The job that is running, or nullptr.
inline Job *RunningJob(const PrinterState *p) {
    return p->job && p->job->started.load() ? p->job.get() : nullptr;
}

}  // namespace sl
