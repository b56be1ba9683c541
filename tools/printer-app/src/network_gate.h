// The printer's door to the network. PAPPL 1.3.1 listens on loopback only;
// clients from other addresses reach it through this gate, which answers
// TLS, signs administrators in, and lets through only what the client may
// do (the access policy): PAPPL itself lets any client disable a printer,
// cancel another user's job or list every user's job names.
//
// Each request is read whole (an IPP request's attributes; the document
// streams on), checked, and passed to PAPPL on loopback with the client's
// Host, so the URIs PAPPL answers with name the address the client used.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <pappl/pappl.h>

#include "admin_login.h"

namespace printerapp {

// Whether every address `host` names is a loopback one ("localhost",
// 127.0.0.1, ::1): PAPPL then listens itself and no gate is needed.
bool ListensOnLoopbackOnly(const std::string &host);

struct GateSettings {
    LoginSettings login;
    int pappl_port = 0;            // PAPPL's loopback port (the same number the gate listens on)
    bool show_job_names = false;  // Get-Jobs lists every user's jobs to anyone
};

class NetworkGate {
public:
    NetworkGate(pappl_system_t *system, GateSettings settings);
    ~NetworkGate();
    NetworkGate(const NetworkGate &) = delete;
    NetworkGate &operator=(const NetworkGate &) = delete;

    // Listens on `host` ("*": every address the machine has now, loopback
    // aside) at `port`; false with a reason when no address could be taken.
    bool Listen(const std::string &host, int port, std::string *error);
    // Serves on a thread of its own until Stop (or destruction).
    bool Start(std::string *error);
    void Stop();

private:
    void AcceptLoop();
    // Serves one accepted connection, on a thread of its own.
    void Serve(http_t *client);

    pappl_system_t *system_;
    GateSettings settings_;
    std::vector<int> listeners_;
    int wake_[2] = {-1, -1};
    std::thread acceptor_;
    std::atomic<bool> stopping_{false};
    // The connections being served (their sockets, shut down on Stop).
    std::mutex mutex_;
    std::condition_variable idle_;
    std::set<int> connections_;
};

}  // namespace printerapp
