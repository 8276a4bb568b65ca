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
// One file stays open for the pieces, and the system reads no more of it
// than each piece: on a slow drive a piece waits for itself alone. Once the
// first kFirstLookMeasuredBytes came at platform::kSlowDriveBytesPerSecond or
// more (a disk, not an optical drive), the system is asked for the rest of the
// window at once, so that the disk takes it in a few large requests; the
// pieces and the step between them stay as they were.
bool BeginsProtected(const InputFileSet& set, ChunkBuffer& chunk, const platform::WaitStep& betweenReads = {});
// Enough pieces that the few a look before may have left in the system's
// cache do not make a slow drive look fast.
inline constexpr uint64_t kFirstLookMeasuredBytes = uint64_t{1} << 20;

}  // namespace kestrel
