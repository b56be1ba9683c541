// What a client on the network may do without signing in: print, ask about
// the printer and its own jobs. Changing a printer or the system, touching
// another user's job, and reading what other users printed (job names, the
// log, the last sheet) need an administrator.
#pragma once

#include <string>

#include <cups/ipp.h>

namespace printerapp {

enum class Access {
    kAnyone,        // printing and asking
    kJobOwner,      // the job's owner, or an administrator
    kAdministrator,
};

// Who may perform an IPP operation.
Access AccessOfOperation(ipp_op_t op);
// Who may fetch or post a web page: `path` without its query;
// `is_printer` tells whether a name is a printer's (its status page is
// /NAME).
Access AccessOfPage(const std::string &method, const std::string &path, bool (*is_printer)(const std::string &, void *),
                    void *data);

}  // namespace printerapp
