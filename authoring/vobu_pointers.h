// The pass that fills the VOBU search pointers (VOBU_SRI) of every
// navigation pack of a finished title, through a ring of 960 packs in the
// chunk buffer, and gives every pack the end of its VOB's pictures
// (VOB_V_E_PTM), known only once the title is finished.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "authoring/nav_pack_layout.h"
#include "core/conversion_state.h"
#include "platform/ui.h"

namespace kestrel {

// The ring: 960 navigation packs at the start of the chunk buffer. VOBU v
// lives in slot v mod 960 while it is loaded. Once the ring is full, the
// pass loads 480 VOBUs ahead of the one it patches and writes back 480
// behind it, so the search sees at most that far.
inline constexpr int32_t kNavRingSlots = 960;
inline constexpr int32_t kNavRingLead = kNavRingSlots / 2;  // 480
inline constexpr size_t kNavRingBytes = size_t{kNavRingSlots} * kSectorBytes;  // 1,966,080
static_assert(kNavRingBytes <= ChunkBuffer::kBytes);

// When the pictures of every loaded VOBU begin (VOBU_S_PTM), by ring slot
// (VOBU v at v mod 960): the search steps count presentation time.
using NavRingTimes = std::array<uint32_t, kNavRingSlots>;

// The VOBUs [first, end) that are in the ring while VOBU j is patched.
struct NavWindow {
  int32_t first = 0;
  int32_t end = 0;
};
NavWindow NavWindowWhilePatching(int32_t j, int32_t vobuTotal);

// The search pointers of VOBU j, from the title's VOBU table (`vobus` holds
// its vobuTotal entries), the last VOBU with video, and the start times of
// the VOBUs in `window`. Forward and backward entries stay inside the window and
// inside VOBU j's cell; j must lie in the window.
VobuSri ComputeVobuSri(std::span<const VobuEntry> vobus, int32_t lastVideoVobu, int32_t j,
                       NavWindow window, const NavRingTimes& times);

// Where the navigation packs of the title's VOB file `vobFile` lie in it
// (byte offsets, rising), from the VOBUs of the table so far. Once the file
// is complete, these are read into the system's cache beside the writing
// of the next file: the file was written past the cache, and the pass at
// the title's end would otherwise wait for the disk at every pack.
std::vector<uint64_t> NavPackOffsets(const TitleTables& tables, int vobFile);

// 0 on success, 1 on failure. The title's VOB files must be closed and
// complete. VOB_V_E_PTM comes from the title's cell table, when it has cells. Changes the first 1,966,080 bytes of the chunk buffer. Lets the
// waiting window messages be handled once per VOBU and draws the bar (cyan)
// in `window` with the share of navigation packs loaded.
int UpdateVobuPointers(const TitleTables& tables, int titleIndex, const std::string& outputDir,
                       ChunkBuffer& chunk, platform::ProgressWindow& window, const platform::Rect& bar,
                       platform::UserInterface& ui);

}  // namespace kestrel
