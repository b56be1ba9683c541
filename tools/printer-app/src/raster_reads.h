// Whether a raster page's data ended early. PAPPL 1.3.1 reads a PWG or Apple
// raster stream itself and, when a page's data ends before the lines its
// header declared, logs it and hands the driver white lines for the rest:
// the job would complete after feeding blank paper. Its reads go through
// libcups' cupsRasterReadPixels, which this program defines over (the
// dynamic linker looks in the program before libcups): each failed read is
// counted on the thread that made it, the thread that also calls the
// driver's raster callbacks.
#pragma once

#include <cstdint>

namespace printerapp {

// Raster reads that failed on this thread so far.
uint64_t FailedRasterReads();

}  // namespace printerapp
