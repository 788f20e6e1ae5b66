/*
 * Steers the length of the playback queue: a push measures it, then either discards the sound or
 * sets the speed before appending.
 */
#include "runner/audio_sync.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

float audio_sync_ratio(int queued, int target) {
    if (target < 1) return 1.0f;
    // With target 1000 and 750 queued, x is -0.5 and the ratio 0.9975.
    float x = static_cast<float>(static_cast<int64_t>(queued) - target) / static_cast<float>(target) * 2.0f;
    if (x > 1.0f) return 1.005f;
    return std::fmaf(0.005f, std::max(x, -1.0f), 1.0f);
}

int audio_sync_should_drop(int queued, int target) {
    return static_cast<int64_t>(queued) > 4 * static_cast<int64_t>(target) ? 1 : 0;
}

void audio_sync_push(const AudioSyncOutput& out, const int16_t* frames, int count, int target) {
    if (count < 1) return;
    int queued = out.queued_frames(out.ctx);
    // An unknown length counts as an empty queue.
    if (queued < 0) queued = 0;
    if (audio_sync_should_drop(queued, target)) return;
    out.set_ratio(out.ctx, audio_sync_ratio(queued, target));
    out.put(out.ctx, frames, count);
}
