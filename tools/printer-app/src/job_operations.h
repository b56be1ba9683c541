// The job operations IPP/2.1 asks for that PAPPL 1.3.1 does not have:
// Set-Job-Attributes (a job's hold), Purge-Jobs and Restart-Job, answered
// through PAPPL's hook for operations it does not know.
#pragma once

#include <pappl/pappl.h>

namespace printerapp {

// The operations this adds, for operations-supported.
extern const ipp_op_t kAddedOperations[3];

// PAPPL's operation callback: true when the operation was answered.
bool AnswerJobOperation(pappl_client_t *client, void *data);

}  // namespace printerapp
