// Each injected fault, seen from the host side of the link.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "raw_client.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using swathboard::ReplyTiming;

using sbtest::Connected;

// Expected answer length per command code: 432 bytes for job create (code 2, the full parameter
// block), 18 for debug (1) and swath (9), 14 for every other code, so code 8 reads 14.
std::size_t ReplyLength(std::uint8_t code) { return code == 2 ? 432 : (code == 1 || code == 9) ? 18 : 14; }

// A refusal lasts until the board listens again.
bool WaitUntilConnects(sbtest::RawClient *c, const std::string &ip) {
    // A CloseFault with refuse_ms stops the board listening, so Connect fails until that time is
    // up; this retries every 10 ms for at most 5 s.
    const auto until = Clock::now() + 5s;
    while (c->Connect(ip) != 0) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// A swath packet with Len 0 and SwathSN 1 needs no data after it, so every code can be sent with a
// single packet and answered at once.
sbtest::Packet PacketFor(std::uint8_t code) {
    return code == 9   ? sbtest::SwathPacket(0, 1)
           : code == 1 ? sbtest::DebugPacket(23, 1)
                       : sbtest::CommandPacket(code);
}

TEST(Faults, RefuseNextCommandsOfACode) {
    Connected c(sbtest::kAddrRefuse);
    struct Case {
        std::uint8_t code;
        std::uint32_t count;
        std::uint8_t status;
    };
    // Each case is {code, count, status}: `count` refusals with `status`, then one more copy that
    // must get status 0, which shows the count is used up. The swath case refuses SN 1 twice and
    // accepts the third copy.
    const Case cases[] = {{2, 2, 1}, {2, 1, 8}, {8, 1, 1}, {1, 1, 1}, {9, 2, 1}};
    for (const Case &k : cases) {
        SCOPED_TRACE(int(k.code));
        swathboard::RefuseNext(c.board.get(), k.code, k.count, k.status);
        std::vector<std::uint8_t> reply;
        for (std::uint32_t i = 0; i < k.count; ++i) {
            ASSERT_TRUE(sbtest::Exchange(&c.client, PacketFor(k.code), ReplyLength(k.code), &reply));
            EXPECT_EQ(reply[2], k.status);
        }
        ASSERT_TRUE(sbtest::Exchange(&c.client, PacketFor(k.code), ReplyLength(k.code), &reply));
        EXPECT_EQ(reply[2], 0);
    }
    // A refused swath is not printed; its resend is a fresh swath.
    EXPECT_EQ(swathboard::StoredSwathNumbers(c.board.get()), (std::vector<std::uint32_t>{1}));
}

TEST(Faults, DelayedAnswerComesLate) {
    Connected c(sbtest::kAddrDelay);
    constexpr std::uint32_t kDelayMs = 120;
    // Only the next code-8 command is held, for 120 ms; the code-18 one sent behind it is not
    // delayed itself but still has to wait its turn.
    swathboard::DelayNext(c.board.get(), 8, 1, kDelayMs);
    std::vector<std::uint8_t> reply;
    const auto t0 = Clock::now();
    ASSERT_TRUE(c.client.SendPacket(sbtest::CommandPacket(8)));
    // The board reads nothing more while the answer is held back.
    ASSERT_TRUE(c.client.SendPacket(sbtest::CommandPacket(18)));
    // The answers must come in the order sent, 8 then 18, and the first must take at least the
    // delay.
    ASSERT_TRUE(c.client.Read(14, &reply));
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(kDelayMs));
    EXPECT_EQ(reply[0], 8);
    ASSERT_TRUE(c.client.Read(14, &reply));
    EXPECT_EQ(reply[0], 18);
    const auto log = c.Log();
    ASSERT_EQ(log.size(), 2u);
    // The log keeps how each was answered: the held one late, the one behind it at once.
    EXPECT_EQ(log[0].timing, ReplyTiming::kLate);
    EXPECT_EQ(log[1].timing, ReplyTiming::kNow);
}

// A slow board: it reads on while its answers wait, and answers in order.
TEST(Faults, AnswerLatencyDelaysEveryAnswerInOrder) {
    constexpr auto kLatency = 1000ms;
    swathboard::BoardConfig config;
    config.answer_latency_ms = static_cast<std::uint32_t>(kLatency.count());
    Connected c(sbtest::kAddrAnswerLatency, config);
    sbtest::RawClient &client = c.client;
    const auto &board = c.board;

    // 100000 data bytes, so the board is still reading data when the command behind it arrives.
    const auto data = sbtest::Pattern(100000, 4);
    const auto t0 = Clock::now();
    ASSERT_TRUE(client.SendPacket(sbtest::SwathPacket(static_cast<std::uint32_t>(data.size()), 1)));
    ASSERT_TRUE(client.Send(data.data(), data.size()));
    ASSERT_TRUE(client.SendPacket(sbtest::CommandPacket(8)));
    // The board logs code 8 while the swath's answer still waits out the 1000 ms latency, which
    // shows reading goes on meanwhile.
    ASSERT_TRUE(swathboard::WaitForPackets(board.get(), 8, 1, 5s));
    // Only checked while still inside the latency: if the wait itself took longer, an answer may
    // rightly be in.
    if (Clock::now() - t0 < kLatency) {
        EXPECT_TRUE(client.Quiet(0)) << "answered before its latency";
    }

    std::vector<std::uint8_t> reply;
    ASSERT_TRUE(client.Read(18, &reply, 5000));
    EXPECT_GE(Clock::now() - t0, kLatency);
    // The swath's answer (18 bytes) comes first, with swath state 1 in bytes 6-7, as every
    // accepted swath in these tests gets; code 8 follows it.
    EXPECT_EQ(reply[0], 9);
    EXPECT_EQ(sbtest::Get(reply, 6, 2), 1u);
    ASSERT_TRUE(client.Read(14, &reply, 5000));
    EXPECT_EQ(reply[0], 8);
    EXPECT_EQ(swathboard::StoredSwathNumbers(board.get()), (std::vector<std::uint32_t>{1}));
}

TEST(Faults, SilencedCommandIsNeverAnswered) {
    Connected c(sbtest::kAddrSilence);
    swathboard::SilenceNext(c.board.get(), 18, 1);
    ASSERT_TRUE(c.client.SendPacket(sbtest::CommandPacket(18)));
    // Waiting until the board has logged the packet first means Quiet tests a real silence, not a
    // packet the board has not read yet.
    ASSERT_TRUE(swathboard::WaitForPackets(c.board.get(), 18, 1, 2s));
    EXPECT_TRUE(c.client.Quiet(50));
    std::vector<std::uint8_t> reply;
    // The silence covered one command only: the next copy is answered.
    ASSERT_TRUE(sbtest::Exchange(&c.client, sbtest::CommandPacket(18), 14, &reply));
    EXPECT_EQ(reply[0], 18);
    EXPECT_EQ(c.Log()[0].timing, ReplyTiming::kNever);
}

TEST(Faults, CloseAfterNthSwath) {
    Connected c(sbtest::kAddrCloseAfterSwaths);
    // {2, -1, 0}: the second swath after arming, after its answer is sent; both swaths are
    // therefore stored.
    swathboard::ArmClose(c.board.get(), {2, -1, 0});
    std::vector<std::uint8_t> reply;
    ASSERT_TRUE(sbtest::ExchangeSwath(&c.client, 1, sbtest::Pattern(64, 1), &reply));
    ASSERT_TRUE(sbtest::ExchangeSwath(&c.client, 2, sbtest::Pattern(64, 2), &reply));
    EXPECT_EQ(sbtest::Get(reply, 6, 2), 1u);  // answered, then the link goes
    EXPECT_TRUE(c.client.ClosedByPeer());
    EXPECT_EQ(swathboard::StoredSwathNumbers(c.board.get()), (std::vector<std::uint32_t>{1, 2}));
}

TEST(Faults, CloseInTheMiddleOfSwathData) {
    Connected c(sbtest::kAddrCloseMidData);
    // {1, 100, 0}: the next swath, cut after 100 of its 1000 data bytes, with no answer and
    // nothing stored.
    swathboard::ArmClose(c.board.get(), {1, 100, 0});
    const auto data = sbtest::Pattern(1000, 9);
    ASSERT_TRUE(c.client.SendPacket(sbtest::SwathPacket(1000, 1)));
    c.client.Send(data.data(), data.size());  // may fail once the board has gone
    EXPECT_TRUE(c.client.ClosedByPeer());
    const auto log = c.Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].data_len, 100u);
    EXPECT_FALSE(log[0].data_complete);
    EXPECT_EQ(log[0].timing, ReplyTiming::kDropped);
    EXPECT_TRUE(swathboard::StoredSwathNumbers(c.board.get()).empty());

    // The host reconnects and resends; the board takes it as new.
    ASSERT_EQ(c.client.Connect(sbtest::TestIp(sbtest::kAddrCloseMidData)), 0);
    std::vector<std::uint8_t> reply;
    ASSERT_TRUE(sbtest::ExchangeSwath(&c.client, 1, data, &reply));
    EXPECT_EQ(sbtest::Get(reply, 6, 2), 1u);
}

TEST(Faults, CloseUnderAGivenSwath) {
    Connected c(sbtest::kAddrCloseUnderSwath);
    // swath_sn 2 overrides nth_swath 1, so the fault skips the first swath and its resent copy
    // however many there are.
    swathboard::ArmClose(c.board.get(), {1, 100, 0, 2});
    std::vector<std::uint8_t> reply;
    const auto data = sbtest::Pattern(1000, 3);
    // Swath 1 and a resent copy of it pass; the cut waits for swath 2.
    ASSERT_TRUE(sbtest::ExchangeSwath(&c.client, 1, data, &reply));
    ASSERT_TRUE(sbtest::ExchangeSwath(&c.client, 1, data, &reply));
    ASSERT_TRUE(c.client.SendPacket(sbtest::SwathPacket(1000, 2)));
    c.client.Send(data.data(), data.size());  // may fail once the board has gone
    EXPECT_TRUE(c.client.ClosedByPeer());
    const auto log = c.Log();
    // Three records: swath 1, its duplicate, and swath 2 cut after 100 bytes; only SN 1 is stored.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2].data_len, 100u);
    EXPECT_EQ(log[2].timing, ReplyTiming::kDropped);
    EXPECT_EQ(swathboard::StoredSwathNumbers(c.board.get()), (std::vector<std::uint32_t>{1}));
}

TEST(Faults, CloseOnACommand) {
    struct Case {
        std::uint8_t command;
        std::int64_t after_data_bytes;  // -1: after the answer; 0: before it
        std::uint32_t refuse_ms;
    };
    // {command, after_data_bytes, refuse_ms}: -1 drops the link after the answer, 0 before it; the
    // 200 ms case also stops the board listening.
    const Case cases[] = {{2, -1, 0}, {2, 0, 0}, {8, 0, 0}, {18, -1, 0}, {18, 0, 200}, {1, 0, 0}};
    // One board serves every case; each ArmClose replaces the previous fault, and each case opens
    // a new link.
    auto board = sbtest::StartTestBoard(sbtest::kAddrCloseOnCommand);
    const std::string ip = sbtest::TestIp(sbtest::kAddrCloseOnCommand);
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.command) + " after " + std::to_string(k.after_data_bytes));
        swathboard::CloseFault fault;
        fault.after_data_bytes = k.after_data_bytes;
        fault.refuse_ms = k.refuse_ms;
        fault.command = k.command;
        swathboard::ArmClose(board.get(), fault);
        sbtest::RawClient client;
        ASSERT_EQ(client.Connect(ip), 0);
        // A swath passes: the fault waits for its command.
        std::vector<std::uint8_t> reply;
        // A swath passes untouched because the fault names a command, not a swath.
        ASSERT_TRUE(sbtest::ExchangeSwath(&client, 1, sbtest::Pattern(64, 1), &reply));
        ASSERT_TRUE(client.SendPacket(PacketFor(k.command)));
        if (k.after_data_bytes < 0) {
            ASSERT_TRUE(client.Read(ReplyLength(k.command), &reply));
            EXPECT_EQ(reply[0], k.command);
        }
        EXPECT_TRUE(client.ClosedByPeer());
        const auto log = swathboard::Packets(board.get());
        EXPECT_EQ(log.back().code, k.command);
        // A link dropped before the answer logs the command as kDropped; one dropped after it logs
        // kNow.
        EXPECT_EQ(log.back().timing, k.after_data_bytes < 0 ? ReplyTiming::kNow : ReplyTiming::kDropped);
        if (k.refuse_ms > 0) {
            sbtest::RawClient refused;
            // While refuse_ms lasts, a connect attempt made at once is turned away.
            EXPECT_NE(refused.Connect(ip), 0);
        }
        // Used up: the next copy on a new link is answered.
        ASSERT_TRUE(WaitUntilConnects(&client, ip));
        ASSERT_TRUE(sbtest::Exchange(&client, PacketFor(k.command), ReplyLength(k.command), &reply));
    }
}

TEST(Faults, CancelNextReportsAPrinterCancel) {
    Connected c(sbtest::kAddrCancelNext);
    // The next two debug answers carry print status 1 in bytes 4-5 and the third 0; the status
    // byte stays 0 because a cancel is not a refusal.
    swathboard::CancelNext(c.board.get(), 1, 2);
    std::vector<std::uint8_t> reply;
    for (const std::uint32_t print_status : {1u, 1u, 0u}) {
        ASSERT_TRUE(sbtest::Exchange(&c.client, PacketFor(1), 18, &reply));
        EXPECT_EQ(reply[2], 0);
        EXPECT_EQ(sbtest::Get(reply, 4, 2), print_status);
    }
    swathboard::CancelNext(c.board.get(), 9, 1);
    ASSERT_TRUE(sbtest::ExchangeSwath(&c.client, 1, sbtest::Pattern(64, 1), &reply));
    EXPECT_EQ(sbtest::Get(reply, 4, 2), 1u);
}

// One answer too many: the nth next command of a code is answered twice.
TEST(Faults, ExtraAnswerFollowsTheFirst) {
    Connected c(sbtest::kAddrExtraAnswer);
    // nth is 2: the first debug command is answered once (the Quiet check), the second twice.
    swathboard::ExtraAnswerNext(c.board.get(), 1, 2);
    std::vector<std::uint8_t> reply;
    ASSERT_TRUE(sbtest::Exchange(&c.client, PacketFor(1), 18, &reply));
    EXPECT_TRUE(c.client.Quiet(50));
    ASSERT_TRUE(sbtest::Exchange(&c.client, PacketFor(1), 18, &reply));
    ASSERT_TRUE(c.client.Read(18, &reply));  // the same answer again
    EXPECT_EQ(reply[0], 1);
    EXPECT_EQ(reply[2], 0);
    EXPECT_TRUE(c.client.Quiet(50));
    // Only the repeated answer counts as extra; the two normal answers do not.
    EXPECT_EQ(swathboard::ExtraAnswersSent(c.board.get()), 1u);
}

// An answer to no packet, sent when asked, or from the configuration once
// its moment has come.
TEST(Faults, UnsolicitedAnswerAnswersNoPacket) {
    swathboard::BoardConfig config;
    // {code 9, status 0, 100 ms}: sent without any packet once 100 ms have passed since StartBoard
    // and a host is connected.
    config.unsolicited = swathboard::UnsolicitedAnswer{9, 0, 100};
    auto board = sbtest::StartTestBoard(sbtest::kAddrUnsolicited, config);
    sbtest::RawClient client;
    ASSERT_EQ(client.Connect(sbtest::TestIp(sbtest::kAddrUnsolicited)), 0);
    std::vector<std::uint8_t> reply;
    ASSERT_TRUE(client.Read(18, &reply));
    EXPECT_EQ(reply[0], 9);
    EXPECT_EQ(reply[2], 0);
    // SendUnsolicited returns once the answer is sent, so the Read below needs no wait; status 3
    // shows the given status is sent as it is.
    swathboard::SendUnsolicited(board.get(), {1, 3, 0});
    ASSERT_TRUE(client.Read(18, &reply));
    EXPECT_EQ(reply[0], 1);
    EXPECT_EQ(reply[2], 3);
    EXPECT_TRUE(client.Quiet(50));
    EXPECT_EQ(swathboard::ExtraAnswersSent(board.get()), 2u);
    // Both answers are counted as extra, yet the packet log stays empty because the board read
    // nothing.
    EXPECT_TRUE(swathboard::Packets(board.get()).empty());
}

TEST(Faults, LaterJobCreateAnswersCarryLaterSettings) {
    swathboard::BoardConfig config;
    swathboard::ParamPreset later = config.preset;
    later.fw_version = 200;
    // One later preset: the first answer keeps the default firmware 700, the second and third
    // carry 200, since the last later preset repeats.
    config.later_job_create_presets = {later};
    auto board = sbtest::StartTestBoard(sbtest::kAddrLaterPresets, config);
    sbtest::RawClient client;
    ASSERT_EQ(client.Connect(sbtest::TestIp(sbtest::kAddrLaterPresets)), 0);
    std::vector<std::uint8_t> reply;
    for (const std::uint32_t version : {700u, 200u, 200u}) {
        ASSERT_TRUE(sbtest::Exchange(&client, sbtest::CommandPacket(2), 432, &reply));
        // The firmware version is byte 84 plus 256 times the low six bits of byte 85; the top two
        // bits are not part of it.
        EXPECT_EQ(reply[84] + 256u * (reply[85] & 0x3F), version);
    }
}

TEST(Faults, SwathFaultOnNthSwath) {
    Connected c(sbtest::kAddrSwathFaults);
    struct Case {
        swathboard::SwathFault fault;
        std::uint8_t status;
        std::uint16_t state;
    };
    const Case cases[] = {
        {swathboard::SwathFault::kPrinterCancel, 8, 0},
        {swathboard::SwathFault::kTooWide, 6, 0},
        {swathboard::SwathFault::kSequenceError, 0, 3},
    };
    // SwathSNs keep rising across the cases (1-2, 3-4, 5-6), so no swath repeats one already
    // taken.
    std::uint32_t sn = 1;
    for (const Case &k : cases) {
        // nth_swath 2: the swath right after arming passes with status 0 and state 1, and the one
        // after it gets the fault.
        swathboard::InjectSwathFault(c.board.get(), k.fault, 2);
        std::vector<std::uint8_t> reply;
        ASSERT_TRUE(sbtest::ExchangeSwath(&c.client, sn++, sbtest::Pattern(16, 0), &reply));
        EXPECT_EQ(reply[2], 0);
        EXPECT_EQ(sbtest::Get(reply, 6, 2), 1u);
        const std::uint32_t faulted = sn++;
        ASSERT_TRUE(sbtest::ExchangeSwath(&c.client, faulted, sbtest::Pattern(16, 0), &reply));
        EXPECT_EQ(reply[2], k.status) << faulted;
        EXPECT_EQ(sbtest::Get(reply, 6, 2), k.state) << faulted;
        std::vector<std::uint8_t> unused;
        // A faulted swath is never stored, whatever its status: cancel 8, too wide 6, or status 0
        // with sequence-error state 3.
        EXPECT_FALSE(swathboard::StoredSwath(c.board.get(), faulted, &unused));
    }
}

TEST(Faults, ClearFaultsDisarmsEverything) {
    Connected c(sbtest::kAddrClearFaults);
    swathboard::RefuseNext(c.board.get(), 8, 5);
    swathboard::SilenceNext(c.board.get(), 18, 5);
    swathboard::InjectSwathFault(c.board.get(), swathboard::SwathFault::kTooWide, 1);
    // {1, 0, 0} would cut the link before the first swath's data, so the swath exchange below only
    // gets through if ClearFaults removed this too.
    swathboard::ArmClose(c.board.get(), {1, 0, 0});
    swathboard::ClearFaults(c.board.get());
    std::vector<std::uint8_t> reply;
    ASSERT_TRUE(sbtest::Exchange(&c.client, sbtest::CommandPacket(8), 14, &reply));
    EXPECT_EQ(reply[2], 0);
    ASSERT_TRUE(sbtest::Exchange(&c.client, sbtest::CommandPacket(18), 14, &reply));
    ASSERT_TRUE(sbtest::ExchangeSwath(&c.client, 1, sbtest::Pattern(8, 0), &reply));
    EXPECT_EQ(reply[2], 0);
    EXPECT_EQ(sbtest::Get(reply, 6, 2), 1u);
}

TEST(Faults, OversizedSwathDropsTheLink) {
    Connected c(sbtest::kAddrOversizedSwath);
    // A Len of 0xFFFFFFFF is too large for any swath: the board drops the link without an answer
    // and logs the swath as incomplete.
    ASSERT_TRUE(c.client.SendPacket(sbtest::SwathPacket(0xFFFFFFFFu, 1)));
    EXPECT_TRUE(c.client.ClosedByPeer());
    const auto log = c.Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_FALSE(log[0].data_complete);
}

}  // namespace
