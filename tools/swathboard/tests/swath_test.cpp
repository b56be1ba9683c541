// Swath packets and their data, the other commands, and the packet log.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "raw_client.h"

namespace {

using namespace std::chrono_literals;
using swathboard::PacketRecord;

// The code echoed in byte 0 of every swath reply.
constexpr std::uint8_t kSwath = 9;

// This looks a decoded field up by name. A name the record lacks fails the current test and reads
// as 0, so a later comparison also reports which field was missing.
std::uint32_t Field(const PacketRecord &r, const char *name) {
    std::uint32_t v = 0;
    EXPECT_TRUE(swathboard::FieldValue(r, name, &v)) << name;
    return v;
}

using sbtest::Connected;

// This builds a swath header with a distinct value in each field at its offset and width, then
// sends 3200 data bytes. It checks the 18-byte reply, the decoded log record and the stored data.
TEST(Swath, FieldsDecodedAndDataStored) {
    Connected c(sbtest::kAddrSwathStored);
    struct FieldCase {
        const char *name;
        std::size_t at, width;
        std::uint32_t value;
    };
    // The widths are chosen so a wrong one shows. For example, Step is 4 bytes at offset 32
    // holding 70000, which is above 65535, so reading it as 2 bytes would give a different value.
    const FieldCase fields[] = {
        {"area", 8, 4, 123456},   {"length", 12, 4, 789},      {"firing_tag", 29, 1, 0xBF},
        {"direction", 30, 1, 1},  {"Step", 32, 4, 70000},      {"speed", 36, 2, 21000},
        {"Pstart", 38, 2, 1234},  {"Pend", 40, 2, 4321},       {"dir_flag", 42, 1, 0},
        {"NextStart", 44, 2, 99}, {"fire_delay", 46, 2, 1904}, {"FeedUnits", 48, 2, 80},
        {"word56", 56, 4, 0},
    };
    const auto data = sbtest::Pattern(3200, 5);
    sbtest::Packet p = sbtest::SwathPacket(static_cast<std::uint32_t>(data.size()), 1);
    for (const FieldCase &f : fields) sbtest::Put(&p, f.at, f.width, f.value);

    std::vector<std::uint8_t> reply;
    // The header and its data go out as two sends, and the 18-byte reply is read only after both.
    ASSERT_TRUE(c.client.SendPacket(p));
    ASSERT_TRUE(c.client.Send(data.data(), data.size()));
    ASSERT_TRUE(c.client.Read(18, &reply));
    EXPECT_EQ(reply[0], kSwath);
    EXPECT_EQ(reply[2], 0);
    EXPECT_EQ(sbtest::Get(reply, 4, 2), 0u);
    // Byte 2 is the status (0), bytes 4-5 are the print status, and bytes 6-7 hold the swath
    // state.
    EXPECT_EQ(sbtest::Get(reply, 6, 2), 1u);  // SWATH_CREAT_OK
    EXPECT_EQ(sbtest::Get(reply, 16, 2), sbtest::ReferenceChecksum(reply, 16, kSwath));

    const auto log = c.Log();
    // The data bytes belong to the swath's one log record; they add no record of their own.
    ASSERT_EQ(log.size(), 1u);
    for (const FieldCase &f : fields) EXPECT_EQ(Field(log[0], f.name), f.value) << f.name;
    // Len and SwathSN were never Put by the test, so these values are the data size and serial
    // that SwathPacket wrote.
    EXPECT_EQ(Field(log[0], "Len"), data.size());
    EXPECT_EQ(Field(log[0], "SwathSN"), 1u);
    EXPECT_EQ(log[0].data_len, data.size());
    EXPECT_TRUE(log[0].data_complete);
    EXPECT_TRUE(log[0].stored);

    std::vector<std::uint8_t> stored;
    ASSERT_TRUE(swathboard::StoredSwath(c.board.get(), 1, &stored));
    EXPECT_EQ(stored, data);
}

TEST(Swath, RepeatedSerialIsAnsweredButNotStoredTwice) {
    Connected c(sbtest::kAddrSwathRepeat);
    const auto first = sbtest::Pattern(640, 1);
    const auto again = sbtest::Pattern(320, 2);
    std::vector<std::uint8_t> reply;
    ASSERT_TRUE(sbtest::ExchangeSwath(&c.client, 7, first, &reply));
    // This uses the same serial with different, shorter data. The board answers state 4 and still
    // holds the first 640 bytes.
    ASSERT_TRUE(sbtest::ExchangeSwath(&c.client, 7, again, &reply));
    EXPECT_EQ(reply[2], 0);
    EXPECT_EQ(sbtest::Get(reply, 6, 2), 4u);                       // SWATH_CREAT_SN_REPEAT
    // A swath with no data still gets state 1 and is listed under its serial.
    ASSERT_TRUE(sbtest::ExchangeSwath(&c.client, 8, {}, &reply));  // feed-only swath
    EXPECT_EQ(sbtest::Get(reply, 6, 2), 1u);

    // Each serial appears once, in the order received, even though 7 arrived twice.
    EXPECT_EQ(swathboard::StoredSwathNumbers(c.board.get()), (std::vector<std::uint32_t>{7, 8}));
    std::vector<std::uint8_t> stored;
    ASSERT_TRUE(swathboard::StoredSwath(c.board.get(), 7, &stored));
    EXPECT_EQ(stored, first);
    const auto log = c.Log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_TRUE(log[1].duplicate);
    EXPECT_FALSE(log[1].stored);
    // The duplicate's logged length is 320, the second send's size, so its data was still taken
    // off the stream rather than left to be misread as the next header.
    EXPECT_EQ(log[1].data_len, again.size());
}

// A job create clears the board's record of used serials, so serial 1 counts as new again and its
// stored data replaces the old job's.
TEST(Swath, NewJobCountsSerialsAfresh) {
    Connected c(sbtest::kAddrSwathNewJob);
    std::vector<std::uint8_t> reply;
    ASSERT_TRUE(sbtest::ExchangeSwath(&c.client, 1, sbtest::Pattern(320, 1), &reply));
    ASSERT_TRUE(sbtest::Exchange(&c.client, sbtest::CommandPacket(2), 432, &reply));
    const auto second = sbtest::Pattern(640, 2);
    ASSERT_TRUE(sbtest::ExchangeSwath(&c.client, 1, second, &reply));
    EXPECT_EQ(sbtest::Get(reply, 6, 2), 1u);  // SWATH_CREAT_OK: a new job's first swath
    std::vector<std::uint8_t> stored;
    ASSERT_TRUE(swathboard::StoredSwath(c.board.get(), 1, &stored));
    EXPECT_EQ(stored, second);
    // A refused job leaves the running one alone.
    swathboard::RefuseNext(c.board.get(), 2, 1);
    ASSERT_TRUE(sbtest::Exchange(&c.client, sbtest::CommandPacket(2), 432, &reply));
    EXPECT_EQ(swathboard::StoredSwathNumbers(c.board.get()), (std::vector<std::uint32_t>{1}));
}

// A swath carries no JobId: the board prints it into the job it holds, and
// refuses it as out of sequence (printing nothing) when it holds none (no
// job create since it started) or the print start named another job.
TEST(Swath, RefusedForAJobTheBoardDoesNotHold) {
    // This starts the board directly rather than through Connected, because Connected sends a job
    // create (see JsonLinesFile) and this test must begin with no job.
    const std::string ip = sbtest::TestIp(sbtest::kAddrSwathNoJob);
    auto board = sbtest::StartTestBoard(sbtest::kAddrSwathNoJob);
    sbtest::RawClient client;
    ASSERT_EQ(client.Connect(ip), 0);
    // JobId is the 2 bytes at offset 4 of a command packet.
    auto job = [](std::uint8_t code, std::uint16_t job_id) {
        sbtest::Packet p = sbtest::CommandPacket(code);
        sbtest::Put(&p, 4, 2, job_id);
        return p;
    };
    constexpr std::uint16_t kOk = 1, kSnError = 3;
    struct Step {
        const char *what;
        std::optional<sbtest::Packet> command;  // sent before the swath
        std::uint16_t state;
    };
    // Each step runs on the state the steps before it left. Job 6's start is refused without
    // dropping job 5, so the later start of job 5 is accepted.
    const Step steps[] = {
        {"no job since the board started", std::nullopt, kSnError},
        {"job 5 created", job(2, 5), kOk},
        {"job 6 started, not the one created", job(8, 6), kSnError},
        {"job 5 started", job(8, 5), kOk},
    };
    // The serial goes up at every step, so no step is answered as a repeated serial instead of for
    // its job state.
    std::uint32_t sn = 1;
    std::vector<std::uint32_t> printed;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        std::vector<std::uint8_t> reply;
        if (step.command)
            ASSERT_TRUE(sbtest::Exchange(&client, *step.command, (*step.command)[0] == 2 ? 432 : 14, &reply));
        ASSERT_TRUE(sbtest::ExchangeSwath(&client, sn, sbtest::Pattern(64, 1), &reply));
        EXPECT_EQ(reply[2], 0);
        EXPECT_EQ(sbtest::Get(reply, 6, 2), step.state);
        if (step.state == kOk) printed.push_back(sn);
        ++sn;
    }
    EXPECT_EQ(swathboard::StoredSwathNumbers(board.get()), printed);

    // Switched off and on: the board comes back holding no job.
    board.reset();
    board = sbtest::StartTestBoard(sbtest::kAddrSwathNoJob);
    sbtest::RawClient again;
    ASSERT_EQ(again.Connect(ip), 0);
    std::vector<std::uint8_t> reply;
    // The serial continues at 5 rather than reusing 1, so state 3 here comes from holding no job,
    // not from a repeat.
    ASSERT_TRUE(sbtest::ExchangeSwath(&again, sn, sbtest::Pattern(64, 1), &reply));
    EXPECT_EQ(sbtest::Get(reply, 6, 2), kSnError);
    EXPECT_TRUE(swathboard::StoredSwathNumbers(board.get()).empty());
    // The restarted board's packet log holds only this swath, so neither the log nor the stored
    // swaths carry over a restart.
    ASSERT_EQ(swathboard::Packets(board.get()).size(), 1u);
    EXPECT_FALSE(swathboard::Packets(board.get())[0].stored);
}

TEST(Swath, DataSplitAndPipelinedIsReadExactly) {
    Connected c(sbtest::kAddrSwathStreamed);
    // Two swaths and a command in one stream, the first swath's data dribbled
    // in small pieces: the board must cut the stream at exactly Len bytes.
    const auto a = sbtest::Pattern(1000, 3);
    const auto b = sbtest::Pattern(77, 4);
    sbtest::Packet pa = sbtest::SwathPacket(1000, 1);
    // These are the same byte-1 bits that SendPacket(..., true) produces in
    // SenderTagBitsAreRecorded, set by hand because these packets go out through plain Send.
    pa[1] |= 0x79;
    ASSERT_TRUE(c.client.Send(pa.data(), pa.size()));
    // The 1000 data bytes arrive in ten 100-byte sends, so the board must gather the data across
    // several reads.
    for (std::size_t i = 0; i < a.size(); i += 100) ASSERT_TRUE(c.client.Send(a.data() + i, 100));
    std::vector<std::uint8_t> stream;
    sbtest::Packet pb = sbtest::SwathPacket(77, 2);
    pb[1] |= 0x79;
    stream.insert(stream.end(), pb.begin(), pb.end());
    stream.insert(stream.end(), b.begin(), b.end());
    sbtest::Packet end = sbtest::CommandPacket(18);
    end[1] |= 0x79;
    stream.insert(stream.end(), end.begin(), end.end());
    // The second swath's header and its 77 bytes, followed by a print end, go out in one send. If
    // the board cut the first swath's data short or long, this header would be read from the wrong
    // place.
    ASSERT_TRUE(c.client.Send(stream.data(), stream.size()));

    std::vector<std::uint8_t> replies;
    // Two 18-byte swath replies come first, then the 14-byte reply for code 18, at offsets 0, 18
    // and 36.
    ASSERT_TRUE(c.client.Read(18 + 18 + 14, &replies));
    EXPECT_EQ(replies[0], kSwath);
    EXPECT_EQ(replies[18], kSwath);
    EXPECT_EQ(replies[36], 18);
    std::vector<std::uint8_t> stored;
    // Getting swath 2's bytes back unchanged shows the cut after the first swath's 1000 bytes was
    // exact.
    ASSERT_TRUE(swathboard::StoredSwath(c.board.get(), 2, &stored));
    EXPECT_EQ(stored, b);
}

TEST(Swath, SenderTagBitsAreRecorded) {
    Connected c(sbtest::kAddrSwathTagBits);
    std::vector<std::uint8_t> reply;
    // The second argument of SendPacket decides whether the tag bits are sent, and the log records
    // them either way.
    ASSERT_TRUE(c.client.SendPacket(sbtest::DebugPacket(23, 1), true));
    ASSERT_TRUE(c.client.Read(18, &reply));
    ASSERT_TRUE(c.client.SendPacket(sbtest::DebugPacket(23, 1), false));
    ASSERT_TRUE(c.client.Read(18, &reply));
    const auto log = c.Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(log[0].tag_bits);
    EXPECT_EQ(log[0].raw[1], 0x79);
    EXPECT_FALSE(log[1].tag_bits);
}

TEST(Commands, DebugPrintStatusPerSubCode) {
    Connected c(sbtest::kAddrDebugPrintStatus);
    struct Case {
        std::uint16_t sub_code;
        std::uint16_t print_status;
    };
    // With the default setting only sub-code 22 reports print status 1. All debug replies use code
    // 1 and are 18 bytes long.
    const Case cases[] = {{20, 0}, {21, 0}, {23, 0}, {22, 1}};
    for (const Case &k : cases) {
        std::vector<std::uint8_t> reply;
        ASSERT_TRUE(sbtest::Exchange(&c.client, sbtest::DebugPacket(k.sub_code, 0x1234), 18, &reply));
        EXPECT_EQ(reply[0], 1);
        EXPECT_EQ(reply[2], 0);
        EXPECT_EQ(sbtest::Get(reply, 4, 2), k.print_status) << k.sub_code;
        EXPECT_EQ(sbtest::Get(reply, 16, 2), sbtest::ReferenceChecksum(reply, 16, 1));
    }
    // SetStopPrintStatus changes what sub-code 22 reports; afterwards the same packet reports 0.
    swathboard::SetStopPrintStatus(c.board.get(), 0);
    std::vector<std::uint8_t> reply;
    ASSERT_TRUE(sbtest::Exchange(&c.client, sbtest::DebugPacket(22, 0x1234), 18, &reply));
    EXPECT_EQ(sbtest::Get(reply, 4, 2), 0u);
    const auto log = c.Log();
    EXPECT_EQ(Field(log.back(), "sub_code"), 22u);
    EXPECT_EQ(Field(log.back(), "JobId"), 0x1234u);
}

TEST(Commands, PrintStartAndEndAnsweredShort) {
    Connected c(sbtest::kAddrOtherCommands);
    sbtest::Packet start = sbtest::CommandPacket(8);
    sbtest::Put(&start, 4, 2, 0xBEEF);
    // step_ref is 4 bytes at offset 20, and step_cal is 2 bytes at offset 36.
    sbtest::Put(&start, 20, 4, 35860);
    sbtest::Put(&start, 36, 2, 4802);
    for (const sbtest::Packet &p : {start, sbtest::CommandPacket(18)}) {
        std::vector<std::uint8_t> reply;
        ASSERT_TRUE(sbtest::Exchange(&c.client, p, 14, &reply));
        EXPECT_EQ(reply[0], p[0]);
        EXPECT_EQ(reply[2], 0);
        EXPECT_EQ(sbtest::Get(reply, 12, 2), sbtest::ReferenceChecksum(reply, 12, p[0]));
    }
    // Both replies are exactly 14 bytes, and nothing further follows them on the stream.
    EXPECT_TRUE(c.client.Quiet(20));  // no trailing bytes
    const auto log = c.Log();
    EXPECT_EQ(Field(log[0], "JobId"), 0xBEEFu);
    EXPECT_EQ(Field(log[0], "step_ref"), 35860u);
    EXPECT_EQ(Field(log[0], "step_cal"), 4802u);
}

TEST(Log, JsonLinesFile) {
    const std::string path = ::testing::TempDir() + "swathboard_log_test.jsonl";
    swathboard::BoardConfig config;
    config.log_path = path;
    {
        Connected c(sbtest::kAddrJsonLog, config);  // the job create
        std::vector<std::uint8_t> reply;
        ASSERT_TRUE(sbtest::ExchangeSwath(&c.client, 1, sbtest::Pattern(33, 0), &reply));
    }
    std::ifstream in(path);
    std::string job, swath, extra;
    ASSERT_TRUE(std::getline(in, job));
    ASSERT_TRUE(std::getline(in, swath));
    // The file holds exactly two lines, one for Connected's job create and one for the swath.
    EXPECT_FALSE(std::getline(in, extra));
    EXPECT_NE(job.find("\"name\":\"NET_CMD_JOB_CREATE\""), std::string::npos) << job;
    // raw is the packet's bytes in hex: code 02, then the 0x79 tag byte, then two zero bytes.
    EXPECT_NE(job.find("\"raw\":\"02790000"), std::string::npos) << job;
    EXPECT_NE(swath.find("\"SwathSN\":1"), std::string::npos) << swath;
    EXPECT_NE(swath.find("\"data_len\":33"), std::string::npos) << swath;
    EXPECT_NE(swath.find("\"swath_state\":1"), std::string::npos) << swath;
    std::remove(path.c_str());
}

}  // namespace
