/* A program that prints through the installed handle library (found with
 * pkg-config swathlink-handle): it opens a printer on FOLDER pointed at the
 * board, prints one small job, and checks each call's result and the job's
 * report.
 *
 * usage: handle_host FOLDER BOARD-ADDRESS   (the PC is 127.0.0.1)
 * Exit 0 when the job printed and its report says so; 1 otherwise; 2 on
 * bad usage. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <swathlink/swathlink_handle.h>

enum { kWidth = 720, kLines = 240, kColors = 4 };

static int expect(swl_printer *printer, const char *call, swl_result result) {
    if (result == SWL_OK) return 1;
    fprintf(stderr, "handle_host: %s: %s (%s)\n", call, swl_result_name(result), swl_printer_error(printer));
    return 0;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: handle_host FOLDER BOARD-ADDRESS\n");
        return 2;
    }
    swl_printer *printer = NULL;
    if (!expect(NULL, "swl_printer_open_at", swl_printer_open_at(argv[1], argv[2], "127.0.0.1", &printer)))
        return 1;

    JobProp job;
    memset(&job, 0, sizeof job);
    job.XDPI = 360;
    job.YDPI = 720;
    job.Width = kWidth;
    job.BytesPerLine = kWidth / 4; /* 2 bits per pixel */
    job.Height = kLines;
    job.Colors = kColors;
    if (swl_widest_line(job.XDPI, job.YDPI, kColors, 2) < kWidth) {
        fprintf(stderr, "handle_host: the library says %d dots do not fit\n", kWidth);
        return 1;
    }

    /* Every plane a band of the largest dots, one plane at a time down the page. */
    static uint8_t line[kColors * (kWidth / 4)];
    int ok = expect(printer, "swl_job_start", swl_job_start(printer, &job));
    for (int y = 0; ok && y < kLines; ++y) {
        memset(line, 0, sizeof line);
        const int plane = y * kColors / kLines;
        memset(line + plane * (kWidth / 4), 0xFF, kWidth / 4);
        ok = expect(printer, "swl_job_write", swl_job_write(printer, line, sizeof line));
    }
    ok = ok && expect(printer, "swl_job_finish", swl_job_finish(printer));
    swl_job_report report;
    memset(&report, 0, sizeof report);
    report.size = sizeof report;
    ok = expect(printer, "swl_job_close", swl_job_close(printer, &report)) && ok;
    swl_printer_close(printer);
    if (!ok) return 1;
    if (report.end != SWL_JOB_COMPLETED || report.lines != kLines || report.swaths_accepted != report.swaths_sent) {
        fprintf(stderr, "handle_host: the report says end %d, %u lines, %u of %u swaths accepted\n", (int)report.end,
                (unsigned)report.lines, (unsigned)report.swaths_accepted, (unsigned)report.swaths_sent);
        return 1;
    }
    printf("handle_host: printed %d lines in %u swaths\n", kLines, (unsigned)report.swaths_sent);
    return 0;
}
