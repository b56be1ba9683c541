// What the board answers to each command, faults applied.
#pragma once

#include <cstdint>
#include <optional>

#include "faults.h"
#include "replies.h"

namespace swathboard {

struct AnswerPolicy {
    std::uint16_t stop_print_status = 1;   // print status answering NET_DEBUG_STOP
    std::uint16_t repeat_swath_state = 4;  // swath state for a SwathSN already taken
};

// The job the board holds, as the host's commands opened it: the JobId of
// the last NET_CMD_JOB_CREATE it accepted since it started, and that of the
// NET_CMD_PRINT_START after it. A board that restarts holds none.
struct BoardJob {
    std::optional<std::uint16_t> created;
    std::optional<std::uint16_t> started;
};

// Takes the JobId of an accepted job create or print start.
void NoteAcceptedCommand(BoardJob *job, const std::uint8_t *packet);

// What the board holds that a swath's answer depends on.
struct SwathStanding {
    bool job_known = true;      // a job is open that the swath may belong to
    bool serial_taken = false;  // its SwathSN is already stored
};

// A swath carries no JobId: it belongs to the job the board holds, which
// must exist and, once printing has started, be the one started.
bool SwathHasJob(const BoardJob &job);

struct Outcome {
    ReplyHeader reply;
    bool duplicate = false;    // swath whose SwathSN is already stored
    bool store_swath = false;  // swath accepted for printing
};

// `swath` says where a swath packet stands; other packets ignore it.
Outcome AnswerPacket(const std::uint8_t *packet, const PacketPlan &plan, const SwathStanding &swath,
                     const AnswerPolicy &policy);

}  // namespace swathboard
