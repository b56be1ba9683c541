// Reply framing and the answer chosen per command, without sockets.
#include <gtest/gtest.h>

#include "commands.h"
#include "raw_client.h"
#include "replies.h"

namespace {

using swathboard::ParamPreset;

// Each case pairs a reply code with the offset of its 2-byte checksum, so the whole reply must be
// exactly checksum_at + 2 bytes long. Running every case under both presets checks that the preset
// never changes a reply's length or framing.
TEST(Replies, LengthAndChecksumPerCode) {
    struct Case {
        std::uint8_t code;
        std::size_t checksum_at;
    };
    // Worked example: code 2 puts its checksum at 430, giving a 432-byte reply, which matches the
    // job-create reply length the other tests read. Codes 8, 18 and 5 put it at 12, giving 14
    // bytes, and codes 1 and 9 put it at 16, giving 18 bytes.
    const Case cases[] = {{1, 16}, {9, 16}, {2, 430}, {8, 12}, {18, 12}, {5, 12}};
    for (const ParamPreset &preset : {swathboard::OlderPreset(), swathboard::NewerAlignPreset()}) {
        for (const Case &c : cases) {
            const auto reply = swathboard::BuildReply({c.code, 0, 1, 1}, preset);
            ASSERT_EQ(reply.size(), c.checksum_at + 2) << int(c.code);
            EXPECT_EQ(reply[0], c.code);
            // The checksum the board computes must equal the one the test client computes on its
            // own, over the same bytes and code.
            EXPECT_EQ(sbtest::Get(reply, c.checksum_at, 2),
                      sbtest::ReferenceChecksum(reply, c.checksum_at, c.code))
                << int(c.code);
        }
    }
}

// AnswerPacket picks the reply for one packet from the packet, the plan, and whether a job is held
// and the serial is taken; no socket is involved. The test checks both the reply fields and
// whether the swath would be kept.
TEST(Replies, AnswerPerCommandAndFault) {
    using swathboard::PacketPlan;
    using swathboard::SwathFault;
    struct Case {
        const char *what;
        sbtest::Packet packet;
        PacketPlan plan;
        swathboard::SwathStanding swath;
        std::uint8_t status;
        std::uint16_t print_status;
        std::uint16_t swath_state;
        bool store;
    };
    PacketPlan refuse8;
    refuse8.refuse_status = 8;
    PacketPlan cancel;
    cancel.swath_fault = SwathFault::kPrinterCancel;
    PacketPlan wide;
    wide.swath_fault = SwathFault::kTooWide;
    PacketPlan sn_error;
    sn_error.swath_fault = SwathFault::kSequenceError;
    // As the cases use them, the first flag marks that a job is held and the second that the
    // swath's serial was already taken.
    constexpr swathboard::SwathStanding kNew{true, false}, kTaken{true, true}, kNoJob{false, false};
    // Only "stop" (debug sub-code 22) reports print_status 1, and only "new swath" stores data. A
    // sequence error answers like a swath for no job: status 0 with swath_state 3. Cancel and
    // too-wide instead answer with status 8 and 6 and a swath_state of 0.
    const Case cases[] = {
        {"stop", sbtest::DebugPacket(22, 7), {}, kNew, 0, 1, 0, false},
        {"pause", sbtest::DebugPacket(20, 7), {}, kNew, 0, 0, 0, false},
        {"sync", sbtest::DebugPacket(23, 7), {}, kNew, 0, 0, 0, false},
        {"sync with no job", sbtest::DebugPacket(23, 7), {}, kNoJob, 0, 0, 0, false},
        {"print start", sbtest::CommandPacket(8), {}, kNew, 0, 0, 0, false},
        {"unknown code", sbtest::CommandPacket(5), {}, kNew, 1, 0, 0, false},
        {"job hanging", sbtest::CommandPacket(2), refuse8, kNew, 8, 0, 0, false},
        {"new swath", sbtest::SwathPacket(10, 1), {}, kNew, 0, 0, 1, true},
        {"repeated swath", sbtest::SwathPacket(10, 1), {}, kTaken, 0, 0, 4, false},
        {"swath for no job", sbtest::SwathPacket(10, 1), {}, kNoJob, 0, 0, 3, false},
        {"printer cancel", sbtest::SwathPacket(10, 1), cancel, kNew, 8, 0, 0, false},
        {"too wide", sbtest::SwathPacket(10, 1), wide, kNew, 6, 0, 0, false},
        {"sequence error", sbtest::SwathPacket(10, 1), sn_error, kNew, 0, 0, 3, false},
    };
    // The last argument stays {1, 4} for every case, so only the packet, plan and standing differ
    // between rows.
    for (const Case &c : cases) {
        const auto out = swathboard::AnswerPacket(c.packet.data(), c.plan, c.swath, {1, 4});
        EXPECT_EQ(out.reply.status, c.status) << c.what;
        EXPECT_EQ(out.reply.print_status, c.print_status) << c.what;
        EXPECT_EQ(out.reply.swath_state, c.swath_state) << c.what;
        EXPECT_EQ(out.store_swath, c.store) << c.what;
    }
}

}  // namespace
