// Documents PAPPL does not stream as raster (PNG, JPEG, PDF, PostScript):
// the front end reads them, as swathprint does (Ghostscript renders PDF and
// PostScript in a process of its own, within bounds), and the pages stream
// row by row to the printer. A damaged or short document ends the job
// aborted with its reason; copies are printed by reading the document again.
#pragma once

#include <pappl/pappl.h>

namespace printerapp {

// The driver's own document format. PAPPL looks for a filter from a job's
// format to the driver's format before its own image loaders, so with this
// format every document but PWG and Apple raster (streamed to the raster
// callbacks) is read by the front end. A client may not send it.
inline constexpr const char *kPrivateRasterType = "application/vnd.swathlink-raster";

void AddDocumentFilters(pappl_system_t *system);

}  // namespace printerapp
