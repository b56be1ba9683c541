#include "access_policy.h"

#include <algorithm>
#include <iterator>

namespace printerapp {

namespace {

// What anyone may do: print, and ask about the printer and the system.
// Get-Jobs is asked on the client's behalf (its own jobs only; the gate
// narrows it), Get-Job-Attributes checks the owner.
constexpr ipp_op_t kAnyone[] = {
    IPP_OP_PRINT_JOB,
    IPP_OP_VALIDATE_JOB,
    IPP_OP_CREATE_JOB,
    IPP_OP_GET_JOBS,
    IPP_OP_GET_PRINTER_ATTRIBUTES,
    IPP_OP_GET_PRINTER_SUPPORTED_VALUES,
    IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS,
    IPP_OP_GET_SUBSCRIPTION_ATTRIBUTES,
    IPP_OP_GET_SUBSCRIPTIONS,
    IPP_OP_RENEW_SUBSCRIPTION,
    IPP_OP_CANCEL_SUBSCRIPTION,
    IPP_OP_GET_NOTIFICATIONS,
    IPP_OP_IDENTIFY_PRINTER,
    IPP_OP_VALIDATE_DOCUMENT,
    IPP_OP_GET_SYSTEM_ATTRIBUTES,
    IPP_OP_GET_PRINTERS,
    IPP_OP_CANCEL_MY_JOBS,  // the gate names the client as the user
};

// What touches one job: its owner's or an administrator's.
constexpr ipp_op_t kJobOwner[] = {
    IPP_OP_SEND_DOCUMENT,  IPP_OP_CANCEL_JOB,         IPP_OP_GET_JOB_ATTRIBUTES, IPP_OP_HOLD_JOB,
    IPP_OP_RELEASE_JOB,    IPP_OP_RESTART_JOB,        IPP_OP_SET_JOB_ATTRIBUTES, IPP_OP_CLOSE_JOB,
    IPP_OP_CREATE_JOB_SUBSCRIPTIONS, IPP_OP_RESUBMIT_JOB,
};

template <size_t N>
bool Listed(const ipp_op_t (&ops)[N], ipp_op_t op) {
    return std::find(std::begin(ops), std::end(ops), op) != std::end(ops);
}

// A printer's own status page (/NAME) or its icons (/NAME/icon-*.png).
bool PrinterStatusPage(const std::string &path, bool (*is_printer)(const std::string &, void *), void *data) {
    const size_t slash = path.find('/', 1);
    const std::string name = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    if (name.empty() || !is_printer(name, data)) return false;
    if (slash == std::string::npos) return true;
    const std::string leaf = path.substr(slash + 1);
    return leaf == "icon-sm.png" || leaf == "icon-md.png" || leaf == "icon-lg.png";
}

}  // namespace

Access AccessOfOperation(ipp_op_t op) {
    if (Listed(kAnyone, op)) return Access::kAnyone;
    if (Listed(kJobOwner, op)) return Access::kJobOwner;
    // Everything else changes a printer or the system, or jobs of others
    // (Cancel-Jobs, Purge-Jobs, Cancel-Current-Job), or is unknown.
    return Access::kAdministrator;
}

Access AccessOfPage(const std::string &method, const std::string &path, bool (*is_printer)(const std::string &, void *),
                    void *data) {
    if (method != "GET" && method != "HEAD") return Access::kAdministrator;
    if (path == "/" || path == "/style.css" || path == "/favicon.png" || path == "/navicon.png")
        return Access::kAnyone;
    if (PrinterStatusPage(path, is_printer, data)) return Access::kAnyone;
    // Job lists, the log, sheets, settings and every form.
    return Access::kAdministrator;
}

}  // namespace printerapp
