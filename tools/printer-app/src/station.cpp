#include "station.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>

#include "files/status_file.h"
#include "files/status_record.h"

namespace printerapp {

namespace {

// What follows either scheme must be a bare dotted IPv4 address, with at most one trailing slash.
constexpr std::string_view kBoardScheme = "swathlink://";
constexpr std::string_view kEmulatorScheme = "swathboard://";
// Used only to give the route lookup a full destination.
constexpr uint16_t kBoardPort = 4000;
// The emulator's sheet: written under the first name while the page
// prints, renamed to the second when it is complete.
constexpr const char *kSheetPrinting = "/sheet-printing.png";
constexpr const char *kLastSheet = "/last-sheet.png";

// The address this host uses to reach `board` (the kernel's route choice;
// no packet is sent). The library binds the link to it.
bool LocalAddressTowards(const std::string &board, std::string *local) {
    // A UDP socket: connect only picks a route and a local address, so nothing is sent and the
    // board need not be up.
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kBoardPort);
    inet_pton(AF_INET, board.c_str(), &to.sin_addr);
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const bool ok = connect(s, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0 &&
                    getsockname(s, reinterpret_cast<sockaddr *>(&from), &len) == 0;
    // Closed before ok is checked, so the socket is released on both outcomes.
    close(s);
    if (!ok) return false;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    *local = text;
    return true;
}

uint32_t AddressValue(const std::string &dotted) {
    in_addr a{};
    inet_pton(AF_INET, dotted.c_str(), &a);
    return ntohl(a.s_addr);
}

}  // namespace

bool BoardOfUri(const std::string &uri, BoardAddress *board) {
    const std::string_view text(uri);
    const bool emulated = text.starts_with(kEmulatorScheme);
    if (!emulated && !text.starts_with(kBoardScheme)) return false;
    std::string host(text.substr(emulated ? kEmulatorScheme.size() : kBoardScheme.size()));
    // Only one trailing slash is dropped; a port or a path makes the address parse below fail.
    if (!host.empty() && host.back() == '/') host.pop_back();
    in_addr a{};
    if (host.empty() || inet_pton(AF_INET, host.c_str(), &a) != 1) return false;
    if (emulated && ntohl(a.s_addr) >> 24 != 127) return false;
    *board = BoardAddress{host, emulated};
    return true;
}

Station::Station(std::string folder, BoardAddress board)
    : folder_(std::move(folder)), address_(std::move(board)), printer_(folder_) {}

bool Station::Open(std::string *error) {
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    if (ec) {
        *error = "cannot make the status folder " + folder_ + ": " + ec.message();
        return false;
    }
    // The emulator is started once and kept; a later Open reuses it.
    if (address_.emulated && !emulator_ && !(emulator_ = EmulatedBoard::Start(address_.ip, error)))
        return false;
    std::string local;
    if (!LocalAddressTowards(address_.ip, &local)) {
        *error = "no route to the board at " + address_.ip;
        return false;
    }
    // Zero-initialised, then given its mark and both addresses, and sealed before it is written.
    sl::PrintCfgRecord rec{};
    rec.AddrMark = sl::kAddressMark;
    rec.PcAddr = AddressValue(local);
    rec.BoardAddr = AddressValue(address_.ip);
    sl::SealStatusRecord(&rec, sl::kActiveTag);
    if (!sl::WriteStatusRecord(sl::StatusFilePath(folder_), &rec)) {
        *error = "cannot write the status file in " + folder_;
        return false;
    }
    // Init runs last, after the folder and the status file are in place.
    if (const swathlink::Status st = printer_.Init(); !st.ok()) {
        *error = st.reason;
        return false;
    }
    return true;
}

bool Station::BeginSheet(uint32_t width, uint32_t height, uint32_t xdpi, std::string *error) {
    // Without an emulator there is no sheet to draw, so this succeeds.
    return !emulator_ || emulator_->BeginSheet(width, height, xdpi, folder_ + kSheetPrinting, error);
}

void Station::EndSheet(bool keep) {
    if (!emulator_) return;
    std::string error;
    std::error_code ec;
    // The sheet is renamed to the last sheet only when the emulator ended it without error and
    // keep is set. The in-progress file is removed either way; after a rename it is already gone.
    if (emulator_->EndSheet(&error) && keep)
        std::filesystem::rename(folder_ + kSheetPrinting, folder_ + kLastSheet, ec);
    std::filesystem::remove(folder_ + kSheetPrinting, ec);
    // Follows the file on disk, so an earlier kept sheet still counts when this one is dropped.
    sheet_kept_ = std::filesystem::exists(folder_ + kLastSheet, ec);
}

std::string Station::LastSheet() const { return sheet_kept_ ? folder_ + kLastSheet : std::string(); }

bool Station::PauseJob() {
    // False when no job is printing; TakeJobControl then leaves reasons and messages untouched.
    if (!printing_) return false;
    printer_.Pause();
    paused_ = true;
    return true;
}

bool Station::ResumeJob() {
    if (!printing_) return false;
    printer_.Continue();
    paused_ = false;
    return true;
}

void Station::SetOutcome(const JobOutcome &outcome) {
    // The lock lets the web page read the outcome while a job writes it; Outcome returns a copy
    // taken under the same lock.
    std::lock_guard<std::mutex> lock(outcome_mutex_);
    outcome_ = outcome;
}

JobOutcome Station::Outcome() const {
    std::lock_guard<std::mutex> lock(outcome_mutex_);
    return outcome_;
}

std::string FactoryBoardAddress() {
    // kDefaultBoardAddr is held in host order; htonl puts it in network order for inet_ntop.
    in_addr a{htonl(sl::kDefaultBoardAddr)};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

}  // namespace printerapp
