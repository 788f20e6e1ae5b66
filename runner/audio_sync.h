// Audio rate control: keeps the output queue near a target by nudging the
// playback speed, and drops new sound when the queue has run far ahead.
#pragma once

// Playback ratio for `queued` stereo frames against `target`: 0.995 with an empty
// queue, 1.0 at the target, 1.005 from one and a half times the target up.
float audio_sync_ratio(int queued, int target);
// 1 when more than four times the target is queued.
int audio_sync_should_drop(int queued, int target);
