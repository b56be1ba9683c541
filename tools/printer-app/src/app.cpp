/*
 * Finds the directory for the application's state and keeps one Station per printer ID under a
 * mutex. StationOf makes a Station on first use, or again when the device URI names another board.
 * ExistingStation only looks one up, and Forget drops it.
 */
#include "app.h"

#include <cstdlib>

namespace printerapp {

std::string App::DefaultStateDirectory() {
    if (const char *d = std::getenv("STATE_DIRECTORY"); d && *d) {
        const std::string all(d);
        // For example, "/var/lib/a:/var/lib/b" gives "/var/lib/a".
        return all.substr(0, all.find(':'));  // systemd lists several separated by ':'
    }
    if (const char *x = std::getenv("XDG_STATE_HOME"); x && *x) return std::string(x) + "/" + kAppName;
    const char *home = std::getenv("HOME");
    // With no HOME either, the state goes under /tmp/.local/state.
    return std::string(home && *home ? home : "/tmp") + "/.local/state/" + kAppName;
}

Station *App::StationOf(pappl_printer_t *printer, std::string *error) {
    const int id = papplPrinterGetID(printer);
    const char *uri = papplPrinterGetDeviceURI(printer);
    BoardAddress board;
    // The URI is checked before the lock, so a bad URI leaves the map untouched.
    if (!uri || !BoardOfUri(uri, &board)) {
        *error = std::string("the device URI ") + (uri ? uri : "(none)") +
                 " names no board (swathlink://IPV4-ADDRESS, or swathboard://127.0.0.N for the emulator)";
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // operator[] makes an empty entry for a new ID, which the next step fills.
    std::unique_ptr<Station> &s = stations_[id];
    // A printer given a new device URI gets a new session for its new board.
    if (!s || !(s->Address() == board))
        s = std::make_unique<Station>(state_dir_ + "/printers/" + std::to_string(id), board);
    return s.get();
}

Station *App::ExistingStation(int printer_id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = stations_.find(printer_id);
    return it == stations_.end() ? nullptr : it->second.get();
}

void App::Forget(int printer_id) {
    std::lock_guard<std::mutex> lock(mutex_);
    stations_.erase(printer_id);
}

JobQueue &App::MakeJobQueue(const std::string &spool_dir) {
    // A second call replaces the earlier queue.
    job_queue_ = std::make_unique<JobQueue>(state_dir_, spool_dir);
    return *job_queue_;
}

App &TheApp() {
    static App app;
    return app;
}

}  // namespace printerapp
