// Copy-protected recordings: digital broadcasts are recorded with their
// packs scrambled, which no conversion can undo. They are recognised by the
// packs themselves, before anything is written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/conversion_state.h"
#include "dvdvr/input_file_set.h"

namespace kestrel {

// The scrambled pack sectors among the whole sectors of `bytes`.
int64_t CountScrambledPacks(const uint8_t* bytes, size_t size);

// Whether the first 16 MiB of the set (read into `chunk`) hold a scrambled
// pack: a protected recording is refused before the conversion starts. A
// recording whose protected part lies further on is stopped by the builder
// at its first scrambled pack.
bool BeginsProtected(const InputFileSet& set, ChunkBuffer& chunk);

}  // namespace kestrel
