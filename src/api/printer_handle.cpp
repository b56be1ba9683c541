// The handle interface (swathlink/swathlink_handle.h) over swathlink::Printer:
// each call's Status becomes a result code and the handle's reason text,
// and a closed job's summary becomes its report.
#include "swathlink/swathlink_handle.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "api/job_check.h"
#include "api/printer.h"
#include "api/printer_state.h"
#include "platform/platform.h"

struct swl_printer {
    explicit swl_printer(std::string folder) : printer(std::move(folder)) {}
    swathlink::Printer printer;
    std::string error;  // the last call's reason; empty after a success
    // The host's lines: the running job's line size, the lines it took, and
    // the lines of the last job that ended (the library counts the empty
    // lines that complete the last swaths too).
    uint32_t line_bytes = 0;
    uint32_t lines = 0;
    uint32_t last_lines = 0;
};

namespace {

using sl::StatusCode;

constexpr const char *kResultNames[] = {"SWL_OK",          "SWL_INVALID", "SWL_REFUSED",
                                        "SWL_NO_MEMORY",   "SWL_NO_BOARD", "SWL_ABORTED",
                                        "SWL_STOPPED",     "SWL_FAILED",  "SWL_NOT_DELIVERED",
                                        "SWL_NO_FOLDER"};

swl_result ResultOf(StatusCode code) {
    switch (code) {
    case StatusCode::Ok: return SWL_OK;
    case StatusCode::Refused: return SWL_REFUSED;
    case StatusCode::NoMemory: return SWL_NO_MEMORY;
    case StatusCode::NoBoard: return SWL_NO_BOARD;
    case StatusCode::Aborted: return SWL_ABORTED;
    case StatusCode::Stopped: return SWL_STOPPED;
    case StatusCode::Failed: return SWL_FAILED;
    case StatusCode::NotDelivered: return SWL_NOT_DELIVERED;
    }
    return SWL_FAILED;
}

// Keeps the call's reason on the handle and answers its code.
swl_result Answer(swl_printer *p, swl_result result, const char *reason) {
    p->error = result == SWL_OK ? "" : reason;
    return result;
}

swl_result Answer(swl_printer *p, const sl::Status &status) {
    return Answer(p, ResultOf(status.code), status.reason);
}

swl_job_end EndOf(const sl::JobSummary &last) {
    if (!last.closed) return SWL_JOB_NONE;
    switch (last.outcome) {
    case sl::JobOutcome::Printed: return SWL_JOB_COMPLETED;
    case sl::JobOutcome::HostAborted: return SWL_JOB_ABORTED_BY_HOST;
    case sl::JobOutcome::BoardStopped:
        return last.cancelledAtPrinter ? SWL_JOB_CANCELLED_AT_PRINTER : SWL_JOB_STOPPED_BY_BOARD;
    case sl::JobOutcome::NotDelivered:
    case sl::JobOutcome::JobUnknown: return SWL_JOB_NOT_DELIVERED;
    }
    return SWL_JOB_NOT_DELIVERED;
}

// Fills as much of `report` as the caller's size says it has.
void FillReport(const sl::JobSummary &last, uint32_t lines, swl_job_report *report) {
    swl_job_report r{};
    r.size = report->size;
    r.end = EndOf(last);
    r.lines = lines;
    r.swaths_sent = last.swathsSent;
    r.swaths_accepted = last.swathsAccepted;
    r.link_drops = last.drops;
    r.link_returns = last.reconnects;
    const size_t n = report->size < sizeof r ? report->size : sizeof r;
    std::memcpy(report, &r, n);
}

bool ValidReport(const swl_job_report *report) {
    return !report || report->size >= offsetof(swl_job_report, end) + sizeof(report->end);
}

// The resolutions looked through for those the job check accepts: every
// XDPI up to the highest the head is made for, at every YDPI step of a
// channel's nozzles.
constexpr uint32_t kHighestDpi = 2880;

// The `index`-th (from 0) pair the job check accepts, lowest YDPI first, then
// lowest XDPI; false past the last. Walked afresh on each call: a few
// thousand table look-ups, and no table kept between calls.
bool NthResolution(uint32_t index, uint32_t *xdpi, uint32_t *ydpi) {
    for (uint32_t y = sl::kNozzleDpi; y <= kHighestDpi; y += sl::kNozzleDpi)
        for (uint32_t x = 1; x <= kHighestDpi; ++x)
            if (sl::PlacesResolution(x, y) && index-- == 0) {
                *xdpi = x;
                *ydpi = y;
                return true;
            }
    return false;
}

// The job properties of a line `width` dots wide at this mode.
JobProp LineOf(uint32_t width, uint32_t xdpi, uint32_t ydpi, uint32_t colors, uint32_t bits) {
    JobProp job{};
    job.XDPI = xdpi;
    job.YDPI = ydpi;
    job.Width = job.PaperWidth = width;
    job.Colors = static_cast<uint16_t>(colors);
    job.Bits = static_cast<uint16_t>(bits);
    job.BytesPerLine = (width * bits + 7) / 8;
    job.Height = 1;
    return job;
}

}  // namespace

extern "C" {

const char *swl_result_name(swl_result result) {
    const auto i = static_cast<size_t>(result);
    return i < sizeof kResultNames / sizeof kResultNames[0] ? kResultNames[i] : "SWL_?";
}

swl_result swl_printer_open(const char *status_folder, swl_printer **printer) {
    if (!printer) return SWL_INVALID;
    *printer = nullptr;
    auto *p = new (std::nothrow) swl_printer(status_folder ? status_folder : "");
    if (!p) return SWL_NO_MEMORY;
    p->printer.Init();
    if (p->printer.State()->statusFile.access != sl::StatusFileAccess::Ready) {
        delete p;
        return SWL_NO_FOLDER;
    }
    *printer = p;
    return SWL_OK;
}

swl_result swl_printer_open_at(const char *status_folder, const char *board_address, const char *pc_address,
                               swl_printer **printer) {
    if (!printer) return SWL_INVALID;
    *printer = nullptr;
    uint32_t board = 0, pc = 0;
    // The status record's reading of an address, so the board named here is
    // the board the record names.
    if (sl::plat_parse_ipv4(board_address, &board) != 0 || sl::plat_parse_ipv4(pc_address, &pc) != 0)
        return SWL_INVALID;
    swl_printer *p = nullptr;
    if (const swl_result r = swl_printer_open(status_folder, &p); r != SWL_OK) return r;
    if (!p->printer.UseAddresses(pc, board)) {
        swl_printer_close(p);
        return SWL_NO_FOLDER;
    }
    *printer = p;
    return SWL_OK;
}

void swl_printer_close(swl_printer *printer) { delete printer; }

const char *swl_printer_error(const swl_printer *printer) {
    return printer ? printer->error.c_str() : "no printer handle";
}

swl_result swl_printer_abort(swl_printer *printer) {
    if (!printer) return SWL_INVALID;
    printer->printer.Abort();
    return SWL_OK;
}

swl_result swl_printer_pause(swl_printer *printer) {
    if (!printer) return SWL_INVALID;
    printer->printer.Pause();
    return SWL_OK;
}

swl_result swl_printer_continue(swl_printer *printer) {
    if (!printer) return SWL_INVALID;
    printer->printer.Continue();
    return SWL_OK;
}

swl_result swl_job_start(swl_printer *printer, const JobProp *job) {
    if (!printer) return SWL_INVALID;
    if (!job) return Answer(printer, SWL_INVALID, "no job properties");
    if (printer->printer.JobRunning()) return Answer(printer, SWL_REFUSED, "a job is already running");
    const swl_result r = Answer(printer, printer->printer.StartPrint(*job));
    printer->line_bytes = r == SWL_OK ? uint32_t(job->Colors) * job->BytesPerLine : 0;
    printer->lines = 0;
    return r;
}

swl_result swl_job_write(swl_printer *printer, const uint8_t *lines, uint32_t size) {
    if (!printer) return SWL_INVALID;
    if (!lines && size) return Answer(printer, SWL_INVALID, "no lines");
    if (!printer->printer.JobRunning()) {
        const sl::Status s = printer->printer.PrintLines(lines, size);  // a pending abort still answers
        return s.ok() ? Answer(printer, SWL_REFUSED, "no job is running") : Answer(printer, s);
    }
    const swl_result r = Answer(printer, printer->printer.PrintLines(lines, size));
    if (r == SWL_OK && printer->line_bytes) printer->lines += size / printer->line_bytes;
    return r;
}

swl_result swl_job_finish(swl_printer *printer) {
    if (!printer) return SWL_INVALID;
    return Answer(printer, printer->printer.EndPrint());
}

swl_result swl_job_close(swl_printer *printer, swl_job_report *report) {
    if (!printer) return SWL_INVALID;
    if (!ValidReport(report)) return Answer(printer, SWL_INVALID, "the report's size is not set");
    const bool running = printer->printer.JobRunning();
    const swl_result r = Answer(printer, printer->printer.Close());
    if (running) printer->last_lines = printer->lines;
    if (report) FillReport(running ? printer->printer.State()->lastJob : sl::JobSummary{}, running ? printer->lines : 0, report);
    return r;
}

swl_result swl_job_last_report(const swl_printer *printer, swl_job_report *report) {
    if (!printer || !report || !ValidReport(report)) return SWL_INVALID;
    FillReport(const_cast<swl_printer *>(printer)->printer.State()->lastJob, printer->last_lines, report);
    return SWL_OK;
}

swl_result swl_resolution_at(uint32_t index, uint32_t *xdpi, uint32_t *ydpi) {
    if (!xdpi || !ydpi) return SWL_INVALID;
    return NthResolution(index, xdpi, ydpi) ? SWL_OK : SWL_INVALID;
}

uint32_t swl_widest_line(uint32_t xdpi, uint32_t ydpi, uint32_t colors, uint32_t bits) {
    if (bits != 1 && bits != 2) return 0;
    const auto fits = [&](uint32_t width) {
        const JobProp job = LineOf(width, xdpi, ydpi, colors, bits);
        return sl::JobPropProblem(&job) == nullptr;
    };
    // The check is monotone in the width: the widest line that passes it.
    uint32_t low = 8, high = 2 * sl::MAX_SLICE_NUMBER;
    if (!fits(low)) return 0;
    while (low < high) {
        const uint32_t mid = low + (high - low + 1) / 2;
        if (fits(mid))
            low = mid;
        else
            high = mid - 1;
    }
    return low;
}

uint32_t swl_longest_job(void) { return UINT32_MAX; }

}  // extern "C"
