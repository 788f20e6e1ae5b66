// Memory-card image files: 1024 frames of 128 bytes, no header. The user keeps
// them, so a card file is locked while a game holds it, a fresh one is written
// aside and renamed into place, and every frame the game saves reaches the file
// at once (the file is synced to disk later, once the game stops writing).
// Nothing here knows the controller port.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

constexpr uint32_t kCardFrames = 1024;
constexpr uint32_t kCardFrameBytes = 128;
constexpr size_t kCardBytes = size_t{kCardFrames} * kCardFrameBytes;

// An open card file; fd -1 when none.
struct CardFile {
    int fd = -1;
    bool writable = false;
    bool dirty = false;  // written since the last sync
    dev_t dev = 0;
    ino_t ino = 0;
};

// A freshly formatted card: the directory frames and the rest zero.
void memcard_format(uint8_t* image);

// Opens the card file at path, takes its lock and reads its first kCardBytes
// into image; a missing file is created formatted. The temporary files of fresh
// cards that a killed game left beside it are removed first. A file that cannot be read
// whole, is no regular file, is the other slot's file (other may be null) or is
// held by another game is refused and left as it is. 0, or -1 with the reason
// printed on standard error.
int memcard_open(const char* path, uint8_t* image, CardFile* file, const CardFile* other);

// Writes one frame into the file; on failure tries to put the old bytes back.
// 0 or -1.
int memcard_write_frame(CardFile* file, uint32_t frame, const uint8_t* bytes, const uint8_t* old);

// Syncs to disk whatever was written, touching nothing else: safe in a signal
// handler, for a process that is about to end.
void memcard_sync_at_once(const CardFile* file);

// Syncs what was written to disk; 0 or -1. Nothing to do when nothing was.
int memcard_sync(CardFile* file);

// Syncs, unlocks and closes; the file is closed even when syncing failed. 0 or -1.
int memcard_close(CardFile* file);
