#include "authoring/vob_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "authoring/chunk_stream.h"
#include "authoring/ifo_layout.h"
#include "authoring/info_writers.h"
#include "authoring/nav_pack_layout.h"
#include "authoring/progress_bar.h"
#include "authoring/title_set_info.h"
#include "authoring/vobu_pointers.h"
#include "authoring/vobu_start.h"
#include "core/byte_order.h"
#include "core/clock.h"
#include "core/time_code.h"
#include "dvdvr/video_standard.h"

namespace kestrel {
namespace {

using platform::FileHandle;
using platform::kInvalidHandle;

// A step between consecutive packs of more than this many milliseconds (or
// any step backward) is a discontinuity: a new recording or an edit point.
constexpr uint32_t kDiscontinuityMs = 150;
// Presentation time stamps count 33 bits of the same clock.
constexpr uint64_t kPtsMask = (uint64_t{1} << 33) - 1;
// Bit 31 of a time map entry: a cell began since the entry before it.
constexpr uint32_t kTimeMapCellChange = 0x80000000u;
constexpr int64_t kTimeMapStepSeconds = 3;
using ifo::kMaxTimeMapEntries;
using ifo::kMaxTitleSets;
using ifo::kMaxVobFiles;

// Video packet: a PES packet of a video stream right after the pack header.
bool IsVideoPacket(const uint8_t* pack) {
  const uint8_t* pes = pack + pack_header::kBytes;
  return pes[0] == 0x00 && pes[1] == 0x00 && pes[2] == 0x01 &&
         pes[pes_packet::kStreamId] >= pes_packet::kFirstVideoStream &&
         pes[pes_packet::kStreamId] <= pes_packet::kLastVideoStream;
}

// A packet of video stream 0xE0 whose PES header carries a PTS.
bool IsPtsVideoPacket(const uint8_t* pack) {
  const uint8_t* pes = pack + pack_header::kBytes;
  return pes[0] == 0x00 && pes[1] == 0x00 && pes[2] == 0x01 &&
         pes[pes_packet::kStreamId] == pes_packet::kFirstVideoStream &&
         (pes[pes_packet::kPtsDtsFlags] & 0x80) != 0;
}

// The PTS of a PTS video packet.
uint64_t VideoPacketPts(const uint8_t* pack) {
  return ReadPesTimeStamp(pack + pack_header::kBytes + pes_packet::kFixedHeaderBytes);
}

// Whether a clock step of `ticks` (modulo 2^32, so that a step backward is
// a very large one) is more than the discontinuity limit.
constexpr bool IsClockJump(uint32_t ticks) { return ticks / kTicksPerMillisecond > kDiscontinuityMs; }

// Closes a file handle kept elsewhere (the chunk stream's input, the
// builder's VOB file) on Close(), and whatever is still open when it goes
// away.
class HandleCloser {
 public:
  explicit HandleCloser(FileHandle& handle) : handle_(handle) {}
  ~HandleCloser() { Close(); }
  HandleCloser(const HandleCloser&) = delete;
  HandleCloser& operator=(const HandleCloser&) = delete;
  void Close() {
    if (handle_ != kInvalidHandle) platform::RawClose(handle_);
    handle_ = kInvalidHandle;
  }

 private:
  FileHandle& handle_;
};

class Builder {
 public:
  explicit Builder(ConversionJob& job)
      : job_(job),
        settings_(job.settings),
        progress_(job.conversion.progress),
        tables_(*job.conversion.tables),
        buffer_(job.conversion.chunk.data()),
        ui_(job.ui) {}

  ConversionResult Run();

 private:
  enum class Step { Continue, Stop };

  TitleLayout& Title() { return tables_.titles[static_cast<size_t>(title_)]; }

  int32_t ProcessStretch(size_t begin, size_t end);
  ConversionResult SectorStep(size_t& offset, size_t& end);
  ConversionResult NavigationPackStep(size_t& offset, size_t& end, uint32_t scr, uint32_t scrExtension);
  bool StartsDiscontinuity(size_t offset, size_t end, uint32_t scr);
  ConversionResult BeginRecording(size_t& offset, size_t& end);
  ConversionResult AddTimeMapEntry(int32_t navSector);
  ConversionResult AddVobuEntry(int32_t navSector);
  bool IsIdleStretch(size_t offset, size_t end, uint32_t scr, uint32_t& ptsGap) const;
  ConversionResult ScanSequenceHeader(size_t offset, size_t end);
  void CompletePreviousVobu(size_t offset, bool updateEndPtm, uint32_t endPtm);
  ConversionResult StartCell(int32_t navSector, uint32_t scr, uint32_t scrExtension, uint32_t elapsedFrames);
  ConversionResult StartTitle();
  ConversionResult WriteToVobFiles(size_t from, size_t length);
  void CloseTitle();
  ConversionResult SplitTitle(size_t& offset, size_t& end);
  ConversionResult UpdatePointers(bool moreToBuild);
  int TitleSetInfo(int furtherTitles);
  ConversionResult EndOfInput(size_t end);
  void DrawBar();
  void CloseInput() { inputCloser_.Close(); }
  void CloseVob() { vobCloser_.Close(); }

  ConversionJob& job_;
  const ConversionSettings& settings_;
  ConversionProgress& progress_;
  TitleTables& tables_;
  uint8_t* buffer_;
  platform::UserInterface& ui_;
  ChunkStream stream_;
  WorkFile workFile_;  // deleted when the run ends, however it ends

  // Title, cell and file bookkeeping.
  int title_ = 0;
  bool titleOpen_ = false;
  int recordingCell_ = -1;
  int32_t titleSector_ = 0;
  int vobNumber_ = 0;
  int32_t sectorsInVob_ = 0;
  FileHandle vob_ = kInvalidHandle;
  CellIds cellIds_;  // of the current cell
  bool havePreviousNav_ = false;
  size_t previousNav_ = 0;
  int32_t lastNavSector_ = 0;
  // Bytes of the buffer before this offset are not part of any title (the
  // sectors in front of the first VOBU start); they are never written.
  size_t writeFrom_ = 0;
  // The packs of the buffer before this offset were searched for a sequence
  // header for the current title in vain; a title without one would search
  // the rest of the stretch again at every VOBU start.
  size_t sequenceScanEnd_ = 0;
  // Every recording (each stretch between discontinuities) is looked at for
  // its television system until its first sequence header is found; the
  // first one found decides for the whole volume, and a recording of the
  // other system stops the conversion.
  bool standardPending_ = true;
  bool volumeStandardKnown_ = false;
  VideoStandard volumeStandard_ = VideoStandard::k525_60;

  // Clock and time bookkeeping (90 kHz ticks unless said otherwise).
  uint32_t previousScr_ = 0x7FFFFFFF;
  uint32_t cellStartScr_ = 0;
  uint32_t cellStartExtension_ = 0;
  uint32_t cellStartFrames_ = 0;
  CellElapsed packElapsed_;
  uint32_t previousRelative_ = 0;
  int64_t timeMapAccumulator_ = 0;
  ChapterClock chapterClock_;
  bool cellSinceMap_ = false;
  uint32_t inheritOffset_ = 0;
  uint32_t elapsedOrigin_ = 0;
  uint32_t vobStartPtm_ = 0;
  bool firstVobuOfRun_ = true;
  // The highest video PTS since the last discontinuity: across a VOBU start
  // where the pack clock steps, whether the pictures run on or jump too.
  bool haveVideoPts_ = false;
  uint64_t maxVideoPts_ = 0;

  // The open VOBU.
  int ptsVideoPackets_ = 0;
  uint32_t referenceEnd_[3] = {0, 0, 0};
  bool discontinuity_ = false;
  bool chapterFlag_ = false;

  // The input and the open VOB file are closed however the run ends.
  HandleCloser inputCloser_{stream_.input};
  HandleCloser vobCloser_{vob_};
};

void Builder::DrawBar() {
  const double fraction = progress_.sectorsToConvert > 0
                              ? static_cast<double>(progress_.sectorsDone) / progress_.sectorsToConvert
                              : 0.0;
  DrawProgressBar(job_.progressWindow, job_.progressBar, fraction, platform::ProgressWork::ConvertSectors);
}

ConversionResult Builder::Run() {
  for (TitleLayout& title : tables_.titles) {
    title.pictureWidth = 0;
    title.pictureHeight = 0;
    title.videoStandard = VideoStandard::k525_60;
  }
  tables_.titleTotal = 0;

  const char* inputPath = settings_.inputPath.data();
  FileHandle probe = platform::RawOpen(inputPath, "rb");
  if (probe == kInvalidHandle) return ResultInputFailed;
  OpenInputFileSet(job_.inputFiles, inputPath, settings_);
  DetectStreamKind(stream_, job_.conversion.chunk, probe);
  platform::RawClose(probe);

  stream_.input = OpenConversionRange(job_.inputFiles, settings_, progress_, job_.conversion.chunk,
                                      stream_.inputName);
  if (stream_.input == kInvalidHandle) return ResultInputFailed;
  stream_.inputFiles = &job_.inputFiles;
  progress_.sectorsRead = 0;
  stream_.tailBytes = 0;
  stream_.stretchBytes = 0;
  stream_.inputEnded = 0;

  for (;;) {
    const size_t tail = static_cast<size_t>(stream_.tailBytes);
    const int32_t filled = FillChunk(stream_, job_.conversion.chunk, settings_, progress_, ui_);
    if (filled != ResultOk) return static_cast<ConversionResult>(filled);
    size_t end = tail + static_cast<size_t>(stream_.stretchBytes);
    if (stream_.stretchBytes > 0) {
      ui_.DispatchWaitingMessages();
      for (size_t offset = tail; offset < end; offset += kSectorBytes) {
        ConversionResult r = SectorStep(offset, end);
        if (r != ResultOk) return r;
      }
    }
    if (stream_.inputEnded) return EndOfInput(end);

    // Write the completed VOBUs and keep the open one for the next stretch.
    size_t keepFrom = havePreviousNav_ ? previousNav_ : end;
    if (titleOpen_ && keepFrom > writeFrom_) {
      ConversionResult r = WriteToVobFiles(writeFrom_, keepFrom - writeFrom_);
      if (r != ResultOk) return r;
    }
    KeepTail(stream_, job_.conversion.chunk, static_cast<int32_t>(keepFrom));
    sequenceScanEnd_ = sequenceScanEnd_ > keepFrom ? sequenceScanEnd_ - keepFrom : 0;
    previousNav_ = 0;
    writeFrom_ = 0;
  }
}

ConversionResult Builder::SectorStep(size_t& offset, size_t& end) {
  uint8_t* sector = buffer_ + offset;
  if (!IsPackSector(sector)) {
    if (progress_.askOnDamagedPack == 1 && settings_.fromDiscImage == 0) {
      char text[512];
      std::snprintf(text, sizeof text,
                    "PACKヘッダが異常です（データが部分的に壊れています：PACK No.=%08Xh）.\n"
                    "処理を続行しますか（軽微な損傷の場合は、正常に再生される可能性があります）？",
                    static_cast<unsigned>(progress_.sectorsDone));
      if (!platform::AskYesNo(ui_, platform::QuestionId::AcceptDamagedPack, text)) return ResultDamagedStream;
      progress_.askOnDamagedPack = 0;
    }
    progress_.damagedPackCount += 1;
  } else {
    // A scrambled pack is never written: its pictures and sound are lost to
    // any player once copied out of the disc's protection.
    if (IsScrambledPack(sector)) return ResultProtected;
    const uint32_t scr = ReadPackScr(sector);
    const uint32_t scrExtension = ReadPackScrExtension(sector);
    if (IsVobuStart(sector)) {
      ConversionResult r = NavigationPackStep(offset, end, scr, scrExtension);
      if (r != ResultOk) return r;
      sector = buffer_ + offset;  // a title split moves the pack to the buffer's start
    } else if (titleOpen_ && IsPtsVideoPacket(sector)) {
      if (ptsVideoPackets_ == 1 || ptsVideoPackets_ == 4 || ptsVideoPackets_ == 7) {
        referenceEnd_[ptsVideoPackets_ / 3] = static_cast<uint32_t>((offset - previousNav_) / kSectorBytes);
      }
      ptsVideoPackets_ += 1;
      const uint64_t pts = VideoPacketPts(sector);
      if (!haveVideoPts_ || ((pts - maxVideoPts_) & kPtsMask) < (kPtsMask >> 1)) maxVideoPts_ = pts;
      haveVideoPts_ = true;
    }
    if (titleOpen_ && IsVideoPacket(sector)) tables_.lastVideoVobu = tables_.vobuTotal - 1;

    uint32_t sinceCellStart;
    if (cellStartScr_ != 0 || cellStartExtension_ != 0) {
      sinceCellStart = scr - cellStartScr_;
      if (scrExtension < cellStartExtension_) sinceCellStart -= 1;
    } else {
      sinceCellStart = scr;
    }
    const ClockTime elapsed = ClockTimeOfTicks(sinceCellStart);
    packElapsed_.hours = static_cast<int32_t>(elapsed.hours);
    packElapsed_.minutes = static_cast<int32_t>(elapsed.minutes);
    packElapsed_.seconds = static_cast<int32_t>(elapsed.seconds);
    packElapsed_.milliseconds = static_cast<int32_t>(elapsed.milliseconds);
    const int32_t delta = static_cast<int32_t>(sinceCellStart - previousRelative_);
    timeMapAccumulator_ += delta;
    chapterClock_.intervalTicks += delta;
    previousRelative_ = sinceCellStart;
    previousScr_ = scr;
  }

  if (titleOpen_) {
    titleSector_ += 1;
  } else {
    // Sectors in front of the first VOBU start belong to no title.
    writeFrom_ = offset + kSectorBytes;
  }
  if (progress_.abortRequested == 1) return ResultAborted;
  if (progress_.sectorsDone < progress_.sectorsToConvert) progress_.sectorsDone += 1;
  return ResultOk;
}

// The first sequence header from offset o on gives the title its picture
// size (while it has none) and the recording its television system (while
// that is still open).
ConversionResult Builder::ScanSequenceHeader(size_t offset, size_t end) {
  const size_t from = std::max(offset, sequenceScanEnd_);
  sequenceScanEnd_ = end;
  for (size_t packOffset = from; packOffset < end; packOffset += kSectorBytes) {
    const uint8_t* pack = buffer_ + packOffset;
    const size_t headerOffset = FindSequenceHeader(pack);
    if (headerOffset == 0) continue;
    const SequenceHeaderFields fields = ReadSequenceHeader(pack + headerOffset);
    TitleLayout& title = Title();
    if (title.pictureWidth == 0) {
      title.pictureWidth = fields.width;
      title.pictureHeight = fields.height;
    }
    if (standardPending_) {
      standardPending_ = false;
      // A header of neither system (an unusual size or rate) decides nothing.
      if (const std::optional<VideoStandard> standard = StandardOfSequenceHeader(fields)) {
        if (volumeStandardKnown_ && *standard != volumeStandard_) return ResultMixedVideoStandards;
        volumeStandardKnown_ = true;
        volumeStandard_ = *standard;
        title.videoStandard = *standard;
      }
    }
    return ResultOk;
  }
  return ResultOk;
}

// A forward step of the pack clock at a VOBU start whose following video
// runs on from the pictures before it (its first PTS within the
// discontinuity limit of the highest one so far, either way: a picture
// shown before the one coded last may come first) is the multiplexer
// waiting, not a break: a pause or a new recording moves the presentation
// clock as well. Without video on both sides it counts as a break. `ptsGap`
// is how far that PTS lies beyond the highest (0 when it lies before it).
bool Builder::IsIdleStretch(size_t offset, size_t end, uint32_t scr, uint32_t& ptsGap) const {
  if (!haveVideoPts_ || scr - previousScr_ >= 0x80000000u) return false;
  for (size_t packOffset = offset + kSectorBytes; packOffset < end; packOffset += kSectorBytes) {
    const uint8_t* pack = buffer_ + packOffset;
    if (!IsPackSector(pack)) continue;
    if (IsVobuStart(pack)) return false;
    if (!IsPtsVideoPacket(pack)) continue;
    const uint64_t ahead = (VideoPacketPts(pack) - maxVideoPts_) & kPtsMask;
    const uint64_t behind = (maxVideoPts_ - VideoPacketPts(pack)) & kPtsMask;
    const bool forward = ahead <= behind;
    const uint32_t distance = static_cast<uint32_t>(std::min<uint64_t>(forward ? ahead : behind, 0xFFFFFFFFu));
    ptsGap = forward ? distance : 0;
    return !IsClockJump(distance);
  }
  return false;
}

void Builder::CompletePreviousVobu(size_t offset, bool updateEndPtm, uint32_t endPtm) {
  uint8_t* previous = buffer_ + previousNav_;
  PutBE32(previous + nav_pack::kVobuEa, static_cast<int32_t>((offset - previousNav_) / kSectorBytes - 1));
  if (updateEndPtm) {
    PutBE32(previous + nav_pack::kVobuEPtm, static_cast<int32_t>(endPtm));
    PutBE32(previous + nav_pack::kVobVEPtm, static_cast<int32_t>(endPtm));
  }
  PutBE32(previous + nav_pack::kVobu1stRefEa, static_cast<int32_t>(referenceEnd_[0]));
  PutBE32(previous + nav_pack::kVobu2ndRefEa, static_cast<int32_t>(referenceEnd_[1]));
  PutBE32(previous + nav_pack::kVobu3rdRefEa, static_cast<int32_t>(referenceEnd_[2]));
}

// A step of the pack clock beyond the discontinuity limit at a VOBU start is
// a discontinuity, unless the multiplexer only waited (IsIdleStretch); the
// first VOBU start of the input always is one.
bool Builder::StartsDiscontinuity(size_t offset, size_t end, uint32_t scr) {
  bool discontinuity = firstVobuOfRun_;
  if (!firstVobuOfRun_ && IsClockJump(scr - previousScr_)) {
    uint32_t ptsGap = 0;
    discontinuity = !IsIdleStretch(offset, end, scr, ptsGap);
    // While the multiplexer waited, the pack clock ran ahead of the
    // pictures; the recording's entry points count presentation time.
    if (!discontinuity) inheritOffset_ += (scr - previousScr_) - ptsGap;
  }
  firstVobuOfRun_ = false;
  return discontinuity;
}

// A discontinuity begins the next recording, with a chapter: the first one
// opens the first title; with a title per recording, every later one ends
// the title and opens the next.
ConversionResult Builder::BeginRecording(size_t& offset, size_t& end) {
  recordingCell_ += 1;
  chapterClock_.nextEntry = 1;
  chapterFlag_ = true;
  haveVideoPts_ = false;
  standardPending_ = true;
  sequenceScanEnd_ = 0;  // each recording is looked at from its own first pack
  if (recordingCell_ == 0) {
    writeFrom_ = offset;
    return StartTitle();
  }
  if (settings_.multipleTitles == 1 && title_ + 1 < kMaxTitleSets) {
    ConversionResult r = SplitTitle(offset, end);
    if (r != ResultOk) return r;
    title_ += 1;
    return StartTitle();
  }
  return ResultOk;
}

// Every 3 seconds of the title a time map entry: the VOBU's title sector,
// with bit 31 when a cell began since the entry before.
ConversionResult Builder::AddTimeMapEntry(int32_t navSector) {
  if (timeMapAccumulator_ / kTicksPerSecond < kTimeMapStepSeconds) return ResultOk;
  if (tables_.timeMapTotal >= kMaxTimeMapEntries) return ResultTooManyVobus;
  TimeMapEntry entry = static_cast<uint32_t>(navSector);
  if (cellSinceMap_) {
    if (tables_.timeMapTotal > 0) entry |= kTimeMapCellChange;
    cellSinceMap_ = false;
  }
  tables_.timeMap[static_cast<size_t>(tables_.timeMapTotal)] = entry;
  tables_.timeMapTotal += 1;
  timeMapAccumulator_ -= kTimeMapStepSeconds * kTicksPerSecond;
  return ResultOk;
}

ConversionResult Builder::AddVobuEntry(int32_t navSector) {
  if (tables_.vobuTotal >= kVobuRoom) return ResultTooManyVobus;
  VobuEntry& vobu = tables_.vobus[static_cast<size_t>(tables_.vobuTotal)];
  vobu.navSector = navSector;
  vobu.vobFile = static_cast<uint8_t>(VobFileOfTitleSector(navSector));
  vobu.cellNumber = static_cast<uint8_t>(Title().cellTotal);
  tables_.vobuTotal += 1;
  return ResultOk;
}

ConversionResult Builder::NavigationPackStep(size_t& offset, size_t& end, uint32_t scr, uint32_t scrExtension) {
  chapterFlag_ = false;
  const bool discontinuity = StartsDiscontinuity(offset, end, scr);
  if (discontinuity) {
    ConversionResult r = BeginRecording(offset, end);
    if (r != ResultOk) return r;
  }
  // The picture size of a title comes from its first sequence header; after
  // a split the new title looks from its own first pack on. The television
  // system decides the frame rate of every time code from here on.
  if (Title().pictureWidth == 0 || standardPending_) {
    ConversionResult r = ScanSequenceHeader(offset, end);
    if (r != ResultOk) return r;
  }
  const TimeCodeRate rate = TimeCodeRateOf(Title().videoStandard);
  const uint32_t frames = scr / static_cast<uint32_t>(kTicksPerSecond / rate.framesPerSecond);

  if (discontinuity) {
    inheritOffset_ = 0;
    if (ChaptersInherited(settings_) && recordingCell_ < job_.recording.cellCount) {
      inheritOffset_ = scr - job_.recording.entryTimes[static_cast<size_t>(recordingCell_)][0];
    }
    elapsedOrigin_ = frames;
  } else if (VobuStartsChapter(settings_, job_.recording, recordingCell_, inheritOffset_, scr, chapterClock_)) {
    chapterFlag_ = true;
  }
  discontinuity_ = discontinuity;

  const uint32_t startPtm = scr + kStartPtmDelay;
  if (discontinuity) vobStartPtm_ = startPtm;
  if (havePreviousNav_) CompletePreviousVobu(offset, !discontinuity, startPtm);

  // Elapsed time: from the recording's start, then from the cell's.
  TimeCode elapsed{};
  FramesToTimeCode(elapsed, frames - elapsedOrigin_, rate);
  const uint32_t elapsedFrames = static_cast<uint32_t>(TimeCodeToFrames(elapsed, rate));
  const int32_t navSector = titleSector_;
  if (elapsedFrames == 0 || discontinuity || chapterFlag_) {
    ConversionResult r = StartCell(navSector, scr, scrExtension, elapsedFrames);
    if (r != ResultOk) return r;
  }
  if (ConversionResult r = AddTimeMapEntry(navSector); r != ResultOk) return r;
  if (ConversionResult r = AddVobuEntry(navSector); r != ResultOk) return r;
  lastNavSector_ = navSector;
  if (cellStartFrames_ != 0) FramesToTimeCode(elapsed, elapsedFrames - cellStartFrames_, rate);

  NavPackFields fields;
  fields.scr = scr;
  fields.vobStartPtm = vobStartPtm_;
  fields.titleSector = navSector;
  fields.ids = cellIds_;
  fields.cellElapsed = elapsed;
  fields.discontinuityMarker = discontinuity;
  fields.placeholderStream = stream_.reserveBytes > 0;
  WriteNavPackFields(buffer_ + offset, fields);

  havePreviousNav_ = true;
  previousNav_ = offset;
  ptsVideoPackets_ = 0;
  referenceEnd_[0] = referenceEnd_[1] = referenceEnd_[2] = 0;
  DrawBar();
  return ResultOk;
}

ConversionResult Builder::StartCell(int32_t navSector, uint32_t scr, uint32_t scrExtension, uint32_t elapsedFrames) {
  TitleLayout& title = Title();
  const int32_t cellIndex = title.cellTotal;
  if (cellIndex > 0) {
    CellEntry& closing = title.cells[static_cast<size_t>(cellIndex - 1)];
    closing.elapsed = packElapsed_;
    closing.lastVobuSector = lastNavSector_;
    closing.lastSector = navSector - 1;
  }
  if (cellIndex >= kMaxCellsPerTitle) return ResultTooManyCells;
  CellEntry& cell = title.cells[static_cast<size_t>(cellIndex)];
  cell = CellEntry{};
  cell.firstSector = navSector;
  cell.chapterStart = chapterFlag_ ? 1 : 0;
  if (discontinuity_) {
    cell.startKind = CellStart::kDiscontinuity;
  } else if (scr == 0 && scrExtension == 0) {
    cell.startKind = CellStart::kClockRestart;
  } else {
    cell.startKind = CellStart::kContinuesVob;
  }
  cellIds_ = NextCellIds(cellIds_, cell.startKind);
  title.cellTotal += 1;
  cellStartScr_ = scr;
  cellStartExtension_ = scrExtension;
  cellStartFrames_ = elapsedFrames;
  discontinuity_ = false;
  previousRelative_ = 0;
  cellSinceMap_ = true;
  return ResultOk;
}

ConversionResult Builder::StartTitle() {
  vobNumber_ = 1;
  sectorsInVob_ = 0;
  titleSector_ = 0;
  tables_.vobuTotal = 0;
  tables_.lastVideoVobu = 0;
  tables_.timeMapTotal = 0;
  TitleLayout& title = Title();
  title.cellTotal = 0;
  title.chapterTotal = 0;
  title.bytesWritten = 0;
  // Titles after the first take the system the volume already has until
  // their own first sequence header confirms it.
  if (volumeStandardKnown_) title.videoStandard = volumeStandard_;
  timeMapAccumulator_ = 0;
  chapterClock_.intervalTicks = 0;
  cellSinceMap_ = false;
  cellIds_ = CellIds{};
  havePreviousNav_ = false;
  job_.conversion.currentVobPath = job_.conversion.outputDir + VobFileName(title_ + 1, 1);
  if (!job_.planOnly) {
    vob_ = platform::RawOpen(job_.conversion.currentVobPath.c_str(), "wb");
    if (vob_ == kInvalidHandle) return ResultCreateFailed;
  }
  titleOpen_ = true;
  return ResultOk;
}

ConversionResult Builder::WriteToVobFiles(size_t from, size_t length) {
  TitleLayout& title = Title();
  const uint8_t* data = buffer_ + from;
  sectorsInVob_ += static_cast<int32_t>(length / kSectorBytes);
  if (sectorsInVob_ >= kVobFileSectors) {
    const size_t beyond = static_cast<size_t>(sectorsInVob_ - kVobFileSectors) * kSectorBytes;
    const size_t first = length - beyond;
    if (first > 0 && !job_.planOnly && platform::RawWrite(data, 1, first, vob_) != first) {
      return ResultVobWriteFailed;
    }
    title.bytesWritten += static_cast<double>(first);
    if (vobNumber_ >= kMaxVobFiles) {
      // The last file a title set can name is full. It stays open (and full)
      // for the end of the title; any further sector would need a tenth file,
      // which has no name: the title is too long.
      if (beyond == 0) return ResultOk;
      return ResultTooManyVobus;
    }
    CloseVob();
    vobNumber_ += 1;
    job_.conversion.currentVobPath = job_.conversion.outputDir + VobFileName(title_ + 1, vobNumber_);
    if (!job_.planOnly) vob_ = platform::RawOpen(job_.conversion.currentVobPath.c_str(), "wb");
    if (!job_.planOnly && vob_ == kInvalidHandle) return ResultCreateFailed;
    sectorsInVob_ = static_cast<int32_t>(beyond / kSectorBytes);
    data += first;
    length = beyond;
  }
  if (length > 0) {
    if (!job_.planOnly && platform::RawWrite(data, 1, length, vob_) != length) return ResultVobWriteFailed;
    title.bytesWritten += static_cast<double>(length);
  }
  return ResultOk;
}

void Builder::CloseTitle() {
  TitleLayout& title = Title();
  const int32_t endSector = titleSector_;
  if (title.cellTotal > 0) {
    CellEntry& closing = title.cells[static_cast<size_t>(title.cellTotal - 1)];
    closing.elapsed = packElapsed_;
    closing.lastVobuSector = lastNavSector_;
    closing.lastSector = endSector - 1;
  }
  title.cells[static_cast<size_t>(title.cellTotal)].firstSector = endSector;
  int32_t chapters = 0;
  for (int32_t cellIndex = 0; cellIndex < title.cellTotal; ++cellIndex) {
    chapters += title.cells[static_cast<size_t>(cellIndex)].chapterStart;
  }
  title.chapterTotal = chapters;
  ComputeCellTimes(title);
}

// The pass runs under its own caption. Only when another title follows does
// the window go back to the building caption (and the bar to the
// conversion's progress): after the last title nothing more is built, so
// each caption shows once per stage of the work.
ConversionResult Builder::UpdatePointers(bool moreToBuild) {
  job_.progressWindow.SetCaption(kCaptionUpdatingPointers);
  const int failed = UpdateVobuPointers(tables_, title_, job_.conversion.outputDir, job_.conversion.chunk,
                                        job_.progressWindow, job_.progressBar, ui_);
  if (moreToBuild && !failed) {
    job_.progressWindow.SetCaption(kCaptionBuilding);
    DrawBar();
  }
  return failed ? ResultPointerUpdateFailed : ResultOk;
}

// Writes the title's information files; a plan only builds them (a title
// that the writer refuses fails the plan as it fails the conversion).
int Builder::TitleSetInfo(int furtherTitles) {
  if (!job_.planOnly) {
    return WriteTitleSetInfo(tables_, title_, furtherTitles, settings_, job_.conversion.outputDir);
  }
  ifo::IfoImage image;
  if (BuildTitleSetInfo(tables_, title_, furtherTitles, settings_, image) != 0) return 1;
  Title().infoSectors = static_cast<int32_t>(image.bytes.size() / kSectorBytes);
  return 0;
}

ConversionResult Builder::SplitTitle(size_t& offset, size_t& end) {
  if (havePreviousNav_) CompletePreviousVobu(offset, false, 0);
  if (offset > writeFrom_) {
    ConversionResult r = WriteToVobFiles(writeFrom_, offset - writeFrom_);
    if (r != ResultOk) return r;
  }
  CloseVob();
  // A title that ends exactly where a VOB file filled up leaves the next
  // file empty; only the conversion's last one is removed by the driver.
  if (sectorsInVob_ == 0 && vobNumber_ > 1 && !job_.planOnly) {
    platform::DeleteFilePath(job_.conversion.currentVobPath.c_str());
  }
  const int32_t moved = KeepTail(stream_, job_.conversion.chunk, static_cast<int32_t>(offset));
  end = static_cast<size_t>(moved);
  offset = 0;
  writeFrom_ = 0;
  sequenceScanEnd_ = 0;  // the next title searches from its first pack
  havePreviousNav_ = false;
  CloseTitle();
  if (TitleSetInfo(1) != 0) return ResultVtsInfoFailed;
  if (job_.planOnly) return ResultOk;  // the open VOBU stays in the buffer
  // The pointer pass works in the front of the buffer only: what lies
  // behind its ring stays where it is.
  const int32_t parked = std::min(moved, static_cast<int32_t>(kNavRingBytes));
  if (StashWorkFile(job_.conversion.chunk, workFile_, job_.paths, parked) != 0) return ResultWorkWriteFailed;
  ConversionResult r = UpdatePointers(true);
  if (r != ResultOk) return r;
  if (RestoreWorkFile(job_.conversion.chunk, workFile_, parked) != 0) return ResultWorkReadFailed;
  return ResultOk;
}

ConversionResult Builder::EndOfInput(size_t end) {
  if (!titleOpen_) {
    // The input held no VOBU start at all: there is nothing to author.
    return ResultDamagedStream;
  }
  if (havePreviousNav_) CompletePreviousVobu(end, false, 0);
  if (end > writeFrom_) {
    ConversionResult r = WriteToVobFiles(writeFrom_, end - writeFrom_);
    if (r != ResultOk) return r;
  }
  CloseInput();
  CloseVob();
  CloseTitle();
  tables_.titleTotal = title_ + 1;
  if (TitleSetInfo(0) != 0) return ResultVtsInfoFailed;
  if (job_.planOnly) return ResultOk;
  ConversionResult r = UpdatePointers(false);
  if (r != ResultOk) return r;
  if (WriteVolumeInfo(tables_, settings_, job_.conversion.outputDir) != 0) return ResultVmgInfoFailed;
  return ResultOk;
}

}  // namespace

ConversionResult BuildVideoVolume(ConversionJob& job) {
  Builder builder(job);
  return builder.Run();
}

void ComputeCellTimes(TitleLayout& title) {
  const TimeCodeRate rate = TimeCodeRateOf(title.videoStandard);
  const bool pal = title.videoStandard == VideoStandard::k625_50;
  // The title's time: the sum of the cells' hours, minutes, seconds and frames.
  int32_t hours = 0, minutes = 0, seconds = 0, totalFrames = 0;
  for (int32_t cellIndex = 0; cellIndex < title.cellTotal; ++cellIndex) {
    CellEntry& cell = title.cells[static_cast<size_t>(cellIndex)];
    // Thirtieths rounded up (958 ms and more give 30 or 31); at 25 fps the
    // whole frames elapsed, so the frames stay below 25.
    const int32_t frames = pal ? cell.elapsed.milliseconds / 40 : (cell.elapsed.milliseconds + 32) / 33;
    PackTimeCode(cell.cellPlaybackTime, cell.elapsed.hours, cell.elapsed.minutes, cell.elapsed.seconds,
                 frames, rate);
    hours += cell.elapsed.hours;
    minutes += cell.elapsed.minutes;
    seconds += cell.elapsed.seconds;
    totalFrames += frames;
  }
  seconds += totalFrames / rate.framesPerSecond;
  minutes += seconds / 60;
  hours += minutes / 60;
  PackTimeCode(title.titlePlaybackTime, hours, minutes % 60, seconds % 60, totalFrames % rate.framesPerSecond, rate);
}

}  // namespace kestrel
