// What the test process holds at a moment: resident memory, open
// descriptors, threads and memory mappings, read from /proc/self. Tests
// compare two readings to show a job left nothing running or open.
#pragma once

#include <cstddef>
#include <string>

namespace sl::test {

struct ProcessUsage {
    long residentKb = -1;
    size_t descriptors = 0;
    size_t threads = 0;
    size_t mappings = 0;
};

ProcessUsage MeasureProcess();

// The same reading, taken once the threads number no more than `threads`
// or a second has passed. A joined thread's task can still be listed for a
// moment: the kernel wakes the joiner before it reaps the task. A thread
// left running stays past the second and is counted.
ProcessUsage MeasureProcessSettled(size_t threads);

// "resident 1234 kB, 9 descriptors, 3 threads, 410 mappings", for messages.
std::string Describe(const ProcessUsage &u);

}  // namespace sl::test
