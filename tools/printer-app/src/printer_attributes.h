// What the printer tells IPP clients beyond what PAPPL fills from the driver
// data: the attributes IPP 2.x and IPP Everywhere clients look for (which job
// and printer attributes may be set, rendering intents, the ink supplies,
// how the printer identifies itself) and the identify action itself.
#pragma once

#include <pappl/pappl.h>

namespace printerapp {

// The extra printer attributes for the driver callback's `attrs` (a new
// ipp_t the printer owns from then on).
ipp_t *ExtraPrinterAttributes();

// Fills the driver data's identify fields and the rest PAPPL reports from
// the driver data alone (orientation, supplies flag).
void SetConformanceDefaults(pappl_pr_driver_data_t *data);

// The printer's inks as PAPPL's supply list (levels are not known: the
// board does not report them).
void SetSupplies(pappl_printer_t *printer, bool black_only);

}  // namespace printerapp
