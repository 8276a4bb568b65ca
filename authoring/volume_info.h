// The video manager information (VMGI) of the volume, assembled in memory.
// The file writer WriteVolumeInfo (info_writers.h) reads the title sets'
// attribute areas back from their IFO files and writes VIDEO_TS.IFO and
// VIDEO_TS.BUP.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "authoring/ifo_image.h"
#include "authoring/ifo_layout.h"
#include "core/conversion_state.h"
#include "core/settings.h"

namespace kestrel {

// Bytes 0x100..0x3FF of a title set's VTSI_MAT: what VTS_ATRT repeats.
using TitleSetAttributes =
    std::array<uint8_t, ifo::vtsi_mat::kAttributesEnd - ifo::vtsi_mat::kAttributesStart>;

// A title menu in VIDEO_TS.VOB: its pages, each one cell of one VOB, shown
// by program chains 2, 3, ... of the menu domain (chain 1 stays the one
// that the title sets call at their end). The first-play chain opens page
// 1; with playback method kPlaybackReturnToMenu chain 1 goes back to the
// page of the title that ended, with that title's button selected.
struct VolumeMenuPage {
  uint32_t firstSector = 0;  // in VIDEO_TS.VOB
  uint32_t lastSector = 0;
  CellIds ids;
  int lastTitle = 0;  // the number of the last title with a button on the page
  int buttons = 0;    // on the page, title and page buttons together
};
struct VolumeMenu {
  std::vector<VolumeMenuPage> pages;
  uint32_t vobSectors = 0;  // the length of VIDEO_TS.VOB
  int buttonsPerPage = 1;   // title buttons on every page but maybe the last
  // 16:9 pages, shown wide or letterboxed (never pan-scan), with a
  // sub-picture stream for each; else 4:3.
  bool wide = false;
  std::array<uint32_t, ifo::pgc::kPgcSpPltCount> palette{};  // 00 Y Cr Cb
  const char* language = ifo::kLanguageJapanese;  // of the pages' words: the code of their language unit
};

// Program chain number of menu page p (0-based).
constexpr uint16_t MenuPagePgcn(int page) { return static_cast<uint16_t>(page + 2); }

// Reads the attribute areas of title sets 1..titleTotal from their
// VTS_nn_0.IFO files in `outputDir`. 0 on success; 1 when a file cannot be
// opened, positioned or read in full.
int ReadTitleSetAttributes(const std::string& outputDir, int titleTotal,
                           std::vector<TitleSetAttributes>& attributes);

// The bytes of VIDEO_TS.IFO in `image` (whole sectors); `attributes` holds
// one record per title set. 0 on success; 1 when the volume cannot be
// described: no title or more than 99, fewer attribute records than titles,
// a title set without a valid size, or a volume beyond 32-bit sector numbers.
// With `menu` the volume opens on it.
int BuildVolumeInfo(const TitleTables& tables, const ConversionSettings& settings,
                    const std::vector<TitleSetAttributes>& attributes, ifo::IfoImage& image,
                    const VolumeMenu* menu = nullptr);

// Reads the attributes, builds the volume information with `menu` and
// writes VIDEO_TS.IFO and VIDEO_TS.BUP (VIDEO_TS.VOB is the caller's).
// 0 on success, 1 on any failure.
int WriteVolumeInfoWithMenu(const TitleTables& tables, const ConversionSettings& settings,
                            const std::string& outputDir, const VolumeMenu& menu);

}  // namespace kestrel
