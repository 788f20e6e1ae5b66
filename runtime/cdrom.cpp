/*
 * Turns the game's port writes into drive commands, queues their timed responses, and streams
 * sectors to the data FIFO or the audio sink. A command acts on the shared g_cdrom.drive as soon
 * as its byte is written; only its responses wait in the queue, until cdrom_update() shows them
 * and raises the interrupt line. Sectors read or played skip the queue and announce themselves
 * through show_now(). While an interrupt flag is set, cdrom_update() does nothing, so the game's
 * acknowledge through port 3 paces the whole drive.
 */
#include "runtime/cdrom.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "common/cd_sector.h"
#include "common/le.h"
#include "runtime/clock.h"
#include "runtime/irq_lines.h"
#include "sdk/include/psx_runtime.h"

namespace {

// Status register (port 0).
constexpr uint8_t kBankMask = 0x03;
constexpr uint8_t kStatusParamEmpty = 0x08;
constexpr uint8_t kStatusParamNotFull = 0x10;
constexpr uint8_t kStatusResponseReady = 0x20;
constexpr uint8_t kStatusDataReady = 0x40;
constexpr uint8_t kStatusBusy = 0x80;

// Interrupt enable and flag registers: bits 0-4, the rest read as ones.
constexpr uint8_t kIrqBits = kCdromIrqBits;
constexpr uint8_t kIrqRegisterHigh = 0xE0;
// Request register (port 3, bank 0), acknowledge (bank 1), apply (bank 3).
constexpr uint8_t kRequestData = 0x80;
constexpr uint8_t kAckClearParams = 0x40;
constexpr uint8_t kApplyXaMute = 0x01;
constexpr uint8_t kApplyVolumes = 0x20;

// The drive's status byte, the first byte of most responses.
constexpr uint8_t kStatError = 0x01;
constexpr uint8_t kStatMotor = 0x02;
constexpr uint8_t kStatNoDisc = 0x10;
constexpr uint8_t kStatReading = 0x20;
constexpr uint8_t kStatPlaying = 0x80;

// Setmode bits.
constexpr uint8_t kModeAutoPause = 0x02;
constexpr uint8_t kModeReport = 0x04;
constexpr uint8_t kModeXaFilter = 0x08;
constexpr uint8_t kModeWholeSector = 0x20;
constexpr uint8_t kModeXaAudio = 0x40;
constexpr uint8_t kModeDoubleSpeed = 0x80;
// The same bit as kModeWholeSector: after Init the drive runs at single speed and a data request
// loads 2340 bytes, until Setmode says otherwise.
constexpr uint8_t kModeAfterInit = 0x20;

// Interrupt types of the responses.
constexpr uint8_t kIntDataReady = 1;
constexpr uint8_t kIntComplete = 2;
// The types are numbers, not single bits: type 3 sets flag bits 0 and 1, and the game has to clear
// both.
constexpr uint8_t kIntAcknowledge = 3;
constexpr uint8_t kIntDataEnd = 4;
constexpr uint8_t kIntError = 5;

// Error codes, the second byte of an error response.
constexpr uint8_t kErrSeek = 0x04;
constexpr uint8_t kErrBadParam = 0x10;
constexpr uint8_t kErrParamCount = 0x20;
constexpr uint8_t kErrCommand = 0x40;
constexpr uint8_t kErrNoDisc = 0x80;

// Commands.
constexpr uint8_t kCmdGetstat = 0x01, kCmdSetloc = 0x02, kCmdPlay = 0x03, kCmdForward = 0x04, kCmdBackward = 0x05,
                  kCmdReadN = 0x06, kCmdMotorOn = 0x07, kCmdStop = 0x08, kCmdPause = 0x09, kCmdInit = 0x0A,
                  kCmdMute = 0x0B, kCmdDemute = 0x0C, kCmdSetfilter = 0x0D, kCmdSetmode = 0x0E, kCmdGetparam = 0x0F,
                  kCmdGetlocL = 0x10, kCmdGetlocP = 0x11, kCmdSetSession = 0x12, kCmdGetTN = 0x13, kCmdGetTD = 0x14,
                  kCmdSeekL = 0x15, kCmdSeekP = 0x16, kCmdTest = 0x19, kCmdReadS = 0x1B, kCmdReset = 0x1C,
                  kCmdReadTOC = 0x1E;
constexpr uint8_t kTestVersion = 0x20;

// Delays in CPU cycles of the 33.8688 MHz clock.
constexpr uint64_t kAckDelay = 25000;
constexpr uint64_t kShortDelay = 30000;
constexpr uint64_t kSeekDelay = 100000;
constexpr uint64_t kSpinUp = 125000;
// 75 sectors a second, and twice that.
constexpr uint64_t kSingleSpeedPeriod = 451584;
constexpr uint64_t kDoubleSpeedPeriod = 225792;

constexpr int kFifoSize = kCdromFifoSize;
constexpr int kQueueSize = kCdromQueueSize;
constexpr int kResponseBytes = kCdromResponseBytes;
constexpr int kHeaderBytes = kCdromHeaderBytes;
// 2352 less the 12 sync bytes, so a copy from kSectorHeader stays inside the raw sector.
constexpr uint32_t kWholeSectorBytes = 2340;  // from the header on
constexpr uint32_t kReportEvery = 10;

constexpr char kQueueFull[] = "CD-ROM response queue full (%u)";
constexpr char kUnsupported[] = "CD-ROM command %02X not supported";

// Without a sink the callbacks are null, so each call through it is guarded and the drive runs on
// in silence.
void audio_cdda(const uint8_t* raw) {
    if (g_cdrom.audio.cdda) g_cdrom.audio.cdda(g_cdrom.audio.ctx, raw);
}

void audio_xa(const uint8_t* raw) {
    if (g_cdrom.audio.xa) g_cdrom.audio.xa(g_cdrom.audio.ctx, raw);
}

void audio_mute() {
    if (g_cdrom.audio.set_mute) g_cdrom.audio.set_mute(g_cdrom.audio.ctx, g_cdrom.drive.muted, g_cdrom.drive.xa_muted);
}

// Built from the drive's flags at each call, so a command's order of state changes and responses
// decides what the game sees. Reading with the motor on gives 0x02 | 0x20 = 0x22; without a disc
// the answer is 0x10 alone.
uint8_t stat() {
    if (!g_cdrom.disc) return kStatNoDisc;
    uint8_t s = 0;
    if (g_cdrom.drive.motor) s |= kStatMotor;
    if (g_cdrom.drive.reading) s |= kStatReading;
    if (g_cdrom.drive.playing) s |= kStatPlaying;
    return s;
}

uint64_t period() { return (g_cdrom.drive.mode & kModeDoubleSpeed) ? kDoubleSpeedPeriod : kSingleSpeedPeriod; }

// Responses of one command come out in order, each at least its delay after
// the one queued before it.
void respond(std::initializer_list<uint8_t> bytes, uint8_t type = kIntAcknowledge, uint64_t delay = kAckDelay) {
    if (g_cdrom.drive.qn == kQueueSize) {
        rt_log_once(kQueueFull, kQueueSize);
        return;
    }
    // Counting from the later of now and the last due time keeps the queue sorted, so
    // cdrom_update() need only look at q[0]. At cycle 1000 with an empty queue, an acknowledge is
    // due at 26000 and a completion with kShortDelay after it at 56000.
    uint64_t after = rt_cycles();
    if (g_cdrom.drive.qn > 0) after = std::max(after, g_cdrom.drive.q[g_cdrom.drive.qn - 1].due);
    CdromResponse& r = g_cdrom.drive.q[g_cdrom.drive.qn++];
    // The slot may hold an old response, and the loop below appends by length, which must start at
    // 0.
    r = CdromResponse{};
    r.due = after + delay;
    r.int_type = type;
    for (uint8_t b : bytes)
        if (r.length < kResponseBytes) r.bytes[r.length++] = b;
}

// The error bit goes into this response only; stat() does not remember it.
void respond_error(uint8_t code) { respond({static_cast<uint8_t>(stat() | kStatError), code}, kIntError); }

// The status byte is taken now, not when the response comes out, so callers set motor, reading and
// playing first.
void respond_complete(uint64_t delay) { respond({stat()}, kIntComplete, delay); }

// A response straight into the FIFO, for sectors and CD-DA reports.
void show_now(const uint8_t* bytes, int n, uint8_t type) {
    // Callers pass 1 or 8 bytes, within the 16 of resp. Unread bytes of an earlier response are
    // replaced.
    std::memcpy(g_cdrom.drive.resp, bytes, static_cast<size_t>(n));
    g_cdrom.drive.resp_n = n;
    g_cdrom.drive.resp_pos = 0;
    g_cdrom.drive.iflag = type;
    // Any bit shared by type and mask raises the line. With none shared, iflag is set all the
    // same, so a game can poll for it.
    if (g_cdrom.drive.ienable & type) irq_line_raise(kIrqCdrom);
}

// Needs qn > 0. The response is copied out first because the shift overwrites slot 0.
void show_queued() {
    const CdromResponse r = g_cdrom.drive.q[0];
    std::memmove(g_cdrom.drive.q, g_cdrom.drive.q + 1, sizeof(CdromResponse) * static_cast<size_t>(--g_cdrom.drive.qn));
    std::memcpy(g_cdrom.drive.resp, r.bytes, static_cast<size_t>(r.length));
    g_cdrom.drive.resp_n = r.length;
    g_cdrom.drive.resp_pos = 0;
    g_cdrom.drive.iflag = r.int_type;
    // The command's first response ends the busy state; a completion after it has no part in that.
    if (r.int_type == kIntAcknowledge || r.int_type == kIntError) g_cdrom.drive.busy = 0;
    if (r.int_type & g_cdrom.drive.ienable & kIrqBits) irq_line_raise(kIrqCdrom);
}

// Every sector number the game chose is checked against the disc here.
bool read_raw(uint32_t lba, uint8_t* out) {
    return g_cdrom.disc && lba < psx_disc_sector_count(g_cdrom.disc) && psx_disc_read_raw(g_cdrom.disc, lba, out) == 1;
}

// A half-open range: start belongs to the track, end does not.
struct TrackAt {
    int track;  // 0 before the first track
    uint32_t start;
    uint32_t end;  // the next track's start, or the disc's end
};

// The highest-numbered track starting at or before lba.
TrackAt track_at(uint32_t lba) {
    // Needs a disc. With tracks starting at 0 and 20000, sector 100 gives track 1 ending at 20000,
    // and sector 25000 gives track 2 ending at the sector count. A position past the disc's end
    // still gives the last track.
    const int n = psx_disc_track_count(g_cdrom.disc);
    int t = 0;
    for (int i = 1; i <= n; ++i)
        if (psx_disc_track_start(g_cdrom.disc, i) <= lba) t = i;
    const uint32_t start = t ? psx_disc_track_start(g_cdrom.disc, t) : 0;
    const uint32_t end = t < n ? psx_disc_track_start(g_cdrom.disc, t + 1) : psx_disc_sector_count(g_cdrom.disc);
    return {t, start, end};
}

// Minutes, seconds and frames in BCD, without adding the lead: p = 10000 gives 02 13 25, as 2 *
// 4500 + 13 * 75 + 25 = 10000.
void put_msf(uint8_t* out, uint32_t p) {
    out[0] = cd_bcd(p / kFramesPerMinute);
    out[1] = cd_bcd((p / kFramesPerSecond) % 60);
    out[2] = cd_bcd(p % kFramesPerSecond);
}

// Setloc only stores a target; the next read, play or seek moves there, once. With none pending,
// the drive goes on from where it stands.
void take_setloc() {
    if (!g_cdrom.drive.setloc_pending) return;
    g_cdrom.drive.pos = g_cdrom.drive.setloc;
    g_cdrom.drive.setloc_pending = 0;
}

void start_drive() {
    g_cdrom.drive.motor = 1;
    g_cdrom.drive.play_count = 0;
    // At double speed the first sector is due 225792 + 125000 = 350792 cycles from now, well after
    // an acknowledge queued at 25000. The period depends on mode as it is at this moment.
    g_cdrom.drive.next_sector = rt_cycles() + period() + kSpinUp;
}

void stop_drive() {
    g_cdrom.drive.reading = 0;
    g_cdrom.drive.playing = 0;
}

// The range covers 0x0A to 0x0F: Init, Mute, Demute, Setfilter, Setmode and Getparam.
bool works_without_disc(uint8_t cmd) {
    return cmd == kCmdGetstat || cmd == kCmdSetloc || (cmd >= kCmdInit && cmd <= kCmdGetparam) || cmd == kCmdTest;
}

void trace_command(uint8_t cmd, const uint8_t* p, int n) {
    std::fprintf(stderr, "[cd] cmd %02X", cmd);
    for (int i = 0; i < n; ++i) std::fprintf(stderr, " %02X", p[i]);
    std::fprintf(stderr, " (mode %02X, sector %u)\n", g_cdrom.drive.mode, g_cdrom.drive.pos);
}

// No parameter or track 0 asks for the disc's end. The answer has minutes and seconds but no
// frames; a track at sector 0 gives 00 02, because of the 150 frames of lead.
void get_td(const uint8_t* p, int n) {
    uint32_t v = psx_disc_sector_count(g_cdrom.disc);
    if (n >= 1) {
        const uint32_t t = cd_from_bcd(p[0]);
        if (t > static_cast<uint32_t>(psx_disc_track_count(g_cdrom.disc))) return respond_error(kErrBadParam);
        if (t != 0) v = psx_disc_track_start(g_cdrom.disc, static_cast<int>(t));
    }
    v += kMsfLead;
    respond({stat(), cd_bcd(v / kFramesPerMinute), cd_bcd((v / kFramesPerSecond) % 60)});
}

// Only the absolute time carries the lead. At sector 10000 of a track starting at 9000, the
// relative time is 00 13 25 (1000 frames) and the absolute 02 15 25 (10150 frames).
void get_loc_p() {
    const uint32_t pos = g_cdrom.drive.pos;
    const TrackAt t = track_at(pos);
    uint8_t r[8] = {cd_bcd(static_cast<uint32_t>(t.track)), 0x01};
    put_msf(r + 2, pos - t.start);
    put_msf(r + 5, pos + kMsfLead);
    respond({r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]});
}

void play(const uint8_t* p, int n) {
    const int tracks = psx_disc_track_count(g_cdrom.disc);
    const uint32_t t = n >= 1 ? cd_from_bcd(p[0]) : 0;
    // A valid track number wins over a pending Setloc. Zero, no parameter or a number above the
    // count plays from the Setloc target, or from the current position.
    if (t >= 1 && t <= static_cast<uint32_t>(tracks)) {
        g_cdrom.drive.setloc = g_cdrom.drive.pos = psx_disc_track_start(g_cdrom.disc, static_cast<int>(t));
        // Left pending, the target would make a later read jump back to the track's start.
        g_cdrom.drive.setloc_pending = 0;
    } else {
        take_setloc();
    }
    g_cdrom.drive.reading = 0;
    g_cdrom.drive.playing = 1;
    // Needs the final pos, since auto-pause compares against this from the first sector on.
    g_cdrom.drive.play_end = track_at(g_cdrom.drive.pos).end;
    start_drive();
    respond({stat()});
}

// The acknowledge already shows reading and playing off; the completion follows 100000 cycles
// after it. With read_header the target sector's header is kept for GetlocL, and a failed read
// leaves the earlier header in place.
void seek(bool read_header) {
    stop_drive();
    take_setloc();
    g_cdrom.drive.motor = 1;
    respond({stat()});
    uint8_t raw[kRawSectorSize];
    if (read_header && read_raw(g_cdrom.drive.pos, raw)) {
        std::memcpy(g_cdrom.drive.header, raw + kSectorHeader, kHeaderBytes);
        g_cdrom.drive.header_valid = 1;
    }
    respond_complete(kSeekDelay);
}

void command(uint8_t cmd) {
    uint8_t p[kFifoSize];
    const int n = g_cdrom.drive.param_n;
    // Copied out because the FIFO is emptied before the command runs, so the next command starts
    // without leftovers even when this one is refused.
    std::memcpy(p, g_cdrom.drive.param, static_cast<size_t>(n));
    if (g_cdrom.trace) trace_command(cmd, p, n);
    g_cdrom.drive.param_n = 0;
    g_cdrom.drive.resp_n = 0;
    g_cdrom.drive.resp_pos = 0;
    // Stays set until show_queued() delivers an acknowledge or an error, so each path below has to
    // queue one.
    g_cdrom.drive.busy = 1;
    if (!g_cdrom.disc && !works_without_disc(cmd)) return respond_error(kErrNoDisc);

    switch (cmd) {
    case kCmdGetstat: return respond({stat()});
    case kCmdSetloc: {
        if (n < 3) return respond_error(kErrParamCount);
        // BCD 00 02 16 gives (0 * 60 + 2) * 75 + 16 - 150 = sector 16. The arithmetic is signed
        // because a time inside the lead comes out negative, which then counts as sector 0.
        const int64_t lba =
            (int64_t(cd_from_bcd(p[0])) * 60 + cd_from_bcd(p[1])) * kFramesPerSecond + cd_from_bcd(p[2]) - kMsfLead;
        g_cdrom.drive.setloc = lba < 0 ? 0 : static_cast<uint32_t>(lba);
        g_cdrom.drive.setloc_pending = 1;
        return respond({stat()});
    }
    case kCmdPlay: return play(p, n);
    case kCmdForward: g_cdrom.drive.pos += kFramesPerSecond; return respond({stat()});
    case kCmdBackward:
        // pos is unsigned: without the test, going back near the start would wrap to a huge sector
        // number.
        g_cdrom.drive.pos = g_cdrom.drive.pos < kFramesPerSecond ? 0 : g_cdrom.drive.pos - kFramesPerSecond;
        return respond({stat()});
    case kCmdReadN:
    case kCmdReadS:
        take_setloc();
        // Reading and playing exclude each other; cdrom_update() would serve only the read if both
        // were set.
        g_cdrom.drive.reading = 1;
        g_cdrom.drive.playing = 0;
        start_drive();
        return respond({stat()});
    case kCmdMotorOn:
        // Queued before the motor flag changes: a stopped drive answers 0x00, then 0x02.
        respond({stat()});
        g_cdrom.drive.motor = 1;
        return respond_complete(kShortDelay);
    case kCmdStop:
        stop_drive();
        respond({stat()});
        g_cdrom.drive.motor = 0;
        return respond_complete(kShortDelay);
    case kCmdPause:
        // Acknowledged before the stop, so a paused read answers 0x22, then 0x02. Stop above does
        // it the other way round and answers 0x02, then 0x00.
        respond({stat()});
        stop_drive();
        return respond_complete(kShortDelay);
    case kCmdInit:
        g_cdrom.drive.mode = kModeAfterInit;
        stop_drive();
        respond({stat()});
        g_cdrom.drive.motor = g_cdrom.disc != nullptr;
        return respond_complete(kShortDelay);
    case kCmdMute:
    case kCmdDemute:
        g_cdrom.drive.muted = cmd == kCmdMute;
        audio_mute();
        return respond({stat()});
    case kCmdSetfilter:
        if (n >= 2) {
            g_cdrom.drive.filter_file = p[0];
            g_cdrom.drive.filter_chan = p[1];
        }
        return respond({stat()});
    case kCmdSetmode:
        // The sector already scheduled keeps its time; a new speed counts from the one after it.
        if (n >= 1) g_cdrom.drive.mode = p[0];
        return respond({stat()});
    case kCmdGetparam:
        return respond({stat(), g_cdrom.drive.mode, 0x00, g_cdrom.drive.filter_file, g_cdrom.drive.filter_chan});
    case kCmdGetlocL: {
        // No header exists until a sector has been read, or sought with SeekL, since the last
        // reset.
        if (!g_cdrom.drive.header_valid) return respond_error(kErrNoDisc);
        const uint8_t* h = g_cdrom.drive.header;
        return respond({h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7]});
    }
    case kCmdGetlocP: return get_loc_p();
    case kCmdSetSession: respond({stat()}); return respond_complete(kShortDelay);
    case kCmdGetTN: return respond({stat(), 0x01, cd_bcd(static_cast<uint32_t>(psx_disc_track_count(g_cdrom.disc)))});
    case kCmdGetTD: return get_td(p, n);
    case kCmdSeekL: return seek(true);
    case kCmdSeekP: return seek(false);
    case kCmdTest:
        if (n < 1 || p[0] != kTestVersion) return respond_error(kErrBadParam);
        return respond({0x94, 0x09, 0x19, 0xC0});
    case kCmdReset: stop_drive(); return respond({stat()});
    case kCmdReadTOC: respond({stat()}); return respond_complete(kSeekDelay);
    default: rt_log_once(kUnsupported, cmd); return respond_error(kErrCommand);
    }
}

// The mode is checked first because only mode 2 sectors have a subheader; in mode 1 the same bytes
// are user data.
bool is_xa_audio(const uint8_t* raw) {
    return raw[kSectorMode] == 2 &&
           (raw[kSubheaderSubmode] & (kSubmodeAudio | kSubmodeForm2)) == (kSubmodeAudio | kSubmodeForm2);
}

void read_sector() {
    uint8_t raw[kRawSectorSize];
    if (!read_raw(g_cdrom.drive.pos, raw)) {
        // Cleared before the error is built, so its status lacks the reading bit and no further
        // sector is tried.
        g_cdrom.drive.reading = 0;
        return respond_error(kErrSeek);
    }
    ++g_cdrom.drive.pos;
    // GetlocL tells the last sector read, whatever became of it: a game finds
    // the end of its music by it.
    std::memcpy(g_cdrom.drive.header, raw + kSectorHeader, kHeaderBytes);
    g_cdrom.drive.header_valid = 1;
    // XA audio goes to the sound processor and never reaches the data FIFO.
    if (is_xa_audio(raw) && (g_cdrom.drive.mode & kModeXaAudio)) {
        // With the filter on, a difference in either file or channel drops the sector. Played or
        // dropped, an XA sector raises no interrupt, so the next one needs no acknowledge.
        const bool other_stream =
            raw[kSubheaderFile] != g_cdrom.drive.filter_file || raw[kSubheaderChannel] != g_cdrom.drive.filter_chan;
        if (!((g_cdrom.drive.mode & kModeXaFilter) && other_stream)) audio_xa(raw);
        return;
    }
    // Waits here until the game requests it. A newer sector replaces it, but bytes already loaded
    // into the data FIFO stay as they are.
    std::memcpy(g_cdrom.drive.sector, raw, kRawSectorSize);
    g_cdrom.drive.sector_valid = 1;
    const uint8_t s = stat();
    show_now(&s, 1, kIntDataReady);
}

void play_sector() {
    const uint32_t count = psx_disc_sector_count(g_cdrom.disc);
    // For a track of sectors 0 to 19999, play_end is 20000: sector 19999 still sounds, and the
    // next turn ends play. Without auto-pause, play runs on into the next track, up to the disc's
    // end.
    if ((g_cdrom.drive.pos >= g_cdrom.drive.play_end && (g_cdrom.drive.mode & kModeAutoPause)) ||
        g_cdrom.drive.pos >= count) {
        g_cdrom.drive.playing = 0;
        const uint8_t s = stat();
        return show_now(&s, 1, kIntDataEnd);
    }
    const TrackAt t = track_at(g_cdrom.drive.pos);
    // Must follow the test above: set earlier, it would already be the next track's end when pos
    // crosses the boundary, and auto-pause would miss it.
    g_cdrom.drive.play_end = t.end;
    uint8_t raw[kRawSectorSize];
    if (read_raw(g_cdrom.drive.pos, raw)) {
        // A data sector played as sound would be full-scale noise.
        if (!psx_disc_track_audio(g_cdrom.disc, t.track)) std::memset(raw, 0, sizeof raw);
        audio_cdda(raw);
    }
    // Moves on after a failed read too, so a bad sector leaves a gap in the sound and play
    // continues.
    ++g_cdrom.drive.pos;
    if (!(g_cdrom.drive.mode & kModeReport)) return;
    if (++g_cdrom.drive.play_count % kReportEvery != 0) return;
    // pos has moved on and may lie in the next track, so the track is looked up again.
    const TrackAt now = track_at(g_cdrom.drive.pos);
    uint8_t r[8] = {stat(), cd_bcd(static_cast<uint32_t>(now.track)), 0x01};
    put_msf(r + 3, g_cdrom.drive.pos - now.start);
    show_now(r, 8, kIntDataReady);
}

// Request bit 7: the stored sector's user data, or with mode bit 5 all of it
// from the header on, into the data FIFO once the last load was drained.
void load_data_fifo() {
    // A repeated request does not disturb a load the game is still reading. To abandon one, the
    // game writes the request with bit 7 clear, which empties the FIFO.
    if (g_cdrom.drive.data_pos < g_cdrom.drive.data_n || !g_cdrom.drive.sector_valid) return;
    const uint32_t from =
        (g_cdrom.drive.mode & kModeWholeSector) ? kSectorHeader : cd_user_data_offset(g_cdrom.drive.sector);
    const uint32_t n = (g_cdrom.drive.mode & kModeWholeSector) ? kWholeSectorBytes : kUserDataSize;
    std::memcpy(g_cdrom.drive.data, g_cdrom.drive.sector + from, n);
    g_cdrom.drive.data_n = static_cast<int32_t>(n);
    g_cdrom.drive.data_pos = 0;
}

// XA mute follows every write, the volumes only bit 5, so four bytes stored one by one take effect
// together. 0x20 applies them and unmutes XA; 0x01 mutes XA and leaves the volumes.
void apply_volumes(uint8_t v) {
    g_cdrom.drive.xa_muted = v & kApplyXaMute;
    const uint8_t* p = g_cdrom.drive.vol_pending;
    if ((v & kApplyVolumes) && g_cdrom.audio.set_volume)
        g_cdrom.audio.set_volume(g_cdrom.audio.ctx, p[0], p[1], p[2], p[3]);
    audio_mute();
}

}  // namespace

void cdrom_insert(PsxDisc* disc) {
    // Set before the reset, which derives the motor state from it.
    g_cdrom.disc = disc;
    cdrom_reset();
}

void cdrom_connect_audio(const CdAudioSink* sink) { g_cdrom.audio = sink ? *sink : CdAudioSink{}; }

void cdrom_set_trace(bool on) { g_cdrom.trace = on; }

void cdrom_reset() { g_cdrom.drive = CdromDrive{.motor = g_cdrom.disc != nullptr}; }

void cdrom_update() {
    if (g_cdrom.drive.iflag & kIrqBits) return;
    const uint64_t now = rt_cycles();
    // One event a call, and a due response goes before a sector.
    if (g_cdrom.drive.qn > 0 && g_cdrom.drive.q[0].due <= now) return show_queued();
    // next_sector then advances from its own due time, not from now, so the rounding to 2000-cycle
    // steps does not add up over many sectors.
    if (!(g_cdrom.drive.reading || g_cdrom.drive.playing) || !g_cdrom.disc || now < g_cdrom.drive.next_sector) return;
    // A stall while an interrupt was pending is not caught up.
    g_cdrom.drive.next_sector = std::max(g_cdrom.drive.next_sector + period(), now);
    if (g_cdrom.drive.reading)
        read_sector();
    else
        play_sector();
}

int cdrom_read(int port) {
    switch (port & 3) {
    case 0: {
        int v = static_cast<int>(g_cdrom.drive.index);
        if (g_cdrom.drive.param_n == 0) v |= kStatusParamEmpty;
        if (g_cdrom.drive.param_n < kFifoSize) v |= kStatusParamNotFull;
        if (g_cdrom.drive.resp_pos < g_cdrom.drive.resp_n) v |= kStatusResponseReady;
        if (g_cdrom.drive.data_pos < g_cdrom.drive.data_n) v |= kStatusDataReady;
        if (g_cdrom.drive.busy) v |= kStatusBusy;
        return v;
    }
    // Reading takes the byte out; an empty FIFO gives 0.
    case 1: return g_cdrom.drive.resp_pos < g_cdrom.drive.resp_n ? g_cdrom.drive.resp[g_cdrom.drive.resp_pos++] : 0;
    case 2: return g_cdrom.drive.data_pos < g_cdrom.drive.data_n ? g_cdrom.drive.data[g_cdrom.drive.data_pos++] : 0;
    default: return ((g_cdrom.drive.index & 1) ? g_cdrom.drive.iflag : g_cdrom.drive.ienable) | kIrqRegisterHigh;
    }
}

void cdrom_write(uint32_t port, uint32_t value) {
    const uint8_t v = static_cast<uint8_t>(value);
    const uint32_t bank = g_cdrom.drive.index;
    switch (port & 3) {
    case 0: g_cdrom.drive.index = v & kBankMask; break;
    case 1:
        if (bank == 0) command(v);
        // The volumes arrive through two banks: bank 2 ports 2 and 3 fill entries 0 and 1, bank 3
        // ports 2 and 1 fill entries 2 and 3.
        if (bank == 3) g_cdrom.drive.vol_pending[3] = v;
        break;
    case 2:
        // Bytes past the sixteenth are dropped, which keeps param_n within the copy command()
        // makes.
        if (bank == 0 && g_cdrom.drive.param_n < kFifoSize) g_cdrom.drive.param[g_cdrom.drive.param_n++] = v;
        if (bank == 1) g_cdrom.drive.ienable = v & kIrqBits;
        if (bank == 2) g_cdrom.drive.vol_pending[0] = v;
        if (bank == 3) g_cdrom.drive.vol_pending[2] = v;
        break;
    default:
        if (bank == 0) {
            if (v & kRequestData) {
                load_data_fifo();
            } else {
                g_cdrom.drive.data_n = 0;
                g_cdrom.drive.data_pos = 0;
            }
        }
        if (bank == 1) {
            // Ones clear flags. With type 3 pending, writing 0x07 clears it, while 0x01 leaves
            // 0x02 set and the drive still held.
            g_cdrom.drive.iflag &= static_cast<uint8_t>(~(v & kIrqBits));
            if (v & kAckClearParams) g_cdrom.drive.param_n = 0;
        }
        if (bank == 2) g_cdrom.drive.vol_pending[1] = v;
        if (bank == 3) apply_volumes(v);
        break;
    }
}

uint32_t cdrom_data_word() {
    if (g_cdrom.drive.data_n - g_cdrom.drive.data_pos >= 4) {
        const uint32_t w = le_read32(g_cdrom.drive.data + g_cdrom.drive.data_pos);
        g_cdrom.drive.data_pos += 4;
        return w;
    }
    // Fewer than four bytes left: the missing ones read as zero, so 0x11 and 0x22 give 0x00002211
    // and an empty FIFO gives 0.
    uint32_t w = 0;
    for (int i = 0; i < 4 && g_cdrom.drive.data_pos < g_cdrom.drive.data_n; ++i)
        w |= uint32_t(g_cdrom.drive.data[g_cdrom.drive.data_pos++]) << (8 * i);
    return w;
}
