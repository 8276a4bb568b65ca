// The VOBs of the title menu (VIDEO_TS.VOB): every page is one VOB of one
// VOBU and one cell, a still picture with its highlight sub-picture and
// the highlight information that names its buttons.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "authoring/nav_pack_layout.h"
#include "core/conversion_state.h"

namespace kestrel {

struct MenuPageStream {
  std::vector<uint8_t> video;       // one intra picture, ending in its sequence_end_code
  std::vector<uint8_t> subPicture;  // one sub-picture unit (at most 53220 bytes)
  std::vector<HighlightButton> buttons;  // 1..36 (1..18 on a 16:9 page)
  // A 16:9 page: `buttons` and `subPicture` are for the wide display, and
  // these the same placed in the letterboxed picture of a 4:3 display
  // (sub-picture stream 1, button group 2). Empty on a 4:3 page.
  std::vector<uint8_t> letterboxSubPicture;
  std::vector<HighlightButton> letterboxButtons;
  // Colour words of colour group 1: a selected button, an activated one.
  uint32_t selectionColours = 0;
  uint32_t actionColours = 0;
  CellIds ids;  // the page's VOB id, cell id 1
};

// The largest sub-picture unit a decoder takes.
inline constexpr size_t kMaxSubPictureUnitBytes = 53220;
// The sub-stream number of sub-picture stream 0 in private stream 1.
inline constexpr uint8_t kSubPictureStream0 = 0x20;
inline constexpr uint8_t kSubPictureStream1 = 0x21;

// Where a page landed in the menu VOBS: its first sector (counted from the
// start of VIDEO_TS.VOB) and its last.
struct MenuPageSectors {
  uint32_t first = 0;
  uint32_t last = 0;
};

// Appends the page's VOBU to `vobs` (a whole number of sectors). The
// navigation pack is the page's first sector; its clock starts at 0, the
// picture and the sub-picture are shown at once as the VOBU's one frame.
MenuPageSectors AppendMenuPageVobu(std::vector<uint8_t>& vobs, const MenuPageStream& page,
                                   VideoStandard standard);

}  // namespace kestrel
