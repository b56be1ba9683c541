/*
 * Deletes a named printer on a running server over IPP. The target comes from -d or -u. The code
 * connects either to the local server's domain socket or to the URI's host, looks up the printer's
 * id by name with Get-System-Attributes, then sends Delete-Printer for that id. DeletePrinter
 * returns false when it cannot handle the command (bad arguments, or no local server to reach).
 * Otherwise it returns true with the exit status in *status.
 */
#include "printer_delete.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <pappl/pappl.h>

#include "app.h"

namespace printerapp {

namespace {

// The timeout for each connection attempt, in milliseconds.
constexpr int kTimeoutMs = 30000;
// With -u, the printer's name is everything in the URI after this resource.
constexpr const char *kPrintResource = "/ipp/print/";

struct Target {
    std::string name;  // the printer's name
    std::string uri;   // the printer's URI when given; empty: the local server
};

// Reads arguments from argv[2] onward. Each flag needs a value after it, and an unknown flag or a
// missing value gives false.
bool ParseArguments(int argc, char **argv, Target *target) {
    for (int i = 2; i < argc; ++i) {
        const bool has_value = i + 1 < argc;
        if (!std::strcmp(argv[i], "-d") && has_value)
            target->name = argv[++i];
        else if (!std::strcmp(argv[i], "-u") && has_value)
            target->uri = argv[++i];
        else
            return false;
    }
    if (!target->uri.empty()) {
        const size_t at = target->uri.find(kPrintResource);
        if (at == std::string::npos) return false;
        target->name = target->uri.substr(at + std::strlen(kPrintResource));
    }
    return !target->name.empty();
}

// The server papplMainloop's sub-commands talk to: its domain socket, the
// user's own server first, then root's.
http_t *ConnectLocal() {
    char path[1024];
    // For uid 1000 this is "<temp dir>/<app name>1000.sock".
    std::snprintf(path, sizeof path, "%s/%s%d.sock", papplGetTempDir(), kAppName, static_cast<int>(getuid()));
    // Root skips the per-user socket and goes straight to the system one.
    http_t *http = getuid() ? httpConnect2(path, 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1,
                                           kTimeoutMs, nullptr)
                            : nullptr;
    if (!http) {
        std::snprintf(path, sizeof path, "/run/%s.sock", kAppName);
        http =
            httpConnect2(path, 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, kTimeoutMs, nullptr);
    }
    return http;
}

http_t *ConnectUri(const std::string &uri) {
    // Only the host, port and scheme are used; the user and resource parts are read and dropped.
    char scheme[32], userpass[256], host[256], resource[1024];
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme, userpass, sizeof userpass,
                        host, sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK)
        return nullptr;
    // Only an "ipps" URI forces TLS; any other scheme encrypts only if the server asks.
    const http_encryption_t encryption =
        !std::strcmp(scheme, "ipps") ? HTTP_ENCRYPTION_ALWAYS : HTTP_ENCRYPTION_IF_REQUESTED;
    return httpConnect2(host, port, nullptr, AF_UNSPEC, encryption, 1, kTimeoutMs, nullptr);
}

// The printer's id from the system's list of printers; 0 when none has the name.
int PrinterIdOf(http_t *http, const std::string &name) {
    // Asks only for system-configured-printers, which holds one collection per printer, each with
    // its name and id.
    ipp_t *request = ippNewRequest(IPP_OP_GET_SYSTEM_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "system-uri", nullptr,
                 "ipp://localhost/ipp/system");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "system-configured-printers");
    ipp_t *response = cupsDoRequest(http, request, "/ipp/system");
    int id = 0;
    ipp_attribute_t *printers =
        ippFindAttribute(response, "system-configured-printers", IPP_TAG_BEGIN_COLLECTION);
    // The loop stops at the first printer whose name matches exactly.
    for (int i = 0; i < ippGetCount(printers) && !id; ++i) {
        ipp_t *printer = ippGetCollection(printers, i);
        const char *printer_name =
            ippGetString(ippFindAttribute(printer, "printer-name", IPP_TAG_ZERO), 0, nullptr);
        if (printer_name && name == printer_name)
            id = ippGetInteger(ippFindAttribute(printer, "printer-id", IPP_TAG_INTEGER), 0);
    }
    ippDelete(response);
    return id;
}

// The response is dropped unread; success is taken from cupsLastError, the status of this request.
bool DeleteById(http_t *http, int id) {
    ipp_t *request = ippNewRequest(IPP_OP_DELETE_PRINTER);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "system-uri", nullptr,
                 "ipp://localhost/ipp/system");
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "printer-id", id);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippDelete(cupsDoRequest(http, request, "/ipp/system"));
    return cupsLastError() == IPP_STATUS_OK;
}

}  // namespace

// The returned bool says whether the command was handled here; *status is set only when it returns
// true.
bool DeletePrinter(int argc, char **argv, int *status) {
    Target target;
    if (!ParseArguments(argc, argv, &target)) return false;
    http_t *http = target.uri.empty() ? ConnectLocal() : ConnectUri(target.uri);
    if (!http) {
        if (target.uri.empty()) return false;  // PAPPL starts a server of its own to ask
        // A remote server that cannot be reached is still handled, with exit status 1, since there
        // is nothing to fall back to.
        std::fprintf(stderr, "%s: cannot reach %s\n", kAppName, target.uri.c_str());
        *status = 1;
        return true;
    }
    // An id of 0 means no printer matched; cupsLastErrorString then reports the lookup request's
    // message.
    const int id = PrinterIdOf(http, target.name);
    if (id == 0) {
        std::fprintf(stderr, "%s: no printer named %s: %s\n", kAppName, target.name.c_str(),
                     cupsLastErrorString());
        *status = 1;
    } else if (!DeleteById(http, id)) {
        std::fprintf(stderr, "%s: cannot delete %s: %s\n", kAppName, target.name.c_str(),
                     cupsLastErrorString());
        *status = 1;
    } else {
        *status = 0;
    }
    // The connection is closed on every path that opened it.
    httpClose(http);
    return true;
}

}  // namespace printerapp
