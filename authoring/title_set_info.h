// The title set information (VTSI) of one title, assembled in memory. The
// file writer WriteTitleSetInfo (info_writers.h) writes it out as
// VTS_nn_0.IFO and VTS_nn_0.BUP.
#pragma once

#include <cstdint>

#include "authoring/ifo_image.h"
#include "core/conversion_state.h"
#include "core/settings.h"

namespace kestrel {

// The bytes of title `titleIndex`'s VTSI in `image` (whole sectors). 0 on
// success; 1 when the title's tables cannot be written as a title set: a
// title index beyond the 99 title sets, a cell count outside 1..255, a
// chapter count that differs from the cells marked as chapter starts or a
// first cell that does not start one, more time map entries than the table's
// count field can hold (65,535), or list totals outside their tables.
int BuildTitleSetInfo(const TitleTables& tables, int titleIndex, int furtherTitles,
                      const ConversionSettings& settings, ifo::IfoImage& image);

// Attribute bytes of the title set, as VTSI_MAT holds them: the coding,
// television system and aspect byte, and the resolution byte (whose codes
// mean 576 and 288 lines for 625/50).
uint8_t VideoAttributeByte(const ConversionSettings& settings, VideoStandard standard);
uint8_t ResolutionByte(const ConversionSettings& settings, const TitleLayout& title);

}  // namespace kestrel
