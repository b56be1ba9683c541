// The delete sub-command, done by the application: PAPPL 1.3.1's reads the
// printer's id from its printer-id attribute, which a printer added while
// the server runs reports as 0 (the attribute is made before the printer
// has its id), and then fails. The system's list of printers
// (system-configured-printers) has every printer's real id.
#pragma once

namespace printerapp {

// `delete -d NAME` or `delete -u PRINTER-URI`: true when the command is
// one this handles, with its exit status in *status. False leaves the
// command to PAPPL (other options, or no server running to ask).
bool DeletePrinter(int argc, char **argv, int *status);

}  // namespace printerapp
