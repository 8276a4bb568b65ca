#include "authoring/vobu_pointers.h"

#include <algorithm>
#include <vector>

#include "authoring/ifo_layout.h"
#include "authoring/progress_bar.h"
#include "platform/files.h"

namespace kestrel {
namespace {

using ifo::kMaxVobFiles;

struct SearchDirection {
  int32_t step;      // +1 forward, -1 backward
  int32_t boundary;  // first VOBU index past the window that way
};

// One way of the time search (forward or backward). Entry i points to the
// last VOBU of the cell whose pictures begin at most step[i] ticks from VOBU j's;
// SRI_VOBUS_BETWEEN says that VOBUs were passed over between it and the
// previous entry's target (for entry 0: between VOBU j and the target).
void SearchSteps(std::span<const VobuEntry> vobus, int32_t j, SearchDirection way,
                 const NavRingTimes& times, std::array<uint32_t, vobu_sri::kSteps>& entries) {
  const uint8_t cell = vobus[j].cellNumber;
  const uint32_t t0 = times[j % kNavRingSlots];
  int i = 0;
  int32_t passed = 0;
  int32_t v = j;
  while (v + way.step != way.boundary && vobus[v + way.step].cellNumber == cell) {
    v += way.step;
    const uint32_t t = times[v % kNavRingSlots];
    const int32_t d = static_cast<int32_t>(way.step > 0 ? t - t0 : t0 - t);
    if (vobu_sri::kStepTicks[i] >= d) {
      ++passed;
      continue;
    }
    // The VOBU before this one is the farthest within step i (and maybe more steps).
    const int32_t target = v - way.step;
    const int32_t distance = way.step > 0 ? vobus[target].navSector - vobus[j].navSector
                                          : vobus[j].navSector - vobus[target].navSector;
    while (vobu_sri::kStepTicks[i] < d) {
      if (i == 0) --passed;  // the target itself was counted as passed
      uint32_t value = static_cast<uint32_t>(distance) | SRI_POINTS_TO_VOBU;
      if (passed > 0) value |= SRI_VOBUS_BETWEEN;
      entries[i] = value;
      passed = 0;
      if (++i == vobu_sri::kSteps) return;
    }
  }
  entries[i] = passed > 0 ? SRI_END_OF_CELL_PASSED : SRI_END_OF_CELL;
  for (int k = i + 1; k < vobu_sri::kSteps; ++k) entries[k] = SRI_END_OF_CELL;
}

}  // namespace

NavWindow NavWindowWhilePatching(int32_t j, int32_t vobuTotal) {
  NavWindow window;
  window.first = std::max(0, j - kNavRingLead);
  window.end = std::min(vobuTotal, std::max(kNavRingSlots, j + kNavRingLead));
  return window;
}

VobuSri ComputeVobuSri(std::span<const VobuEntry> vobus, int32_t lastVideoVobu, int32_t j,
                       NavWindow window, const NavRingTimes& times) {
  const int32_t total = static_cast<int32_t>(vobus.size());
  const uint8_t cell = vobus[j].cellNumber;
  const int32_t here = vobus[j].navSector;
  VobuSri sri;
  SearchSteps(vobus, j, {+1, window.end}, times, sri.forward);
  SearchSteps(vobus, j, {-1, window.first - 1}, times, sri.backward);

  if (j + 1 < total && vobus[j + 1].cellNumber == cell) {
    sri.nextVobu = static_cast<uint32_t>(vobus[j + 1].navSector - here) | SRI_POINTS_TO_VOBU;
    sri.nextVideo = lastVideoVobu < j + 1 ? SRI_NO_VIDEO : sri.nextVobu;
  } else {
    sri.nextVobu = SRI_END_OF_CELL;
    sri.nextVideo = SRI_NO_VIDEO;
  }

  if (j >= 1 && vobus[j - 1].cellNumber == cell) {
    sri.prevVobu = static_cast<uint32_t>(here - vobus[j - 1].navSector) | SRI_POINTS_TO_VOBU;
    // Past the last VOBU with video, point back to it.
    const bool videoBehind = lastVideoVobu >= 0 && lastVideoVobu < j - 1;
    sri.prevVideo = videoBehind
                        ? static_cast<uint32_t>(here - vobus[lastVideoVobu].navSector) | SRI_POINTS_TO_VOBU
                        : sri.prevVobu;
  } else {
    sri.prevVobu = SRI_END_OF_CELL;
    sri.prevVideo = SRI_NO_VIDEO;
  }
  return sri;
}

namespace {

// The VOB files of the title, open while the pass needs them, with one
// cursor for loading and one for writing back.
struct VobFiles {
  std::array<platform::FileHandle, kMaxVobFiles + 1> handles;
  int loadFile = 0;   // file in use for loading (0: none yet)
  int writeFile = 0;  // file in use for writing back

  VobFiles() { handles.fill(platform::kInvalidHandle); }
  ~VobFiles() { CloseAll(); }
  void Close(int f) {
    if (handles[f] != platform::kInvalidHandle) platform::RawClose(handles[f]);
    handles[f] = platform::kInvalidHandle;
  }
  void CloseAll() {
    for (int f = 0; f <= kMaxVobFiles; ++f) Close(f);
  }
};

// Byte offset of a navigation pack inside its VOB file.
uint64_t OffsetInVobFile(const VobuEntry& vobu) {
  return uint64_t{static_cast<uint32_t>(SectorInVobFile(vobu.navSector))} * kSectorBytes;
}

// A table the pass can work with: VOB files 1..9 in order, every pack in the
// file its number names, sectors rising. Anything else would send reads and
// writes to wrong places.
bool TableIsUsable(const TitleTables& tables) {
  if (tables.vobuTotal < 0 || tables.vobuTotal > kVobuRoom) return false;
  for (int32_t v = 0; v < tables.vobuTotal; ++v) {
    const VobuEntry& e = tables.vobus[v];
    if (e.navSector < 0 || e.vobFile < 1 || e.vobFile > kMaxVobFiles ||
        e.vobFile != VobFileOfTitleSector(e.navSector))
      return false;
    if (v > 0 && e.navSector <= tables.vobus[v - 1].navSector) return false;
  }
  return true;
}

struct PointerPass {
  PointerPass(const TitleTables& t, int title, const std::string& folder, uint8_t* ringBytes)
      : tables(t), titleIndex(title), outputDir(folder), ring(ringBytes) {}

  const TitleTables& tables;
  int titleIndex;
  const std::string& outputDir;
  uint8_t* ring;
  NavRingTimes times{};
  // The end of each cell's VOB (1-based cell numbers), when the title has a
  // cell table.
  std::vector<uint32_t> vobEndOfCell;
  VobFiles files;
  int32_t loadSlot = 0;
  int32_t writeSlot = 0;
  int32_t advised = 0;  // VOBUs whose navigation pack was asked of the disk ahead

  // The VOB files were written past the system's cache: their navigation
  // packs are asked for well ahead of the loads (those of the open file, up
  // to 256 VOBUs on, renewed every 128), so that the disk reads many at
  // once instead of one per load.
  void AdviseAhead(int32_t v, int f) {
    constexpr int32_t kAhead = 256;
    if (advised < v) advised = v;
    if (advised >= v + kAhead / 2) return;
    const int32_t until = std::min(tables.vobuTotal, v + kAhead);
    for (; advised < until && tables.vobus[advised].vobFile == f; ++advised) {
      platform::RawReadAheadAt(files.handles[f], OffsetInVobFile(tables.vobus[advised]), kSectorBytes);
    }
  }

  uint8_t* Slot(int32_t s) { return ring + size_t(s) * kSectorBytes; }

  bool Load(int32_t v) {
    const VobuEntry& vobu = tables.vobus[v];
    const int f = vobu.vobFile;
    if (f != files.loadFile) {
      const std::string path = outputDir + VobFileName(titleIndex + 1, f);
      files.handles[f] = platform::RawOpenForUpdate(path.c_str());
      if (files.handles[f] == platform::kInvalidHandle) return false;
      files.loadFile = f;
    }
    AdviseAhead(v, f);
    uint8_t* slot = Slot(loadSlot);
    if (platform::RawReadAt(files.handles[f], slot, kSectorBytes, OffsetInVobFile(vobu)) != kSectorBytes) {
      files.Close(f);
      return false;
    }
    times[loadSlot] = GetBE32(slot + nav_pack::kVobuSPtm);
    loadSlot = (loadSlot + 1) % kNavRingSlots;
    return true;
  }

  bool WriteBack(int32_t v) {
    const VobuEntry& vobu = tables.vobus[v];
    const int f = vobu.vobFile;
    if (f != files.writeFile) {
      // Loading runs ahead, so the earlier file is done with.
      if (files.writeFile != 0) files.Close(files.writeFile);
      files.writeFile = f;
    }
    if (platform::RawWriteAt(files.handles[f], Slot(writeSlot), kSectorBytes, OffsetInVobFile(vobu)) !=
        kSectorBytes) {
      files.Close(f);
      return false;
    }
    writeSlot = (writeSlot + 1) % kNavRingSlots;
    return true;
  }

  void Patch(int32_t j) {
    const std::span<const VobuEntry> vobus(tables.vobus.data(), size_t(tables.vobuTotal));
    const VobuSri sri = ComputeVobuSri(vobus, tables.lastVideoVobu, j,
                                       NavWindowWhilePatching(j, tables.vobuTotal), times);
    uint8_t* pack = Slot(j % kNavRingSlots);
    WriteVobuSri(pack, sri);
    const size_t cell = tables.vobus[j].cellNumber;
    if (cell >= 1 && cell < vobEndOfCell.size()) PutBE32(pack + nav_pack::kVobVEPtm, vobEndOfCell[cell]);
  }
};

}  // namespace

std::vector<uint64_t> NavPackOffsets(const TitleTables& tables, int vobFile) {
  std::vector<uint64_t> offsets;
  if (tables.vobuTotal <= 0 || tables.vobuTotal > kVobuRoom) return offsets;
  // The file's VOBUs are the last ones of the table so far: walk back to
  // the file before.
  int32_t first = tables.vobuTotal;
  while (first > 0 && tables.vobus[first - 1].vobFile >= vobFile) --first;
  for (int32_t v = first; v < tables.vobuTotal; ++v) {
    const VobuEntry& e = tables.vobus[v];
    if (e.vobFile == vobFile && e.navSector >= 0) offsets.push_back(OffsetInVobFile(e));
  }
  return offsets;
}

int UpdateVobuPointers(const TitleTables& tables, int titleIndex, const std::string& outputDir,
                       ChunkBuffer& chunk, platform::ProgressWindow& window, const platform::Rect& bar,
                       platform::UserInterface& ui) {
  if (titleIndex < 0 || titleIndex >= kMaxTitles || !TableIsUsable(tables)) return 1;
  const int32_t total = tables.vobuTotal;
  PointerPass pass(tables, titleIndex, outputDir, chunk.data());
  const TitleLayout& title = tables.titles[static_cast<size_t>(titleIndex)];
  if (title.cellTotal > 0 && title.cellTotal <= kMaxCellsPerTitle) {
    // Every cell takes the end of the last cell of its VOB.
    pass.vobEndOfCell.assign(static_cast<size_t>(title.cellTotal) + 1, 0);
    for (int32_t c = title.cellTotal - 1; c >= 0; --c) {
      const bool vobGoesOn = c + 1 < title.cellTotal &&
                             title.cells[static_cast<size_t>(c + 1)].startKind == CellStart::kContinuesVob;
      pass.vobEndOfCell[static_cast<size_t>(c) + 1] =
          vobGoesOn ? pass.vobEndOfCell[static_cast<size_t>(c) + 2] : title.cells[static_cast<size_t>(c)].presentationEnd;
    }
  }
  const auto drawLoaded = [&](int32_t loaded) {
    DrawProgressBar(window, bar, static_cast<double>(loaded) / total, platform::ProgressWork::UpdatePointers);
  };

  // The waiting messages are handled once per VOBU, before its load: a load
  // may wait for the disk (the files were written past the cache), the
  // patches and the writes into the cache do not.
  for (int32_t v = 0; v < kNavRingSlots && v < total; ++v) {
    ui.DispatchWaitingMessages();
    if (!pass.Load(v)) return 1;
    drawLoaded(v + 1);
  }
  for (int32_t j = 0; j < total; ++j) {
    pass.Patch(j);
    if (j >= kNavRingLead) {
      if (!pass.WriteBack(j - kNavRingLead)) return 1;
      if (j + kNavRingLead < total) {
        ui.DispatchWaitingMessages();
        if (!pass.Load(j + kNavRingLead)) return 1;
        drawLoaded(j + kNavRingLead + 1);
      }
    }
  }
  for (int32_t v = std::max(0, total - kNavRingLead); v < total; ++v) {
    if (!pass.WriteBack(v)) return 1;
  }
  return 0;  // the files close with the pass
}

}  // namespace kestrel
