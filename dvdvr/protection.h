// Copy-protected recordings: digital broadcasts are recorded with their
// packs scrambled, which no conversion can undo. They are recognised by the
// packs themselves, before anything is written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/conversion_state.h"
#include "dvdvr/input_file_set.h"
#include "platform/files.h"

namespace kestrel {

// The scrambled pack sectors among the whole sectors of `bytes`.
int64_t CountScrambledPacks(const uint8_t* bytes, size_t size);

// Whether the first 16 MiB of the set (read into `chunk`) hold a scrambled
// pack: a protected recording is refused before the conversion starts. A
// recording whose protected part lies further on is stopped by the builder
// at its first scrambled pack. The window is read in pieces a slow drive
// gives in a few tens of milliseconds, with `betweenReads` run between them
// and before the first (its false ends the look: not protected, as far as
// it got).
bool BeginsProtected(const InputFileSet& set, ChunkBuffer& chunk, const platform::WaitStep& betweenReads = {});

}  // namespace kestrel
