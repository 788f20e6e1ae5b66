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
constexpr uint8_t kIrqBits = 0x1F;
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
constexpr uint8_t kModeAfterInit = 0x20;

// Interrupt types of the responses.
constexpr uint8_t kIntDataReady = 1;
constexpr uint8_t kIntComplete = 2;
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
constexpr uint8_t kCmdGetstat = 0x01, kCmdSetloc = 0x02, kCmdPlay = 0x03, kCmdForward = 0x04,
                  kCmdBackward = 0x05, kCmdReadN = 0x06, kCmdMotorOn = 0x07, kCmdStop = 0x08,
                  kCmdPause = 0x09, kCmdInit = 0x0A, kCmdMute = 0x0B, kCmdDemute = 0x0C,
                  kCmdSetfilter = 0x0D, kCmdSetmode = 0x0E, kCmdGetparam = 0x0F, kCmdGetlocL = 0x10,
                  kCmdGetlocP = 0x11, kCmdSetSession = 0x12, kCmdGetTN = 0x13, kCmdGetTD = 0x14,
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

constexpr int kFifoSize = 16;
constexpr int kQueueSize = 8;
constexpr int kResponseBytes = 15;
constexpr int kHeaderBytes = 8;  // header and the first subheader copy
constexpr uint32_t kWholeSectorBytes = 2340;  // from the header on
constexpr uint32_t kReportEvery = 10;

constexpr char kQueueFull[] = "CD-ROM response queue full (%u)";
constexpr char kUnsupported[] = "CD-ROM command %02X not supported";

struct CdResponse {
    uint64_t due;
    uint8_t int_type;
    uint8_t bytes[kResponseBytes];
    int32_t length;
};

struct CdromState {
    uint32_t index = 0;
    uint8_t ienable = kIrqBits;
    uint8_t iflag = 0;
    uint8_t mode = 0;
    uint8_t param[kFifoSize] = {};
    int32_t param_n = 0;
    uint8_t resp[kFifoSize] = {};
    int32_t resp_n = 0;
    int32_t resp_pos = 0;
    uint8_t data[kRawSectorSize] = {};
    int32_t data_n = 0;
    int32_t data_pos = 0;
    uint8_t sector[kRawSectorSize] = {};
    int32_t sector_valid = 0;
    uint8_t header[kHeaderBytes] = {};
    int32_t header_valid = 0;
    uint32_t pos = 0;
    uint32_t setloc = 0;
    int32_t setloc_pending = 0;
    int32_t motor = 0;
    int32_t reading = 0;
    int32_t playing = 0;
    int32_t busy = 0;
    uint8_t filter_file = 0;
    uint8_t filter_chan = 0;
    int32_t muted = 0;
    int32_t xa_muted = 0;
    uint8_t vol_pending[4] = {0x80, 0x00, 0x00, 0x80};
    uint64_t next_sector = 0;
    uint32_t play_count = 0;
    // End of the track of the sector played last: auto-pause stops there.
    uint32_t play_end = 0;
    CdResponse q[kQueueSize] = {};
    int32_t qn = 0;
};

// The medium and the drive's connections, not its state: a reset keeps them.
PsxDisc* s_disc = nullptr;
CdAudioSink s_audio = {};
bool s_trace = false;
CdromState s_cdrom;

void audio_cdda(const uint8_t* raw) {
    if (s_audio.cdda) s_audio.cdda(s_audio.ctx, raw);
}

void audio_xa(const uint8_t* raw) {
    if (s_audio.xa) s_audio.xa(s_audio.ctx, raw);
}

void audio_mute() {
    if (s_audio.set_mute) s_audio.set_mute(s_audio.ctx, s_cdrom.muted, s_cdrom.xa_muted);
}

uint8_t stat() {
    if (!s_disc) return kStatNoDisc;
    uint8_t s = 0;
    if (s_cdrom.motor) s |= kStatMotor;
    if (s_cdrom.reading) s |= kStatReading;
    if (s_cdrom.playing) s |= kStatPlaying;
    return s;
}

uint64_t period() { return (s_cdrom.mode & kModeDoubleSpeed) ? kDoubleSpeedPeriod : kSingleSpeedPeriod; }

// Responses of one command come out in order, each at least its delay after
// the one queued before it.
void respond(std::initializer_list<uint8_t> bytes, uint8_t type = kIntAcknowledge, uint64_t delay = kAckDelay) {
    if (s_cdrom.qn == kQueueSize) {
        rt_log_once(kQueueFull, kQueueSize);
        return;
    }
    uint64_t after = rt_cycles();
    if (s_cdrom.qn > 0) after = std::max(after, s_cdrom.q[s_cdrom.qn - 1].due);
    CdResponse& r = s_cdrom.q[s_cdrom.qn++];
    r = CdResponse{};
    r.due = after + delay;
    r.int_type = type;
    for (uint8_t b : bytes)
        if (r.length < kResponseBytes) r.bytes[r.length++] = b;
}

void respond_error(uint8_t code) { respond({static_cast<uint8_t>(stat() | kStatError), code}, kIntError); }

void respond_complete(uint64_t delay) { respond({stat()}, kIntComplete, delay); }

// A response straight into the FIFO, for sectors and CD-DA reports.
void show_now(const uint8_t* bytes, int n, uint8_t type) {
    std::memcpy(s_cdrom.resp, bytes, static_cast<size_t>(n));
    s_cdrom.resp_n = n;
    s_cdrom.resp_pos = 0;
    s_cdrom.iflag = type;
    if (s_cdrom.ienable & type) irq_line_raise(kIrqCdrom);
}

void show_queued() {
    const CdResponse r = s_cdrom.q[0];
    std::memmove(s_cdrom.q, s_cdrom.q + 1, sizeof(CdResponse) * static_cast<size_t>(--s_cdrom.qn));
    std::memcpy(s_cdrom.resp, r.bytes, static_cast<size_t>(r.length));
    s_cdrom.resp_n = r.length;
    s_cdrom.resp_pos = 0;
    s_cdrom.iflag = r.int_type;
    if (r.int_type == kIntAcknowledge || r.int_type == kIntError) s_cdrom.busy = 0;
    if (r.int_type & s_cdrom.ienable & kIrqBits) irq_line_raise(kIrqCdrom);
}

// Every sector number the game chose is checked against the disc here.
bool read_raw(uint32_t lba, uint8_t* out) {
    return s_disc && lba < psx_disc_sector_count(s_disc) && psx_disc_read_raw(s_disc, lba, out) == 1;
}

struct TrackAt {
    int track;  // 0 before the first track
    uint32_t start;
    uint32_t end;  // the next track's start, or the disc's end
};

// The highest-numbered track starting at or before lba.
TrackAt track_at(uint32_t lba) {
    const int n = psx_disc_track_count(s_disc);
    int t = 0;
    for (int i = 1; i <= n; ++i)
        if (psx_disc_track_start(s_disc, i) <= lba) t = i;
    const uint32_t start = t ? psx_disc_track_start(s_disc, t) : 0;
    const uint32_t end = t < n ? psx_disc_track_start(s_disc, t + 1) : psx_disc_sector_count(s_disc);
    return {t, start, end};
}

void put_msf(uint8_t* out, uint32_t p) {
    out[0] = cd_bcd(p / kFramesPerMinute);
    out[1] = cd_bcd((p / kFramesPerSecond) % 60);
    out[2] = cd_bcd(p % kFramesPerSecond);
}

void take_setloc() {
    if (!s_cdrom.setloc_pending) return;
    s_cdrom.pos = s_cdrom.setloc;
    s_cdrom.setloc_pending = 0;
}

void start_drive() {
    s_cdrom.motor = 1;
    s_cdrom.play_count = 0;
    s_cdrom.next_sector = rt_cycles() + period() + kSpinUp;
}

void stop_drive() {
    s_cdrom.reading = 0;
    s_cdrom.playing = 0;
}

bool works_without_disc(uint8_t cmd) {
    return cmd == kCmdGetstat || cmd == kCmdSetloc || (cmd >= kCmdInit && cmd <= kCmdGetparam) || cmd == kCmdTest;
}

void trace_command(uint8_t cmd, const uint8_t* p, int n) {
    std::fprintf(stderr, "[cd] cmd %02X", cmd);
    for (int i = 0; i < n; ++i) std::fprintf(stderr, " %02X", p[i]);
    std::fprintf(stderr, " (mode %02X, sector %u)\n", s_cdrom.mode, s_cdrom.pos);
}

void get_td(const uint8_t* p, int n) {
    uint32_t v = psx_disc_sector_count(s_disc);
    if (n >= 1) {
        const uint32_t t = cd_from_bcd(p[0]);
        if (t > static_cast<uint32_t>(psx_disc_track_count(s_disc))) return respond_error(kErrBadParam);
        if (t != 0) v = psx_disc_track_start(s_disc, static_cast<int>(t));
    }
    v += kMsfLead;
    respond({stat(), cd_bcd(v / kFramesPerMinute), cd_bcd((v / kFramesPerSecond) % 60)});
}

void get_loc_p() {
    const uint32_t pos = s_cdrom.pos;
    const TrackAt t = track_at(pos);
    uint8_t r[8] = {cd_bcd(static_cast<uint32_t>(t.track)), 0x01};
    put_msf(r + 2, pos - t.start);
    put_msf(r + 5, pos + kMsfLead);
    respond({r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]});
}

void play(const uint8_t* p, int n) {
    const int tracks = psx_disc_track_count(s_disc);
    const uint32_t t = n >= 1 ? cd_from_bcd(p[0]) : 0;
    if (t >= 1 && t <= static_cast<uint32_t>(tracks)) {
        s_cdrom.setloc = s_cdrom.pos = psx_disc_track_start(s_disc, static_cast<int>(t));
        s_cdrom.setloc_pending = 0;
    } else {
        take_setloc();
    }
    s_cdrom.reading = 0;
    s_cdrom.playing = 1;
    s_cdrom.play_end = track_at(s_cdrom.pos).end;
    start_drive();
    respond({stat()});
}

void seek(bool read_header) {
    stop_drive();
    take_setloc();
    s_cdrom.motor = 1;
    respond({stat()});
    uint8_t raw[kRawSectorSize];
    if (read_header && read_raw(s_cdrom.pos, raw)) {
        std::memcpy(s_cdrom.header, raw + kSectorHeader, kHeaderBytes);
        s_cdrom.header_valid = 1;
    }
    respond_complete(kSeekDelay);
}

void command(uint8_t cmd) {
    uint8_t p[kFifoSize];
    const int n = s_cdrom.param_n;
    std::memcpy(p, s_cdrom.param, static_cast<size_t>(n));
    if (s_trace) trace_command(cmd, p, n);
    s_cdrom.param_n = 0;
    s_cdrom.resp_n = 0;
    s_cdrom.resp_pos = 0;
    s_cdrom.busy = 1;
    if (!s_disc && !works_without_disc(cmd)) return respond_error(kErrNoDisc);

    switch (cmd) {
    case kCmdGetstat: return respond({stat()});
    case kCmdSetloc: {
        if (n < 3) return respond_error(kErrParamCount);
        const int64_t lba = (int64_t(cd_from_bcd(p[0])) * 60 + cd_from_bcd(p[1])) * kFramesPerSecond +
                            cd_from_bcd(p[2]) - kMsfLead;
        s_cdrom.setloc = lba < 0 ? 0 : static_cast<uint32_t>(lba);
        s_cdrom.setloc_pending = 1;
        return respond({stat()});
    }
    case kCmdPlay: return play(p, n);
    case kCmdForward:
        s_cdrom.pos += kFramesPerSecond;
        return respond({stat()});
    case kCmdBackward:
        s_cdrom.pos = s_cdrom.pos < kFramesPerSecond ? 0 : s_cdrom.pos - kFramesPerSecond;
        return respond({stat()});
    case kCmdReadN:
    case kCmdReadS:
        take_setloc();
        s_cdrom.reading = 1;
        s_cdrom.playing = 0;
        start_drive();
        return respond({stat()});
    case kCmdMotorOn:
        respond({stat()});
        s_cdrom.motor = 1;
        return respond_complete(kShortDelay);
    case kCmdStop:
        stop_drive();
        respond({stat()});
        s_cdrom.motor = 0;
        return respond_complete(kShortDelay);
    case kCmdPause:
        respond({stat()});
        stop_drive();
        return respond_complete(kShortDelay);
    case kCmdInit:
        s_cdrom.mode = kModeAfterInit;
        stop_drive();
        respond({stat()});
        s_cdrom.motor = s_disc != nullptr;
        return respond_complete(kShortDelay);
    case kCmdMute:
    case kCmdDemute:
        s_cdrom.muted = cmd == kCmdMute;
        audio_mute();
        return respond({stat()});
    case kCmdSetfilter:
        if (n >= 2) {
            s_cdrom.filter_file = p[0];
            s_cdrom.filter_chan = p[1];
        }
        return respond({stat()});
    case kCmdSetmode:
        if (n >= 1) s_cdrom.mode = p[0];
        return respond({stat()});
    case kCmdGetparam: return respond({stat(), s_cdrom.mode, 0x00, s_cdrom.filter_file, s_cdrom.filter_chan});
    case kCmdGetlocL: {
        if (!s_cdrom.header_valid) return respond_error(kErrNoDisc);
        const uint8_t* h = s_cdrom.header;
        return respond({h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7]});
    }
    case kCmdGetlocP: return get_loc_p();
    case kCmdSetSession:
        respond({stat()});
        return respond_complete(kShortDelay);
    case kCmdGetTN: return respond({stat(), 0x01, cd_bcd(static_cast<uint32_t>(psx_disc_track_count(s_disc)))});
    case kCmdGetTD: return get_td(p, n);
    case kCmdSeekL: return seek(true);
    case kCmdSeekP: return seek(false);
    case kCmdTest:
        if (n < 1 || p[0] != kTestVersion) return respond_error(kErrBadParam);
        return respond({0x94, 0x09, 0x19, 0xC0});
    case kCmdReset:
        stop_drive();
        return respond({stat()});
    case kCmdReadTOC:
        respond({stat()});
        return respond_complete(kSeekDelay);
    default:
        rt_log_once(kUnsupported, cmd);
        return respond_error(kErrCommand);
    }
}

bool is_xa_audio(const uint8_t* raw) {
    return raw[kSectorMode] == 2 &&
           (raw[kSubheaderSubmode] & (kSubmodeAudio | kSubmodeForm2)) == (kSubmodeAudio | kSubmodeForm2);
}

void read_sector() {
    uint8_t raw[kRawSectorSize];
    if (!read_raw(s_cdrom.pos, raw)) {
        s_cdrom.reading = 0;
        return respond_error(kErrSeek);
    }
    ++s_cdrom.pos;
    // GetlocL tells the last sector read, whatever became of it: a game finds
    // the end of its music by it.
    std::memcpy(s_cdrom.header, raw + kSectorHeader, kHeaderBytes);
    s_cdrom.header_valid = 1;
    // XA audio goes to the sound processor and never reaches the data FIFO.
    if (is_xa_audio(raw) && (s_cdrom.mode & kModeXaAudio)) {
        const bool other_stream =
            raw[kSubheaderFile] != s_cdrom.filter_file || raw[kSubheaderChannel] != s_cdrom.filter_chan;
        if (!((s_cdrom.mode & kModeXaFilter) && other_stream)) audio_xa(raw);
        return;
    }
    std::memcpy(s_cdrom.sector, raw, kRawSectorSize);
    s_cdrom.sector_valid = 1;
    const uint8_t s = stat();
    show_now(&s, 1, kIntDataReady);
}

void play_sector() {
    const uint32_t count = psx_disc_sector_count(s_disc);
    if ((s_cdrom.pos >= s_cdrom.play_end && (s_cdrom.mode & kModeAutoPause)) || s_cdrom.pos >= count) {
        s_cdrom.playing = 0;
        const uint8_t s = stat();
        return show_now(&s, 1, kIntDataEnd);
    }
    const TrackAt t = track_at(s_cdrom.pos);
    s_cdrom.play_end = t.end;
    uint8_t raw[kRawSectorSize];
    if (read_raw(s_cdrom.pos, raw)) {
        // A data sector played as sound would be full-scale noise.
        if (!psx_disc_track_audio(s_disc, t.track)) std::memset(raw, 0, sizeof raw);
        audio_cdda(raw);
    }
    ++s_cdrom.pos;
    if (!(s_cdrom.mode & kModeReport)) return;
    if (++s_cdrom.play_count % kReportEvery != 0) return;
    const TrackAt now = track_at(s_cdrom.pos);
    uint8_t r[8] = {stat(), cd_bcd(static_cast<uint32_t>(now.track)), 0x01};
    put_msf(r + 3, s_cdrom.pos - now.start);
    show_now(r, 8, kIntDataReady);
}

// Request bit 7: the stored sector's user data, or with mode bit 5 all of it
// from the header on, into the data FIFO once the last load was drained.
void load_data_fifo() {
    if (s_cdrom.data_pos < s_cdrom.data_n || !s_cdrom.sector_valid) return;
    const uint32_t from = (s_cdrom.mode & kModeWholeSector) ? kSectorHeader : cd_user_data_offset(s_cdrom.sector);
    const uint32_t n = (s_cdrom.mode & kModeWholeSector) ? kWholeSectorBytes : kUserDataSize;
    std::memcpy(s_cdrom.data, s_cdrom.sector + from, n);
    s_cdrom.data_n = static_cast<int32_t>(n);
    s_cdrom.data_pos = 0;
}

void apply_volumes(uint8_t v) {
    s_cdrom.xa_muted = v & kApplyXaMute;
    const uint8_t* p = s_cdrom.vol_pending;
    if ((v & kApplyVolumes) && s_audio.set_volume) s_audio.set_volume(s_audio.ctx, p[0], p[1], p[2], p[3]);
    audio_mute();
}

}  // namespace

void cdrom_insert(PsxDisc* disc) {
    s_disc = disc;
    cdrom_reset();
}

void cdrom_connect_audio(const CdAudioSink* sink) { s_audio = sink ? *sink : CdAudioSink{}; }

void cdrom_set_trace(bool on) { s_trace = on; }

void cdrom_reset() { s_cdrom = CdromState{.motor = s_disc != nullptr}; }

void cdrom_update() {
    if (s_cdrom.iflag & kIrqBits) return;
    const uint64_t now = rt_cycles();
    if (s_cdrom.qn > 0 && s_cdrom.q[0].due <= now) return show_queued();
    if (!(s_cdrom.reading || s_cdrom.playing) || !s_disc || now < s_cdrom.next_sector) return;
    // A stall while an interrupt was pending is not caught up.
    s_cdrom.next_sector = std::max(s_cdrom.next_sector + period(), now);
    if (s_cdrom.reading)
        read_sector();
    else
        play_sector();
}

int cdrom_read(int port) {
    switch (port & 3) {
    case 0: {
        int v = static_cast<int>(s_cdrom.index);
        if (s_cdrom.param_n == 0) v |= kStatusParamEmpty;
        if (s_cdrom.param_n < kFifoSize) v |= kStatusParamNotFull;
        if (s_cdrom.resp_pos < s_cdrom.resp_n) v |= kStatusResponseReady;
        if (s_cdrom.data_pos < s_cdrom.data_n) v |= kStatusDataReady;
        if (s_cdrom.busy) v |= kStatusBusy;
        return v;
    }
    case 1: return s_cdrom.resp_pos < s_cdrom.resp_n ? s_cdrom.resp[s_cdrom.resp_pos++] : 0;
    case 2: return s_cdrom.data_pos < s_cdrom.data_n ? s_cdrom.data[s_cdrom.data_pos++] : 0;
    default: return ((s_cdrom.index & 1) ? s_cdrom.iflag : s_cdrom.ienable) | kIrqRegisterHigh;
    }
}

void cdrom_write(uint32_t port, uint32_t value) {
    const uint8_t v = static_cast<uint8_t>(value);
    const uint32_t bank = s_cdrom.index;
    switch (port & 3) {
    case 0: s_cdrom.index = v & kBankMask; break;
    case 1:
        if (bank == 0) command(v);
        if (bank == 3) s_cdrom.vol_pending[3] = v;
        break;
    case 2:
        if (bank == 0 && s_cdrom.param_n < kFifoSize) s_cdrom.param[s_cdrom.param_n++] = v;
        if (bank == 1) s_cdrom.ienable = v & kIrqBits;
        if (bank == 2) s_cdrom.vol_pending[0] = v;
        if (bank == 3) s_cdrom.vol_pending[2] = v;
        break;
    default:
        if (bank == 0) {
            if (v & kRequestData) {
                load_data_fifo();
            } else {
                s_cdrom.data_n = 0;
                s_cdrom.data_pos = 0;
            }
        }
        if (bank == 1) {
            s_cdrom.iflag &= static_cast<uint8_t>(~(v & kIrqBits));
            if (v & kAckClearParams) s_cdrom.param_n = 0;
        }
        if (bank == 2) s_cdrom.vol_pending[1] = v;
        if (bank == 3) apply_volumes(v);
        break;
    }
}

uint32_t cdrom_data_word() {
    if (s_cdrom.data_n - s_cdrom.data_pos >= 4) {
        const uint32_t w = le_read32(s_cdrom.data + s_cdrom.data_pos);
        s_cdrom.data_pos += 4;
        return w;
    }
    uint32_t w = 0;
    for (int i = 0; i < 4 && s_cdrom.data_pos < s_cdrom.data_n; ++i)
        w |= uint32_t(s_cdrom.data[s_cdrom.data_pos++]) << (8 * i);
    return w;
}
