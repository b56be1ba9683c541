#include "board_device.h"

#include <string>

#include <pappl/pappl.h>

#include "station.h"

namespace printerapp {

namespace {

// Boards are not discovered: the list offers the board at its factory
// address and the built-in emulator at a few loopback addresses, for
// PAPPL's "Add Printer" page (another board is added by its address with
// the add sub-command or Create-Printer).
constexpr int kFirstEmulator = 170, kEmulators = 4;

bool List(pappl_device_cb_t cb, void *data, pappl_deverror_cb_t, void *) {
    const std::string board = FactoryBoardAddress();
    if (cb(("Board at its factory address " + board).c_str(), ("swathlink://" + board).c_str(), "", data))
        return true;
    for (int n = kFirstEmulator; n < kFirstEmulator + kEmulators; ++n) {
        const std::string ip = "127.0.0." + std::to_string(n);
        if (cb(("Built-in board emulator at " + ip).c_str(), ("swathboard://" + ip).c_str(), "", data))
            return true;
    }
    return false;
}

bool Open(pappl_device_t *device, const char *uri, const char *) {
    BoardAddress board;
    if (BoardOfUri(uri ? uri : "", &board)) return true;
    papplDeviceError(device, "%s names no board: use swathlink://IPV4-ADDRESS or swathboard://127.0.0.N",
                     uri ? uri : "(none)");
    return false;
}

void Close(pappl_device_t *) {}

// Nothing is written through the device: pages go through the library.
ssize_t Read(pappl_device_t *, void *, size_t) { return 0; }
ssize_t Write(pappl_device_t *, const void *, size_t bytes) { return static_cast<ssize_t>(bytes); }
pappl_preason_t Status(pappl_device_t *) { return PAPPL_PREASON_NONE; }

}  // namespace

bool NamesBoard(const char *device_uri) {
    BoardAddress board;
    return device_uri && BoardOfUri(device_uri, &board);
}

void AddBoardScheme() {
    // Boards are not discovered: they are added by address.
    for (const char *scheme : {"swathlink", "swathboard"})
        papplDeviceAddScheme(scheme, PAPPL_DEVTYPE_CUSTOM_NETWORK, List, Open, Close, Read, Write, Status,
                             nullptr);
}

}  // namespace printerapp
