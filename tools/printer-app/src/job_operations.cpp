/*
 * Adds three IPP job operations that PAPPL leaves to an application through its callback for
 * operations it does not know. AnswerJobOperation sorts the request by operation: Purge-Jobs
 * cancels every job of the printer, but only for an authorized client; Set-Job-Attributes may
 * change only a job's hold; Restart-Job is always refused. For any other operation, or a request
 * with no printer, it returns false so that PAPPL answers the request itself.
 */
#include "job_operations.h"

#include <cstring>

namespace printerapp {

// The same three operations that AnswerJobOperation's branches answer.
const ipp_op_t kAddedOperations[3] = {IPP_OP_RESTART_JOB, IPP_OP_PURGE_JOBS, IPP_OP_SET_JOB_ATTRIBUTES};

namespace {

// Null when the request is not for a printer or has no integer job-id; the caller then answers
// not-found.
pappl_job_t *JobOf(pappl_client_t *client) {
    pappl_printer_t *printer = papplClientGetPrinter(client);
    ipp_attribute_t *id = ippFindAttribute(papplClientGetRequest(client), "job-id", IPP_TAG_INTEGER);
    return printer && id ? papplPrinterFindJob(printer, ippGetInteger(id, 0)) : nullptr;
}

// Only the hold can change: PAPPL keeps a job's other attributes to itself.
void SetJobAttributes(pappl_client_t *client, pappl_job_t *job) {
    ipp_t *request = papplClientGetRequest(client);
    ipp_attribute_t *hold = ippFindAttribute(request, "job-hold-until", IPP_TAG_ZERO);
    // Every job-group attribute other than the hold is checked before anything changes, so a
    // refused request leaves the job untouched.
    for (ipp_attribute_t *a = ippFirstAttribute(request); a; a = ippNextAttribute(request)) {
        if (ippGetGroupTag(a) == IPP_TAG_JOB && a != hold) {
            papplClientRespondIPP(client, IPP_STATUS_ERROR_ATTRIBUTES_NOT_SETTABLE, "Only job-hold-until may be set.");
            return;
        }
    }
    const char *until = hold ? ippGetString(hold, 0, nullptr) : nullptr;
    if (!until) {
        papplClientRespondIPP(client, IPP_STATUS_ERROR_BAD_REQUEST, "No job-hold-until given.");
        return;
    }
    const char *user = papplClientGetUsername(client);
    // "no-hold" releases the job; any other value is passed to papplJobHold as the hold's keyword,
    // on the requesting user's behalf.
    const bool done = !std::strcmp(until, "no-hold") ? papplJobRelease(job, user)
                                                     : papplJobHold(job, user, until, 0);
    if (done)
        papplClientRespondIPP(client, IPP_STATUS_OK, nullptr);
    else
        papplClientRespondIPP(client, IPP_STATUS_ERROR_NOT_POSSIBLE, "The job's hold cannot change now.");
}

}  // namespace

bool AnswerJobOperation(pappl_client_t *client, void *) {
    const ipp_op_t op = papplClientGetOperation(client);
    pappl_printer_t *printer = papplClientGetPrinter(client);
    // A request addressed to the system rather than a printer is left to PAPPL.
    if (!printer) return false;
    if (op == IPP_OP_PURGE_JOBS) {
        // HTTP_STATUS_CONTINUE is PAPPL's answer for an authorized client; any other status means
        // the request is refused.
        if (papplClientIsAuthorized(client) != HTTP_STATUS_CONTINUE) {
            papplClientRespondIPP(client, IPP_STATUS_ERROR_FORBIDDEN, "Only an administrator may purge jobs.");
            return true;
        }
        papplPrinterCancelAllJobs(printer);
        papplClientRespondIPP(client, IPP_STATUS_OK, nullptr);
        return true;
    }
    // Returning false lets PAPPL answer every other operation itself.
    if (op != IPP_OP_RESTART_JOB && op != IPP_OP_SET_JOB_ATTRIBUTES) return false;
    pappl_job_t *job = JobOf(client);
    if (!job) {
        papplClientRespondIPP(client, IPP_STATUS_ERROR_NOT_FOUND, "No such job.");
    } else if (op == IPP_OP_SET_JOB_ATTRIBUTES) {
        SetJobAttributes(client, job);
    } else {
        // A job's document is not kept once it has printed.
        papplClientRespondIPP(client, IPP_STATUS_ERROR_NOT_POSSIBLE, "The job's document is no longer kept.");
    }
    return true;
}

}  // namespace printerapp
