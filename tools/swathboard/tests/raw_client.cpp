/*
 * Implements the test client helpers: a RawClient owning one TCP socket to port 4000 on a loopback
 * address, byte-wise little-endian packet builders, and exchange helpers that send a 64-byte
 * packet and then read a fixed-length reply. Read and ClosedByPeer poll against a steady-clock
 * deadline, so a silent board fails a test instead of hanging it. Connected chains StartTestBoard,
 * Connect and OpenJob, and its Log drops the first record the board kept.
 */
#include "raw_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <thread>

namespace sbtest {

// The enum value becomes the last octet, so kAddrSwathStored (201) gives 127.0.0.201.
std::string TestIp(TestAddress a) { return "127.0.0." + std::to_string(static_cast<int>(a)); }

BoardHandle StartTestBoard(TestAddress a, swathboard::BoardConfig config) {
    config.ip = TestIp(a);
    std::string error;
    swathboard::Board *b = swathboard::StartBoard(config, &error);
    // EXPECT rather than ASSERT lets the function still return; a null board yields an empty
    // handle.
    EXPECT_NE(b, nullptr) << error;
    return BoardHandle(b);
}

bool ConnectWhenListening(RawClient *c, const std::string &ip) {
    // 200 tries 10 ms apart give about two seconds.
    for (int i = 0; i < 200; ++i) {
        if (c->Connect(ip) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

int SpawnProgram(const char *program, std::vector<std::string> args) {
    const pid_t pid = ::fork();
    // The parent gets the child's pid, or -1 if fork failed; only the child goes on to exec.
    if (pid != 0) return pid;
    std::vector<char *> argv;
    // args is taken by value, so data() yields writable char pointers that stay valid through
    // execv.
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(program, argv.data());
    ::_exit(127);
}

RawClient::~RawClient() { Close(); }

int RawClient::Connect(const std::string &ip) {
    // Closing first keeps a repeated Connect from leaking the earlier socket.
    Close();
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(4000);
    ::inet_pton(AF_INET, ip.c_str(), &to.sin_addr);
    if (::connect(fd_, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0) return 0;
    // errno is saved before Close, whose close call could overwrite it.
    const int err = errno;
    Close();
    return err;
}

bool RawClient::Send(const std::uint8_t *bytes, std::size_t n) {
    while (n > 0) {
        // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE;
        // the loop resends what a partial send left.
        const ssize_t k = ::send(fd_, bytes, n, MSG_NOSIGNAL);
        if (k <= 0) return false;
        bytes += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

bool RawClient::SendPacket(Packet p, bool tag) {
    if (tag) p[1] |= 0x79;
    return Send(p.data(), p.size());
}

bool RawClient::Read(std::size_t n, std::vector<std::uint8_t> *out, int timeout_ms) {
    out->assign(n, 0);
    std::size_t got = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (got < n) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd_, POLLIN, 0};
        // Each poll waits only for the time left; on timeout or poll failure out stays sized n but
        // only partly filled.
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        const ssize_t k = ::recv(fd_, out->data() + got, n - got, 0);
        // A recv of 0 means the peer closed before n bytes arrived.
        if (k <= 0) return false;
        got += static_cast<std::size_t>(k);
    }
    return true;
}

bool RawClient::Quiet(int ms) {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, ms) == 0;
}

bool RawClient::ClosedByPeer(int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::uint8_t sink[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd_, POLLIN, 0};
        // Short 50 ms polls recheck the deadline; any data received meanwhile is discarded.
        if (::poll(&p, 1, 50) <= 0) continue;
        const ssize_t k = ::recv(fd_, sink, sizeof sink, 0);
        if (k <= 0) return true;  // orderly close or reset
    }
    return false;
}

void RawClient::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void Put(Packet *p, std::size_t at, std::size_t width, std::uint32_t v) {
    // Least significant byte first: Put(&p, 4, 2, 0x1234) writes 0x34 at 4 and 0x12 at 5.
    for (std::size_t i = 0; i < width; ++i) (*p)[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t Get(const std::vector<std::uint8_t> &b, std::size_t at, std::size_t width) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < width; ++i) v |= static_cast<std::uint32_t>(b[at + i]) << (8 * i);
    return v;
}

Packet CommandPacket(std::uint8_t code) {
    Packet p{};
    // All other bytes stay zero, including the JobId fields.
    p[0] = code;
    return p;
}

Packet DebugPacket(std::uint16_t sub_code, std::uint16_t job_id) {
    Packet p = CommandPacket(1);
    Put(&p, 4, 2, sub_code);
    Put(&p, 6, 2, job_id);
    return p;
}

Packet SwathPacket(std::uint32_t len, std::uint32_t swath_sn) {
    Packet p = CommandPacket(9);
    Put(&p, 4, 4, len);
    Put(&p, 52, 4, swath_sn);
    return p;
}

std::vector<std::uint8_t> Pattern(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> v(n);
    // The value wraps modulo 256: seed 0 gives 0, 7, 14, ..., 252, 3.
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed + i * 7);
    return v;
}

std::uint16_t ReferenceChecksum(const std::vector<std::uint8_t> &bytes, std::size_t n, std::uint16_t type) {
    const std::uint32_t t = type;
    // The starting sum comes from the type alone; type 0 gives ~0xAB87 shifted left 8, masked to
    // 0x7800.
    std::uint32_t sum = ((~(t + 0xAB87u) << 8) | (t & 0xFFu)) & 0xFFFFu;
    // Bytes are summed as little-endian 16-bit words; an odd last byte adds as a low byte.
    for (std::size_t i = 0; i + 1 < n; i += 2) sum += bytes[i] | (bytes[i + 1] << 8);
    if (n % 2 == 1) sum += bytes[n - 1];
    while (sum > 0xFFFF) sum = (sum >> 16) + (sum & 0xFFFF);
    return static_cast<std::uint16_t>(sum);
}

bool Exchange(RawClient *c, const Packet &p, std::size_t reply_len, std::vector<std::uint8_t> *reply) {
    return c->SendPacket(p) && c->Read(reply_len, reply);
}

bool ExchangeSwath(RawClient *c, std::uint32_t swath_sn, const std::vector<std::uint8_t> &data,
                   std::vector<std::uint8_t> *reply) {
    const Packet p = SwathPacket(static_cast<std::uint32_t>(data.size()), swath_sn);
    return c->SendPacket(p) && c->Send(data.data(), data.size()) && c->Read(18, reply);
}

bool OpenJob(RawClient *c) {
    std::vector<std::uint8_t> reply;
    // reply[2] is read only once Exchange has filled the whole answer; zero counts as success.
    return Exchange(c, CommandPacket(2), swathboard::kJobCreateAnswerLength, &reply) && reply[2] == 0;
}

Connected::Connected(TestAddress a, swathboard::BoardConfig config) {
    board = StartTestBoard(a, config);
    // EXPECT records a failure but lets construction finish with whatever state was reached.
    EXPECT_EQ(client.Connect(TestIp(a)), 0);
    EXPECT_TRUE(OpenJob(&client));
}

std::vector<swathboard::PacketRecord> Connected::Log() const {
    std::vector<swathboard::PacketRecord> log = swathboard::Packets(board.get());
    if (!log.empty()) log.erase(log.begin());  // the job create
    return log;
}

}  // namespace sbtest
