/*
 * Takes readings of the process from /proc/self, so it works only where that tree exists, as on
 * Linux. Descriptors and threads are counted as entries of the fd and task folders, resident
 * memory is read from the VmRSS line of status, and mappings are the lines of maps.
 * MeasureProcessSettled first waits for the thread count to fall, then takes the same reading as
 * MeasureProcess.
 */
#include "support/process_usage.h"

#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace sl::test {

namespace {

// Skips every name starting with a dot, which drops "." and "..". A folder that cannot be opened
// counts as 0.
size_t CountEntries(const char *dir) {
    size_t n = 0;
    if (DIR *d = opendir(dir)) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

// Returns -1 when the status file cannot be opened or has no VmRSS line, so callers can tell
// "unknown" from a real size.
long ResidentKb() {
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmRSS: %ld", &kb) == 1) break;
    std::fclose(f);
    return kb;
}

// Counts newline characters, one per mapping line. A file that cannot be opened gives 0.
size_t CountLines(const char *path) {
    FILE *f = std::fopen(path, "r");
    if (!f) return 0;
    size_t n = 0;
    for (int c; (c = std::fgetc(f)) != EOF;)
        if (c == '\n') ++n;
    std::fclose(f);
    return n;
}

}  // namespace

ProcessUsage MeasureProcess() {
    ProcessUsage u;
    // Descriptors first: the readers below open files of their own.
    u.descriptors = CountEntries("/proc/self/fd");
    u.threads = CountEntries("/proc/self/task");
    u.residentKb = ResidentKb();
    u.mappings = CountLines("/proc/self/maps");
    return u;
}

ProcessUsage MeasureProcessSettled(size_t threads) {
    using Clock = std::chrono::steady_clock;
    // A one-second limit, so a thread that never ends cannot hang the test; it is simply counted.
    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(1);
    // Polls every 5 ms until the task count is down to the expected number or the limit passes.
    while (CountEntries("/proc/self/task") > threads && Clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return MeasureProcess();
}

std::string Describe(const ProcessUsage &u) {
    return "resident " + std::to_string(u.residentKb) + " kB, " + std::to_string(u.descriptors) +
           " descriptors, " + std::to_string(u.threads) + " threads, " + std::to_string(u.mappings) +
           " mappings";
}

}  // namespace sl::test
