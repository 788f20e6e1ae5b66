// Audio rate control: keeps the output queue near a target by nudging the
// playback speed, and drops new sound when the queue has run far ahead.
#pragma once

#include <cstdint>

// Playback ratio for `queued` stereo frames against `target`: 0.995 with an empty
// queue, 1.0 at the target, 1.005 from one and a half times the target up.
float audio_sync_ratio(int queued, int target);
// 1 when more than four times the target is queued.
int audio_sync_should_drop(int queued, int target);

// The playback queue the game's sound is pushed into. The window gives the
// sound device's; a test gives one that plays on a clock of its own.
struct AudioSyncOutput {
    void* ctx;
    int (*queued_frames)(void* ctx);  // stereo frames waiting to be played, < 0 unknown
    void (*set_ratio)(void* ctx, float ratio);
    void (*put)(void* ctx, const int16_t* frames, int count);
};

// One frame's sound into the queue: dropped while the queue is far ahead,
// otherwise appended at the ratio its length asks for.
void audio_sync_push(const AudioSyncOutput& out, const int16_t* frames, int count, int target);
