/*
 * Stands between network clients and PAPPL, which is reached only on loopback. NetworkGate listens
 * on the host's non-loopback addresses, serves each accepted connection on its own detached
 * thread, and relays each request to PAPPL's port over a fresh plain loopback connection. A
 * connection that opens with a TLS handshake byte is encrypted and its Authorization header is
 * checked by CheckLogin; plain connections are never signed in. IPP POSTs are read, checked
 * against the access policy, narrowed to the requesting user and relayed with their document,
 * while other requests are passed through as web pages with cookies and redirects rewritten.
 * Listen must run before Start, because the accept loop polls only the listeners present when it
 * begins; Stop wakes that loop through a pipe and uses connections_ under mutex_ to wait for
 * serving threads.
 */
#include "network_gate.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "access_policy.h"
#include "job_operations.h"

namespace printerapp {

namespace {

// Serve uses this both for the wait before the first byte and in httpWait between requests, so a
// client silent for 30 s at either point is dropped.
constexpr int kIdleMs = 30000;      // a kept-alive connection with nothing to say is closed
// Timeout in milliseconds that httpConnect2 is given for each loopback connection to PAPPL.
constexpr int kUpstreamMs = 30000;  // PAPPL answers on loopback
// AcceptLoop closes a newly accepted client at once while this many connections are being served,
// which bounds the number of serving threads.
constexpr int kMaxConnections = 256;
// How long Stop waits for serving threads to leave connections_ after their sockets are shut down;
// after that it goes on regardless.
constexpr auto kStopWait = std::chrono::seconds(5);
constexpr unsigned char kTlsHandshake = 0x16;  // the first byte of a TLS client hello
// Sent as WWW-Authenticate by Answer when asked to challenge, so the client offers HTTP Basic
// credentials.
constexpr const char *kChallenge = "Basic realm=\"swathlink-printer\", charset=\"UTF-8\"";
constexpr const char *kSignInOverTls =
    "Sign in as an administrator over TLS (ipps:// or https://) to do this.";

bool IsLoopback(const sockaddr *a) {
    if (a->sa_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in *>(a)->sin_addr.s_addr) >> 24) == 127;
    if (a->sa_family == AF_INET6) return IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6 *>(a)->sin6_addr);
    return true;  // nothing else is served
}

// AddressesOf skips IPv6 link-local addresses, so none gets a listener.
bool IsLinkLocal6(const sockaddr *a) {
    return a->sa_family == AF_INET6 && IN6_IS_ADDR_LINKLOCAL(&reinterpret_cast<const sockaddr_in6 *>(a)->sin6_addr);
}

// A listening socket on `a` at `port`, or -1.
int ListenOn(const sockaddr *a, int port) {
    // Copies the address so the port can be set without touching the caller's copy; only IPv4 and
    // IPv6 reach this, because AddressesOf keeps nothing else.
    sockaddr_storage address{};
    socklen_t length = 0;
    if (a->sa_family == AF_INET) {
        length = sizeof(sockaddr_in);
        std::memcpy(&address, a, length);
        reinterpret_cast<sockaddr_in *>(&address)->sin_port = htons(static_cast<uint16_t>(port));
    } else {
        length = sizeof(sockaddr_in6);
        std::memcpy(&address, a, length);
        reinterpret_cast<sockaddr_in6 *>(&address)->sin6_port = htons(static_cast<uint16_t>(port));
    }
    const int fd = socket(a->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The IPv6 socket takes IPv6 only, because each IPv4 address gets its own socket.
    if (a->sa_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), length) < 0 || listen(fd, 64) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The addresses `host` names, loopback aside ("*": the machine's own now).
std::vector<sockaddr_storage> AddressesOf(const std::string &host) {
    std::vector<sockaddr_storage> out;
    auto keep = [&](const sockaddr *a) {
        if ((a->sa_family != AF_INET && a->sa_family != AF_INET6) || IsLoopback(a) || IsLinkLocal6(a)) return;
        sockaddr_storage s{};
        std::memcpy(&s, a, a->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
        out.push_back(s);
    };
    // For "*", the interfaces' addresses at this moment are used; addresses that appear later get
    // no listener.
    if (host == "*") {
        ifaddrs *list = nullptr;
        if (getifaddrs(&list) == 0) {
            for (ifaddrs *i = list; i; i = i->ifa_next)
                if (i->ifa_addr) keep(i->ifa_addr);
            freeifaddrs(list);
        }
        return out;
    }
    addrinfo hints{}, *found = nullptr;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0) {
        for (addrinfo *i = found; i; i = i->ai_next) keep(i->ai_addr);
        freeaddrinfo(found);
    }
    return out;
}

// ReadHeader calls this only for GET, HEAD and POST, so "OTHER" does not come back from it.
const char *MethodOf(http_state_t state) {
    switch (state) {
    case HTTP_STATE_GET: return "GET";
    case HTTP_STATE_HEAD: return "HEAD";
    case HTTP_STATE_POST: return "POST";
    default: return "OTHER";
    }
}

// One request as the gate sees it: who asks, over what, for what.
struct Request {
    http_t *client = nullptr;
    std::string method, uri, path, host;
    bool tls = false;
    Login login = Login::kNone;
    std::string user;  // signed in: the user; else the name the client gives
};

// An HTTP answer of the gate's own; false when the client is gone.
bool Answer(http_t *client, http_status_t status, const std::string &text, bool challenge) {
    httpClearFields(client);
    if (challenge) httpSetField(client, HTTP_FIELD_WWW_AUTHENTICATE, kChallenge);
    httpSetField(client, HTTP_FIELD_CONTENT_TYPE, "text/plain; charset=utf-8");
    httpSetLength(client, text.size());
    if (httpWriteResponse(client, status) < 0) return false;
    if (!text.empty() && httpWrite2(client, text.data(), text.size()) < 0) return false;
    return httpFlushWrite(client) >= 0;
}

// Resets the message to IDLE so it is written from its start, then calls ippWrite until the whole
// message is out (DATA) or it fails.
bool WriteIpp(http_t *http, ipp_t *message) {
    ippSetState(message, IPP_STATE_IDLE);
    for (;;) {
        const ipp_state_t state = ippWrite(http, message);
        if (state == IPP_STATE_DATA) return true;
        if (state == IPP_STATE_ERROR) return false;
    }
}

// DATA means the attributes are complete; any document follows on the connection, and RelayBody
// copies it later.
bool ReadIpp(http_t *http, ipp_t *message) {
    for (;;) {
        const ipp_state_t state = ippRead(http, message);
        if (state == IPP_STATE_DATA) return true;
        if (state == IPP_STATE_ERROR) return false;
    }
}

bool AnswerIpp(http_t *client, ipp_t *response) {
    httpClearFields(client);
    httpSetField(client, HTTP_FIELD_CONTENT_TYPE, "application/ipp");
    // The response goes out with a Content-Length taken from ippLength rather than chunked.
    httpSetLength(client, ippLength(response));
    return httpWriteResponse(client, HTTP_STATUS_OK) >= 0 && WriteIpp(client, response) &&
           httpFlushWrite(client) >= 0;
}

// An IPP refusal: `status` with the reason for the client to show.
bool RefuseIpp(http_t *client, ipp_t *request, ipp_status_t status, const char *why) {
    // The response takes the request's id and version; the caller still owns and deletes
    // `request`.
    ipp_t *response = ippNewResponse(request);
    ippSetStatusCode(response, status);
    ippAddString(response, IPP_TAG_OPERATION, IPP_TAG_TEXT, "status-message", nullptr, why);
    const bool sent = AnswerIpp(client, response);
    ippDelete(response);
    return sent;
}

// An operation attribute set to `value`: in place when the request has it,
// else added at the end of the operation attributes (the groups must stay
// in order, or the request is malformed).
ipp_t *WithOperationAttribute(ipp_t *request, const char *name, ipp_tag_t tag, const std::string &value) {
    // Any existing copy is removed, then the message is rebuilt in order with the new attribute
    // inserted before the first non-operation attribute. For example, with operation attributes
    // charset, language and printer-uri followed by a job group, it lands after printer-uri.
    // `request` is deleted, so callers must use only the returned pointer.
    if (ipp_attribute_t *old = ippFindAttribute(request, name, IPP_TAG_ZERO)) ippDeleteAttribute(request, old);
    ipp_t *out = ippNew();
    int major = 0, minor = 0;
    major = ippGetVersion(request, &minor);
    ippSetVersion(out, major, minor);
    ippSetOperation(out, ippGetOperation(request));
    ippSetRequestId(out, ippGetRequestId(request));
    bool added = false;
    auto add = [&] {
        // A boolean is true only for the text "true".
        if (tag == IPP_TAG_BOOLEAN)
            ippAddBoolean(out, IPP_TAG_OPERATION, name, value == "true");
        else
            ippAddString(out, IPP_TAG_OPERATION, tag, name, nullptr, value.c_str());
        added = true;
    };
    for (ipp_attribute_t *a = ippFirstAttribute(request); a; a = ippNextAttribute(request)) {
        if (!added && ippGetGroupTag(a) != IPP_TAG_OPERATION) add();
        ippCopyAttribute(out, a, 0);
    }
    // A request holding only operation attributes gets the new one at its very end.
    if (!added) add();
    ippDelete(request);
    return out;
}

ipp_t *SetName(ipp_t *request, const char *name, const std::string &value) {
    return WithOperationAttribute(request, name, IPP_TAG_NAME, value);
}

// Uses job-id if present, otherwise the number after the last slash of job-uri
// (".../ipp/print/a/42" gives 42); returns 0 when there is neither or the text is not a number.
int JobIdOf(ipp_t *request) {
    if (ipp_attribute_t *id = ippFindAttribute(request, "job-id", IPP_TAG_INTEGER)) return ippGetInteger(id, 0);
    if (ipp_attribute_t *uri = ippFindAttribute(request, "job-uri", IPP_TAG_URI)) {
        const char *text = ippGetString(uri, 0, nullptr);
        const char *slash = text ? std::strrchr(text, '/') : nullptr;
        return slash ? std::atoi(slash + 1) : 0;
    }
    return 0;
}

// A connection to PAPPL on loopback, the request line sent with the
// client's Host; null when PAPPL does not answer.
http_t *OpenUpstream(int port, const Request &r) {
    // Always a plain IPv4 connection to 127.0.0.1. Fields are cleared once here and the client's
    // Host is set; callers add their own fields afterwards.
    http_t *up = httpConnect2("127.0.0.1", port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, kUpstreamMs, nullptr);
    if (!up) return nullptr;
    httpClearFields(up);
    httpSetField(up, HTTP_FIELD_HOST, r.host.c_str());
    return up;
}

// Copies what is left of the client's body to PAPPL; false when either side failed.
bool RelayBody(http_t *from, http_t *to) {
    // Reads 64 KiB at a time until httpRead2 returns 0 (the body ended), which is success, or a
    // negative value (a failure).
    char buffer[65536];
    ssize_t n;
    while ((n = httpRead2(from, buffer, sizeof buffer)) > 0)
        if (httpWrite2(to, buffer, size_t(n)) < 0) return false;
    return n == 0;
}

}  // namespace

bool ListensOnLoopbackOnly(const std::string &host) {
    if (host == "*") return false;
    addrinfo hints{}, *found = nullptr;
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return false;
    bool loopback = true;
    for (addrinfo *i = found; i; i = i->ai_next) loopback = loopback && IsLoopback(i->ai_addr);
    freeaddrinfo(found);
    return loopback;
}

NetworkGate::NetworkGate(pappl_system_t *system, GateSettings settings)
    : system_(system), settings_(std::move(settings)) {}

// Stop runs before the listeners are closed, so the accept loop has finished polling them.
NetworkGate::~NetworkGate() {
    Stop();
    for (int fd : listeners_) close(fd);
}

// Addresses that cannot be bound are skipped without a message. listeners_ keeps sockets from
// earlier calls, so the error is set only when no listener exists at all.
bool NetworkGate::Listen(const std::string &host, int port, std::string *error) {
    for (const sockaddr_storage &a : AddressesOf(host)) {
        const int fd = ListenOn(reinterpret_cast<const sockaddr *>(&a), port);
        if (fd >= 0) listeners_.push_back(fd);
    }
    if (listeners_.empty()) *error = "no address of " + host + " could be listened on at port " + std::to_string(port);
    return !listeners_.empty();
}

bool NetworkGate::Start(std::string *error) {
    // The pipe's write end is how Stop wakes the poll in AcceptLoop.
    if (pipe2(wake_, O_CLOEXEC) < 0) {
        *error = std::string("no pipe: ") + std::strerror(errno);
        return false;
    }
    acceptor_ = std::thread([this] { AcceptLoop(); });
    return true;
}

void NetworkGate::Stop() {
    // Without a started acceptor, or after an earlier Stop, this returns at once, so the
    // destructor's call is harmless.
    if (!acceptor_.joinable()) return;
    // stopping_ is set before the wake byte is written, so the woken loop sees it and exits.
    stopping_ = true;
    const char byte = 0;
    (void)!write(wake_[1], &byte, 1);
    acceptor_.join();
    std::unique_lock<std::mutex> lock(mutex_);
    // Uses shutdown rather than close because each serving thread closes its own fd through
    // httpClose; shutdown makes their blocked reads and writes return.
    for (int fd : connections_) shutdown(fd, SHUT_RDWR);
    idle_.wait_for(lock, kStopWait, [this] { return connections_.empty(); });
    // The pipe is closed only after the acceptor has been joined, so nothing polls it any more.
    close(wake_[0]);
    close(wake_[1]);
}

void NetworkGate::AcceptLoop() {
    std::vector<pollfd> fds;
    for (int fd : listeners_) fds.push_back({fd, POLLIN, 0});
    // The wake pipe goes last, and the loop below stops before the last entry, so the pipe is
    // never accepted on.
    fds.push_back({wake_[0], POLLIN, 0});
    while (!stopping_) {
        // A poll interrupted by a signal is retried; any other poll error ends accepting.
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
        for (size_t i = 0; i + 1 < fds.size() && !stopping_; ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            http_t *client = httpAcceptConnection(fds[i].fd, 1);
            if (!client) continue;
            std::lock_guard<std::mutex> lock(mutex_);
            // The count is checked and the fd inserted under mutex_ before the thread starts, so
            // Stop sees every connection that is being served.
            if (connections_.size() >= size_t(kMaxConnections)) {
                httpClose(client);
                continue;
            }
            connections_.insert(httpGetFd(client));
            std::thread([this, client] { Serve(client); }).detach();
        }
    }
}

}  // namespace printerapp

namespace printerapp {

namespace {

// The job's owner as PAPPL recorded it; empty when there is no such job.
std::string OwnerOf(pappl_system_t *system, const Request &r, ipp_t *request) {
    // The printer is found from the request's path and the job from JobIdOf; the result is empty
    // if either is missing.
    pappl_printer_t *printer = papplSystemFindPrinter(system, r.path.c_str(), 0, nullptr);
    pappl_job_t *job = printer ? papplPrinterFindJob(printer, JobIdOf(request)) : nullptr;
    const char *owner = job ? papplJobGetUsername(job) : nullptr;
    return owner ? owner : "";
}

// `uri` with PAPPL's loopback name for itself ("localhost:PORT") replaced
// by the host and port the client used.
std::string AsClientSees(const std::string &uri, const std::string &host) {
    const size_t scheme = uri.find("://");
    if (scheme == std::string::npos || host.empty()) return uri;
    const size_t start = scheme + 3;
    const size_t end = uri.find('/', start);
    const std::string authority = uri.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (authority.compare(0, 10, "localhost:") != 0 && authority != "localhost") return uri;
    return uri.substr(0, start) + host + (end == std::string::npos ? "" : uri.substr(end));
}

void SetKeywords(ipp_t *response, const char *name, const std::vector<const char *> &values) {
    if (ipp_attribute_t *old = ippFindAttribute(response, name, IPP_TAG_ZERO)) ippDeleteAttribute(response, old);
    ippAddStrings(response, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, name, int(values.size()), nullptr, values.data());
}

// PAPPL answered a loopback client: its URIs name "localhost", and it
// offers a loopback client no ipps:// URI. The client gets the URIs of the
// address it used, plain and TLS, each with its security and
// authentication (the requesting user's name: administrators are asked to
// sign in when they need to).
void AmendResponse(const Request &r, ipp_t *response) {
    for (ipp_attribute_t *a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
        if (ippGetValueTag(a) != IPP_TAG_URI) continue;
        for (int i = 0; i < ippGetCount(a); ++i) {
            const char *value = ippGetString(a, i, nullptr);
            if (!value) continue;
            const std::string amended = AsClientSees(value, r.host);
            if (amended != value) ippSetString(response, &a, i, amended.c_str());
        }
    }
    // PAPPL leaves out the reasons of a job made held, and the operations
    // the application adds.
    if (ippFindAttribute(response, "job-state", IPP_TAG_ENUM) && !ippFindAttribute(response, "job-state-reasons", IPP_TAG_ZERO)) {
        // A held job gets job-hold-until-specified; any other state gets none.
        const bool held = ippGetInteger(ippFindAttribute(response, "job-state", IPP_TAG_ENUM), 0) == IPP_JSTATE_HELD;
        ippAddString(response, IPP_TAG_JOB, IPP_TAG_KEYWORD, "job-state-reasons", nullptr,
                     held ? "job-hold-until-specified" : "none");
    }
    // Each operation in kAddedOperations is appended to the values of operations-supported.
    if (ipp_attribute_t *ops = ippFindAttribute(response, "operations-supported", IPP_TAG_ENUM))
        for (ipp_op_t op : kAddedOperations) ippSetInteger(response, &ops, ippGetCount(ops), op);
    ipp_attribute_t *uris = ippFindAttribute(response, "printer-uri-supported", IPP_TAG_URI);
    const char *first = uris ? ippGetString(uris, 0, nullptr) : nullptr;
    const char *path = first ? std::strstr(first, "://") : nullptr;
    path = path ? std::strchr(path + 3, '/') : nullptr;
    if (!path || r.host.empty()) return;  // a client that names no host keeps PAPPL's URIs
    const std::string plain = "ipp://" + r.host + path, secure = "ipps://" + r.host + path;
    const char *both[] = {plain.c_str(), secure.c_str()};
    ippDeleteAttribute(response, uris);
    ippAddStrings(response, IPP_TAG_PRINTER, IPP_TAG_URI, "printer-uri-supported", 2, nullptr, both);
    SetKeywords(response, "uri-security-supported", {"none", "tls"});
    SetKeywords(response, "uri-authentication-supported", {"requesting-user-name", "requesting-user-name"});
}

// Whether the client may go on with `request`; when not, the answer is sent
// (*sent false when the client is gone).
bool MayPass(pappl_system_t *system, const Request &r, ipp_t *request, bool *sent) {
    // Checks run in order. An operation open to anyone, or an administrator, passes. A job-owner
    // operation passes for an unknown job or an owner match. A TLS client that has not signed in
    // gets a 401 challenge. Every other client gets a 403 with a reason. On a plain connection
    // r.user is the name the client gave, so the owner match compares against that name.
    const Access access = AccessOfOperation(ippGetOperation(request));
    if (access == Access::kAnyone || r.login == Login::kAdmin) return true;
    if (access == Access::kJobOwner) {
        const std::string owner = OwnerOf(system, r, request);
        if (owner.empty() || owner == r.user) return true;  // PAPPL answers for a job it does not know
    }
    if (r.tls && r.login == Login::kNone) {
        // An IPP client signs in when asked with a challenge.
        *sent = Answer(r.client, HTTP_STATUS_UNAUTHORIZED, "", true);
        return false;
    }
    // For example, a plain client cancelling another user's job is told about the owner, while an
    // administrator-only operation over plain HTTP is told to sign in over TLS.
    const char *why = access == Access::kJobOwner ? "Only the job's owner or an administrator may do this."
                      : r.tls                     ? "Only an administrator may do this."
                                                  : kSignInOverTls;
    *sent = RefuseIpp(r.client, request, IPP_STATUS_ERROR_FORBIDDEN, why);
    return false;
}

// The request as PAPPL gets it: the signed-in user named as the requesting
// user; Get-Jobs narrowed to the client's own jobs unless it may see all.
ipp_t *Narrow(const GateSettings &settings, const Request &r, ipp_t *request) {
    const ipp_op_t op = ippGetOperation(request);
    // A non-administrator's Get-Jobs is limited with my-jobs=true unless show_job_names is set.
    const bool own_jobs_only = op == IPP_OP_GET_JOBS && r.login != Login::kAdmin && !settings.show_job_names;
    if (own_jobs_only) request = WithOperationAttribute(request, "my-jobs", IPP_TAG_BOOLEAN, "true");
    const bool signed_in = r.login == Login::kUser || r.login == Login::kAdmin;
    // requesting-user-name is overwritten with r.user whenever PAPPL must act on the right user: a
    // signed-in client, a narrowed Get-Jobs, or Cancel-My-Jobs.
    if (signed_in || own_jobs_only || op == IPP_OP_CANCEL_MY_JOBS)
        request = SetName(request, "requesting-user-name", r.user);
    return request;
}

// One IPP request: read, checked, passed to PAPPL with its document, and
// PAPPL's answer passed back. False when the connection must close.
bool ServeIpp(pappl_system_t *system, const GateSettings &settings, Request &r) {
    // A client that sent Expect: 100-continue is told to continue before its IPP message is read.
    if (httpGetExpect(r.client) == HTTP_STATUS_CONTINUE && httpWriteResponse(r.client, HTTP_STATUS_CONTINUE) < 0)
        return false;
    ipp_t *request = ippNew();
    bool keep = false;
    if (ReadIpp(r.client, request)) {
        if (r.login == Login::kNone) {
            ipp_attribute_t *name = ippFindAttribute(request, "requesting-user-name", IPP_TAG_NAME);
            const char *given = name ? ippGetString(name, 0, nullptr) : nullptr;
            // A client that is not signed in is named by its own requesting-user-name, or
            // "anonymous" when that is missing or empty.
            r.user = given && *given ? given : "anonymous";
        }
        bool sent = true;
        if (!MayPass(system, r, request, &sent)) {
            ippDelete(request);
            // The connection is kept only if the refusal went out and no document bytes are left
            // unread; leftover bytes would otherwise be read as the next request.
            return sent && httpGetRemaining(r.client) == 0;
        }
        request = Narrow(settings, r, request);
        ipp_t *response = nullptr;
        if (http_t *up = OpenUpstream(settings.pappl_port, r)) {
            httpSetField(up, HTTP_FIELD_CONTENT_TYPE, "application/ipp");
            // Zero length means chunked transfer; the empty httpWrite2 after RelayBody ends the
            // chunked body.
            httpSetLength(up, 0);  // chunked: the document streams on
            if (httpPost(up, r.uri.c_str()) == 0 && WriteIpp(up, request) && RelayBody(r.client, up) &&
                httpWrite2(up, "", 0) >= 0) {
                http_status_t status;
                while ((status = httpUpdate(up)) == HTTP_STATUS_CONTINUE) {
                }
                response = ippNew();
                // Any status other than OK, or an unreadable IPP response, is answered as service
                // unavailable.
                if (status != HTTP_STATUS_OK || !ReadIpp(up, response)) {
                    ippDelete(response);
                    response = nullptr;
                }
            }
            httpClose(up);
        }
        if (response) {
            AmendResponse(r, response);
            keep = AnswerIpp(r.client, response);
            ippDelete(response);
        } else {
            // keep stays false, so the connection closes after this answer because the client's
            // body may have been only partly relayed.
            RefuseIpp(r.client, request, IPP_STATUS_ERROR_SERVICE_UNAVAILABLE, "The printer did not answer.");
        }
    }
    ippDelete(request);
    return keep;
}

bool IsPrinter(const std::string &name, void *system) {
    // Printers are looked up under the resource prefix "/ipp/print/".
    const std::string resource = "/ipp/print/" + name;
    return papplSystemFindPrinter(static_cast<pappl_system_t *>(system), resource.c_str(), 0, nullptr) != nullptr;
}

// A web page: passed to PAPPL when the client may see it, with PAPPL's
// answer (status, type, cookie, redirect, body) passed back.
bool ServePage(pappl_system_t *system, const GateSettings &settings, Request &r) {
    if (AccessOfPage(r.method, r.path, IsPrinter, system) != Access::kAnyone && r.login != Login::kAdmin) {
        const bool sent = r.tls ? Answer(r.client, HTTP_STATUS_UNAUTHORIZED, "Sign in as an administrator.\n", true)
                                : Answer(r.client, HTTP_STATUS_FORBIDDEN, std::string(kSignInOverTls) + "\n", false);
        // The connection is kept only if the refusal was sent and no request body is left unread.
        return sent && httpGetRemaining(r.client) == 0;
    }
    http_t *up = OpenUpstream(settings.pappl_port, r);
    if (!up) {
        Answer(r.client, HTTP_STATUS_SERVICE_UNAVAILABLE, "The printer did not answer.\n", false);
        return false;
    }
    // Only the cookie, Accept-Language, Content-Type and Referer are passed upstream; every other
    // client header is dropped.
    if (const char *cookie = httpGetCookie(r.client)) httpSetCookie(up, cookie);
    for (http_field_t f : {HTTP_FIELD_ACCEPT_LANGUAGE, HTTP_FIELD_CONTENT_TYPE, HTTP_FIELD_REFERER})
        if (const char *v = httpGetField(r.client, f); v && *v) httpSetField(up, f, v);
    bool sent = false;
    if (r.method == "POST") {
        // A POST with a known length is sent with that Content-Length; without one it is sent
        // chunked and ended with an empty write.
        const off_t length = httpGetLength2(r.client);
        httpSetLength(up, length > 0 ? size_t(length) : 0);
        sent = httpPost(up, r.uri.c_str()) == 0 && RelayBody(r.client, up) && (length > 0 || httpWrite2(up, "", 0) >= 0);
    } else {
        sent = (r.method == "HEAD" ? httpHead(up, r.uri.c_str()) : httpGet(up, r.uri.c_str())) == 0;
    }
    // status stays ERROR when the request could not be sent, which leads to the 503 below.
    http_status_t status = HTTP_STATUS_ERROR;
    if (sent)
        while ((status = httpUpdate(up)) == HTTP_STATUS_CONTINUE) {
        }
    if (status == HTTP_STATUS_ERROR) {
        httpClose(up);
        Answer(r.client, HTTP_STATUS_SERVICE_UNAVAILABLE, "The printer did not answer.\n", false);
        return false;
    }
    httpClearFields(r.client);
    for (http_field_t f : {HTTP_FIELD_CONTENT_TYPE, HTTP_FIELD_LAST_MODIFIED})
        if (const char *v = httpGetField(up, f); v && *v) httpSetField(r.client, f, v);
    if (const char *v = httpGetField(up, HTTP_FIELD_LOCATION); v && *v) {
        // PAPPL redirects to http: it sees the gate's plain connection.
        std::string location = AsClientSees(v, r.host);
        if (r.tls && location.compare(0, 7, "http://") == 0) location.insert(4, "s");
        httpSetField(r.client, HTTP_FIELD_LOCATION, location.c_str());
    }
    if (const char *cookie = httpGetCookie(up); cookie && *cookie) httpSetCookie(r.client, cookie);
    // A negative length (unknown) makes the answer chunked, ended by the empty write below; a HEAD
    // answer carries only headers.
    const off_t length = httpGetLength2(up);
    const bool head = r.method == "HEAD";
    httpSetLength(r.client, length >= 0 ? size_t(length) : 0);
    bool keep = httpWriteResponse(r.client, status) >= 0;
    if (keep && !head) keep = RelayBody(up, r.client) && (length >= 0 || httpWrite2(r.client, "", 0) >= 0);
    httpClose(up);
    return keep && httpFlushWrite(r.client) >= 0;
}

// Reads one request's line and header; false when there is none to serve.
bool ReadHeader(Request &r) {
    char uri[1024];
    const http_state_t state = httpReadRequest(r.client, uri, sizeof uri);
    // Methods other than GET, HEAD and POST get 405. No answer is sent when no request arrived or
    // reading failed, and either way the connection ends.
    if (state != HTTP_STATE_GET && state != HTTP_STATE_HEAD && state != HTTP_STATE_POST) {
        if (state != HTTP_STATE_WAITING && state != HTTP_STATE_ERROR)
            Answer(r.client, HTTP_STATUS_METHOD_NOT_ALLOWED, "", false);
        return false;
    }
    http_status_t status;
    // httpUpdate is called until the header fields are fully read.
    while ((status = httpUpdate(r.client)) == HTTP_STATUS_CONTINUE) {
    }
    if (status != HTTP_STATUS_OK) return false;
    r.method = MethodOf(state);
    r.uri = uri;
    // The query is dropped for the path: "/ipp/print/x?a=b" gives "/ipp/print/x".
    r.path = r.uri.substr(0, r.uri.find('?'));
    const char *host = httpGetField(r.client, HTTP_FIELD_HOST);
    r.host = host ? host : "";
    return true;
}

}  // namespace

void NetworkGate::Serve(http_t *client) {
    const int fd = httpGetFd(client);
    bool open = true;
    // TLS when the client's first byte opens a TLS handshake.
    pollfd readable{fd, POLLIN, 0};
    unsigned char first = 0;
    // MSG_PEEK leaves the byte in place for the TLS handshake to read.
    if (poll(&readable, 1, kIdleMs) <= 0 || recv(fd, &first, 1, MSG_PEEK) != 1) open = false;
    const bool tls = open && first == kTlsHandshake;
    if (tls && httpEncryption(client, HTTP_ENCRYPTION_ALWAYS) != 0) open = false;
    // Each pass serves one request. The loop ends on Stop, on 30 s of idleness, when a handler
    // returns false, or when keep-alive is off.
    while (open && !stopping_ && httpWait(client, kIdleMs)) {
        Request r;
        r.client = client;
        r.tls = tls;
        if (!ReadHeader(r)) break;
        if (tls) {
            const char *authorization = httpGetField(client, HTTP_FIELD_AUTHORIZATION);
            // Logins are checked only over TLS; on plain connections login stays kNone.
            r.login = CheckLogin(settings_.login, authorization ? authorization : "", &r.user);
            if (r.login == Login::kRefused) {
                // A refused login gets a fresh challenge, and the connection is closed.
                Answer(client, HTTP_STATUS_UNAUTHORIZED, "Wrong user name or password.\n", true);
                break;
            }
        }
        const char *type = httpGetField(client, HTTP_FIELD_CONTENT_TYPE);
        // IPP handling is chosen only for a POST whose Content-Type is exactly "application/ipp";
        // everything else is served as a page.
        const bool ipp = r.method == "POST" && type && !std::strcmp(type, "application/ipp");
        open = ipp ? ServeIpp(system_, settings_, r) : ServePage(system_, settings_, r);
        if (httpGetKeepAlive(client) == HTTP_KEEPALIVE_OFF) break;
    }
    httpClose(client);
    std::lock_guard<std::mutex> lock(mutex_);
    // Removing the fd and notifying lets Stop's wait end once the last connection is gone.
    connections_.erase(fd);
    idle_.notify_all();
}

}  // namespace printerapp
