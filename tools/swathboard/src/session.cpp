/*
 * Reads each connection's packets without blocking and answers them through the command logic:
 * first a 64-byte header, then, for a swath, the data it announces. Step fills either the header
 * or the data buffer; HeaderDone and DataDone then choose between answering and cutting the link.
 * Answer picks the reply, keeps or streams the swath, logs the packet, and sends the reply at
 * once, queues it behind the configured latency, or holds it for a fault's delay. SessionSendDue
 * and SessionSendHeld send queued and held replies later, and ResetPacket clears the per-packet
 * state after every answer or cut.
 */
#include "session.h"

#include <poll.h>
#include <sys/socket.h>
#include <algorithm>
#include <cerrno>

#include "commands.h"
#include "packet_decode.h"
#include "replies.h"

namespace swathboard {

namespace {

using Clock = std::chrono::steady_clock;

// A reply is a few hundred bytes; a host that cannot take them within this
// time is treated as gone.
constexpr int kSendTimeoutMs = 2000;

// kProgress means bytes arrived, kWouldBlock that none are waiting now, kClosed that the peer shut
// the link or recv failed.
enum class Io { kProgress, kWouldBlock, kClosed };

Io ReadSome(int fd, std::uint8_t *into, std::size_t want, std::size_t *got) {
    const ssize_t n = ::recv(fd, into, want, 0);
    if (n > 0) {
        *got += static_cast<std::size_t>(n);
        return Io::kProgress;
    }
    // EINTR counts as would-block, so the read loop stops and resumes on the next poll instead of
    // closing; a return of 0 is the peer's shutdown and falls to kClosed.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return Io::kWouldBlock;
    return Io::kClosed;
}

// Sends until every byte is out or 2000 ms pass, polling up to 50 ms between partial sends;
// MSG_NOSIGNAL turns a vanished peer into an error return instead of SIGPIPE.
bool SendAll(int fd, const std::vector<std::uint8_t> &bytes) {
    std::size_t sent = 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kSendTimeoutMs);
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        if (Clock::now() >= deadline) return false;
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 50);
    }
    return true;
}

std::uint64_t MicrosecondsSince(Clock::time_point from, Clock::time_point to) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(to - from).count());
}

PacketRecord NewRecord(const Board *board, const Session *s) {
    PacketRecord r;
    r.connection = s->number;
    r.time_us = MicrosecondsSince(board->started, Clock::now());
    r.first_byte_us = MicrosecondsSince(board->started, s->packet_started);
    r.code = s->packet[0];
    // Set only when every bit of kSenderTagBits is set in the second byte.
    r.tag_bits = (s->packet[1] & kSenderTagBits) == kSenderTagBits;
    r.raw = s->packet;
    r.fields = DecodePacket(s->packet.data());
    r.data_len = s->data_have;
    // A cut swath stops short of data_len, so its record shows the data incomplete.
    r.data_complete = s->data_have == s->data_len;
    return r;
}

void ResetPacket(Session *s) {
    s->packet_have = 0;
    s->in_data = false;
    s->cut = false;
    s->data_len = 0;
    s->data_stop = 0;
    s->data_have = 0;
    s->data.clear();
    // Clearing the plan keeps one packet's faults from reaching the next.
    s->plan = {};
}

// The settings a NET_CMD_JOB_CREATE answer carries: see
// BoardConfig::later_job_create_presets.
const ParamPreset &PresetFor(Board *board, std::uint8_t code) {
    const std::vector<ParamPreset> &later = board->config.later_job_create_presets;
    if (code != NET_CMD_JOB_CREATE) return board->config.preset;
    // Counts each job-create answer built. With two later presets, answers 0, 1, 2 and 3 take
    // preset, later[0], later[1] and later[1]: past the list's end the last entry repeats. Silent
    // answers never get here, so they are not counted.
    const std::uint32_t n = board->job_create_answers++;
    if (n == 0 || later.empty()) return board->config.preset;
    return later[std::min<std::size_t>(n - 1, later.size() - 1)];
}

AnswerPolicy PolicyOf(const Board *board) {
    return {StopPrintStatus(&board->faults), board->config.repeat_swath_state};
}

ReplyTiming TimingOf(const PacketPlan &plan) {
    if (plan.silent) return ReplyTiming::kNever;
    if (plan.delay_ms) return ReplyTiming::kLate;
    return ReplyTiming::kNow;
}

// The packet and its data are in: choose the answer, keep the swath, log,
// then send now, later or never.
CloseRequest Answer(Board *board, Session *s) {
    const bool is_swath = s->packet[0] == NET_CMD_SWATH_CREATE;
    const std::uint32_t serial = SwathSerial(s->packet.data());
    // The serial is read for every packet, but only a swath's can be taken; other packets ignore
    // the standing.
    const SwathStanding standing{SwathHasJob(board->job), is_swath && SwathTaken(&board->store, serial)};
    const Outcome out = AnswerPacket(s->packet.data(), s->plan, standing, PolicyOf(board));
    // Only accepted commands move the job, so refused or faulted ones leave it as it was.
    if (out.reply.status == kStatusAccepted) NoteAcceptedCommand(&board->job, s->packet.data());

    PacketRecord record = NewRecord(board, s);
    record.duplicate = out.duplicate;
    record.stored = out.store_swath;
    record.timing = TimingOf(s->plan);
    record.status = out.reply.status;
    record.print_status = out.reply.print_status;
    record.swath_state = out.reply.swath_state;
    // A streamed sheet prints the swath now and the board keeps no data of it.
    if (out.store_swath && StreamSwath(board, record, &s->data)) s->data.clear();
    // When StreamSwath took the data, the emptied vector is still kept under the serial.
    if (out.store_swath) SwathKeep(&board->store, serial, std::move(s->data));
    if (s->packet[0] == NET_CMD_JOB_CREATE && out.reply.status == kStatusAccepted)
        SwathStartJob(&board->store);
    StreamJobPacket(board, record);
    LogAppend(&board->log, std::move(record));

    CloseRequest after;
    if (s->plan.close) after = {true, s->plan.close->refuse_ms};
    // Copied before ResetPacket clears it, because the sending steps below still need it.
    const PacketPlan plan = s->plan;
    ResetPacket(s);
    // A silent packet is still logged, and still closes the link if its plan asks.
    if (plan.silent) return after;

    std::vector<std::uint8_t> reply = BuildReply(out.reply, PresetFor(board, out.reply.code));
    if (plan.answer_twice) {
        // The second copy follows the first on the wire, as one answer too many.
        const std::vector<std::uint8_t> again = reply;
        reply.insert(reply.end(), again.begin(), again.end());
        CountExtraAnswer(&board->faults);
    }
    // The configured latency queues the reply together with its close request; a fault's delay
    // holds it instead and replaces the latency.
    if (board->config.answer_latency_ms > 0 && !plan.delay_ms) {
        const auto due = Clock::now() + std::chrono::milliseconds(board->config.answer_latency_ms);
        s->pending.push_back({due, std::move(reply), after});
        return {};
    }
    if (plan.delay_ms) {
        // While holding, SessionRead reads nothing more until SessionSendHeld sends this reply.
        s->holding = true;
        s->held_reply = std::move(reply);
        s->reply_at = Clock::now() + std::chrono::milliseconds(*plan.delay_ms);
        s->close_after_reply = after.close;
        s->refuse_ms_after = after.refuse_ms;
        return {};
    }
    // A failed send closes the link at once, with no refuse time.
    if (!SendAll(s->fd, reply)) return {true, 0};
    return after;
}

// The link is cut partway through a swath's data, as a board reset would.
CloseRequest Cut(Board *board, Session *s) {
    PacketRecord record = NewRecord(board, s);
    record.timing = ReplyTiming::kDropped;
    LogAppend(&board->log, std::move(record));
    const std::uint32_t refuse_ms = s->plan.close ? s->plan.close->refuse_ms : 0;
    ResetPacket(s);
    return {true, refuse_ms};
}

CloseRequest DataDone(Board *board, Session *s) { return s->cut ? Cut(board, s) : Answer(board, s); }

// The 64 bytes are in: take the faults for this packet and see how much
// data follows.
CloseRequest HeaderDone(Board *board, Session *s) {
    s->plan = TakePacketPlan(&board->faults, s->packet[0], SwathSerial(s->packet.data()));
    if (s->packet[0] != NET_CMD_SWATH_CREATE) {
        // A command cut before its answer: the link goes as it arrives.
        if (s->plan.close && s->plan.close->after_data_bytes >= 0) return Cut(board, s);
        return Answer(board, s);
    }
    s->data_len = SwathDataLength(s->packet.data());
    // The cut flag makes DataDone-style logging treat the packet as dropped; nothing of its data
    // is read.
    if (s->data_len > kMaxSwathData) {
        // No sane swath is this long: the stream is out of step.
        s->cut = true;
        return Cut(board, s);
    }
    s->data_stop = s->data_len;
    if (s->plan.close && s->plan.close->after_data_bytes >= 0) {
        s->cut = true;
        // With data_len 1000, after_data_bytes 300 reads 300 bytes and then cuts; 5000 reads all
        // 1000 and still cuts without an answer.
        s->data_stop = static_cast<std::uint32_t>(
            std::min<std::int64_t>(s->plan.close->after_data_bytes, static_cast<std::int64_t>(s->data_len)));
    }
    // With nothing to read, the answer or cut happens now instead of waiting for bytes that will
    // not come.
    if (s->data_stop == 0) return DataDone(board, s);
    s->in_data = true;
    s->data.resize(s->data_stop);
    return {};
}

Io Step(Board *board, Session *s, CloseRequest *request) {
    std::size_t got = 0;
    Io io;
    if (!s->in_data) {
        io = ReadSome(s->fd, s->packet.data() + s->packet_have, kPacketSize - s->packet_have, &got);
        // Stamped on a header's first byte, for the record's first_byte_us.
        if (s->packet_have == 0 && got > 0) s->packet_started = Clock::now();
        s->packet_have += got;
        if (s->packet_have == kPacketSize) *request = HeaderDone(board, s);
    } else {
        io = ReadSome(s->fd, s->data.data() + s->data_have, s->data_stop - s->data_have, &got);
        s->data_have += static_cast<std::uint32_t>(got);
        if (s->data_have == s->data_stop) *request = DataDone(board, s);
    }
    return io;
}

}  // namespace

CloseRequest SessionRead(Board *board, Session *s) {
    CloseRequest request;
    // Several packets may be handled in one call; reading stops at would-block, at a close
    // request, or once a reply is held.
    while (!request.close && !s->holding) {
        const Io io = Step(board, s, &request);
        if (io == Io::kWouldBlock) break;
        if (io == Io::kClosed) return {true, 0};
    }
    return request;
}

CloseRequest SessionSendDue(Session *s) {
    // Sends in queue order only the answers already due, returning at the first that asks to close
    // and leaving the rest queued.
    while (!s->pending.empty() && s->pending.front().due <= Clock::now()) {
        const PendingAnswer answer = std::move(s->pending.front());
        s->pending.pop_front();
        if (!SendAll(s->fd, answer.bytes)) return {true, 0};
        if (answer.after.close) return answer.after;
    }
    return {};
}

CloseRequest SessionSendHeld(Board *board, Session *s) {
    (void)board;
    // Answers to earlier packets go first, due or not.
    for (PendingAnswer &answer : s->pending) answer.due = Clock::now();
    const CloseRequest earlier = SessionSendDue(s);
    if (earlier.close) return earlier;
    s->holding = false;
    const bool sent = SendAll(s->fd, s->held_reply);
    s->held_reply.clear();
    if (!sent) return {true, 0};
    // The close and refuse time were saved from the plan when the reply was held.
    if (s->close_after_reply) return {true, s->refuse_ms_after};
    return {};
}

bool SessionSendUnsolicited(Board *board, Session *s, const UnsolicitedAnswer &answer) {
    if (s->fd < 0) return false;
    ReplyHeader header;
    header.code = answer.code;
    header.status = answer.status;
    // An unsolicited answer to a swath reports it accepted and is counted as an extra answer.
    if (header.code == NET_CMD_SWATH_CREATE) header.swath_state = SWATH_CREAT_OK;
    CountExtraAnswer(&board->faults);
    return SendAll(s->fd, BuildReply(header, board->config.preset));
}

void SessionAbandon(Board *board, Session *s) {
    // Leaving midway through a swath's data logs it as dropped, as a cut does.
    if (s->in_data) {
        s->cut = true;
        Cut(board, s);
    }
    ResetPacket(s);
    s->holding = false;
    s->held_reply.clear();
    s->close_after_reply = false;
    s->pending.clear();
}

}  // namespace swathboard
