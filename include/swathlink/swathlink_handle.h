/*
 * swathlink_handle - the printer as a handle, for programs that print
 * through the driver and want to know what happened.
 *
 * The eleven entry points of <swathlink/swathlink.h> act on one printer per
 * process and answer 1 or 0. This interface, built from the same core into
 * its own library (libswathlink_handle), gives each printer a handle, each
 * call a result code, each failure a reason in words, and each job a report:
 *
 *     swl_printer *printer;
 *     if (swl_printer_open("/srv/printers/left", &printer) != SWL_OK) ...
 *     if (swl_job_start(printer, &job) != SWL_OK)
 *         fprintf(stderr, "%s\n", swl_printer_error(printer));
 *     for (each line) swl_job_write(printer, line, bytes);
 *     swl_job_finish(printer);
 *     swl_job_report report = {sizeof report};
 *     swl_result r = swl_job_close(printer, &report);
 *     swl_printer_close(printer);
 *
 * Threads. Each handle has one host thread at a time: job_start,
 * job_write, job_finish, job_close, job_last_report, printer_error and
 * printer_close are that thread's, and the caller keeps them from running
 * on one handle from two threads at once. swl_printer_abort, swl_printer_pause and
 * swl_printer_continue may come from any thread at any time, also while
 * the host thread waits inside another call, until swl_printer_close.
 * Handles are independent: several print at once, each on its own board.
 * The capability queries (swl_resolution_at, swl_widest_line,
 * swl_longest_job) are pure and may be called from any thread.
 */
#ifndef SWATHLINK_HANDLE_H
#define SWATHLINK_HANDLE_H

#include <stddef.h>
#include <stdint.h>

#include "swathlink/swathlink.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct swl_printer swl_printer;

/* One result family for every call. */
typedef enum swl_result {
    SWL_OK = 0,
    SWL_INVALID = 1,       /* a null handle or pointer, or an address that is not one */
    SWL_REFUSED = 2,       /* the job does not fit the printer (see swl_printer_error) */
    SWL_NO_MEMORY = 3,     /* the job's memory could not be taken */
    SWL_NO_BOARD = 4,      /* the board could not be reached or did not open the job */
    SWL_ABORTED = 5,       /* the job was aborted (by the host or the board) */
    SWL_STOPPED = 6,       /* the board stopped the job before it was complete */
    SWL_FAILED = 7,        /* a fatal error ended the job */
    SWL_NOT_DELIVERED = 8, /* the job did not print: its swaths never all reached the board,
                              or the board does not know the job (it restarted mid-job) */
    SWL_NO_FOLDER = 9      /* the status folder cannot be made or written */
} swl_result;

/* The result's name ("SWL_OK", ...); "SWL_?" for a value not listed. */
const char *swl_result_name(swl_result result);

/* --- A printer ----------------------------------------------------------- */

/* Opens a printer on `status_folder` (made if missing): the status file
 * shared with the companion application, which names the board and this
 * computer's address, and the parameter files. NULL or "": the system's
 * folder. On SWL_OK *printer is a new handle; otherwise *printer is NULL. */
swl_result swl_printer_open(const char *status_folder, swl_printer **printer);

/* The same, with the board's and this computer's IPv4 addresses given
 * ("192.168.1.50"): they are written to the folder's status file, where
 * the companion application sees them too. */
swl_result swl_printer_open_at(const char *status_folder, const char *board_address, const char *pc_address,
                               swl_printer **printer);

/* Closes a running job (as swl_job_close) and frees the handle. NULL is
 * ignored. */
void swl_printer_close(swl_printer *printer);

/* Why the handle's last call failed, in one sentence; "" when it did not.
 * Valid until the handle's next call. */
const char *swl_printer_error(const swl_printer *printer);

/* Abort the running job (it ends SWL_ABORTED at its next call), pause it
 * (the board holds the carriage) and let it continue. Any thread, any time;
 * SWL_OK also when no job runs. */
swl_result swl_printer_abort(swl_printer *printer);
swl_result swl_printer_pause(swl_printer *printer);
swl_result swl_printer_continue(swl_printer *printer);

/* --- A job --------------------------------------------------------------- */

/* Starts a job of the given properties (see JobProp in swathlink.h): reads
 * the status file, connects to the board and creates the job there.
 * SWL_REFUSED when the properties do not fit (a resolution the head cannot
 * place, a line too wide); SWL_NO_BOARD when the board does not answer.
 * A job already running is left running and the call answers SWL_REFUSED. */
swl_result swl_job_start(swl_printer *printer, const JobProp *job);

/* Whole raster lines of the running job, planes back to back as JobProp
 * says; `size` a multiple of one line. May wait while the board is paused
 * or the queue is full (every wait is bounded). SWL_ABORTED, SWL_STOPPED or
 * SWL_NOT_DELIVERED once the job has ended that way: stop writing and close
 * the job. SWL_REFUSED when no job runs. */
swl_result swl_job_write(swl_printer *printer, const uint8_t *lines, uint32_t size);

/* No more lines: completes the last swaths with empty lines. */
swl_result swl_job_finish(swl_printer *printer);

/* How a job ended. */
typedef enum swl_job_end {
    SWL_JOB_NONE = 0,                /* no job has ended on this handle */
    SWL_JOB_COMPLETED = 1,           /* every swath reached the board and it printed them */
    SWL_JOB_ABORTED_BY_HOST = 2,     /* swl_printer_abort (or the companion's stop) */
    SWL_JOB_CANCELLED_AT_PRINTER = 3, /* the operator cancelled it at the printer */
    SWL_JOB_STOPPED_BY_BOARD = 4,    /* the board stopped it for its own reasons */
    SWL_JOB_NOT_DELIVERED = 5        /* it did not print (see SWL_NOT_DELIVERED) */
} swl_job_end;

/* What a job did, filled in by swl_job_close and swl_job_last_report. */
typedef struct swl_job_report {
    uint32_t size;            /* set by the caller: sizeof(swl_job_report) */
    swl_job_end end;
    uint32_t lines;           /* raster lines the host gave */
    uint32_t swaths_sent;     /* swaths handed to the board */
    uint32_t swaths_accepted; /* of those, the ones the board took */
    uint32_t link_drops;      /* times the connection to the board was lost */
    uint32_t link_returns;    /* times it was made again */
} swl_job_report;

/* Sends the last swaths, ends the job on the board and destroys it. SWL_OK
 * when the job printed or the host aborted it; SWL_STOPPED when the board
 * stopped it (cancelled at the printer, or its own stop); SWL_NOT_DELIVERED
 * when it did not print. `report` (may be NULL) receives the job's report.
 * SWL_OK with an end of SWL_JOB_NONE when no job runs. */
swl_result swl_job_close(swl_printer *printer, swl_job_report *report);

/* The report of the last job that ended on this handle. */
swl_result swl_job_last_report(const swl_printer *printer, swl_job_report *report);

/* --- What the printer accepts -------------------------------------------- */

/* The resolution pairs a job may ask for, lowest first: the `index`-th
 * (from 0) into *xdpi and *ydpi. SWL_INVALID past the last one. */
swl_result swl_resolution_at(uint32_t index, uint32_t *xdpi, uint32_t *ydpi);

/* The widest line, in dots, a job of `colors` planes at `bits` bits a dot
 * (1 or 2) may have at this resolution; 0 when the resolution is not
 * accepted. */
uint32_t swl_widest_line(uint32_t xdpi, uint32_t ydpi, uint32_t colors, uint32_t bits);

/* The most raster lines one job may have. */
uint32_t swl_longest_job(void);

#ifdef __cplusplus
}
#endif

#endif /* SWATHLINK_HANDLE_H */
