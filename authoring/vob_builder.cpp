#include "authoring/vob_builder.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <cstring>
#include <string>

#include "authoring/chunk_stream.h"
#include "authoring/ifo_layout.h"
#include "authoring/info_writers.h"
#include "authoring/nav_pack_layout.h"
#include "authoring/presentation_clock.h"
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

// Bit 31 of a time map entry: its VOBU lies in another cell than the one of
// the entry before it.
constexpr uint32_t kTimeMapCellChange = 0x80000000u;
constexpr uint64_t kTimeMapStepTicks = 3 * kTicksPerSecond;
// An interval chapter shorter than this joins the chapter before it.
constexpr uint64_t kShortestIntervalChapterTicks = kTicksPerSecond;
// Completed VOBUs go to the writer once this many bytes of them are ready.
constexpr size_t kWritePieceBytes = size_t{4} << 20;
// A management file whose cell starts lie this close to the pictures' own
// start is on the recording's presentation clock.
constexpr int64_t kAlignedRecordingTicks = kTicksPerSecond;
// The sector loop looks at the clock for a due dispatch after this many
// sectors (well under a millisecond of work).
constexpr int kSectorsPerDueCheck = 32;
using ifo::kMaxTimeMapEntries;
using ifo::kMaxTitleSets;
using ifo::kMaxVobFiles;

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
  // Ends the reading ahead of the input. A stop leaves reads in flight that
  // a slow drive takes a while to end: the window's messages are handled
  // meanwhile.
  void StopReading() {
    stream_.readAhead.Stop([this] {
      ui_.DispatchWaitingMessages();
      return true;
    });
  }

 private:
  enum class Step { Continue, Stop };

  TitleLayout& Title() { return tables_.titles[static_cast<size_t>(title_)]; }

  int32_t ProcessStretch(size_t begin, size_t end);
  ConversionResult SectorStep(size_t& offset, size_t& end);
  ConversionResult NavigationPackStep(size_t& offset, size_t& end, uint32_t scr, uint32_t scrExtension);
  bool StartsDiscontinuity(size_t offset, size_t end, uint32_t scr, const VobuPresentation& previous);
  bool BreakBeginsNextRecording(size_t offset, size_t end);
  ConversionResult BeginRecording(size_t& offset, size_t& end, bool nextRecording);
  ConversionResult ApplyVobuTimes(const VobuPresentation& pictures, uint32_t packsEndScr);
  ConversionResult AddTimeMapEntries(uint64_t vobuEndTicks);
  ConversionResult AddVobuEntry(int32_t navSector);
  std::optional<uint64_t> FirstVideoPtsAhead(size_t offset, size_t end) const;
  bool PicturesRunOn(size_t offset, size_t end, uint32_t scr, const VobuPresentation& previous) const;
  ConversionResult ScanSequenceHeader(size_t offset, size_t end);
  void CompletePreviousVobu(size_t offset);
  ConversionResult StartCell(int32_t navSector, uint32_t scr, uint32_t scrExtension);
  ConversionResult JoinShortIntervalChapters(TitleLayout& title);
  ConversionResult JoinCellToTheOneBefore(TitleLayout& title, int32_t c);
  ConversionResult StartTitle();
  ConversionResult WriteToVobFiles(size_t from, size_t length);
  ConversionResult CloseTitle();
  ConversionResult SplitTitle(size_t& offset, size_t& end);
  ConversionResult UpdatePointers(bool moreToBuild);
  int TitleSetInfo(int furtherTitles);
  ConversionResult EndOfInput(size_t end);
  void DrawBar();
  size_t WriteVob(const uint8_t* data, size_t bytes);
  // Writes what the writer kept back of the open VOB file, then closes it.
  ConversionResult FinishVob();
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
  ChapterClock chapterClock_;
  // The recording's entry points less this are times of its pictures.
  uint32_t inheritOffset_ = 0;
  // The management file's cell began where the recording's pictures do.
  bool recordingAligned_ = false;
  uint32_t vobStartPtm_ = 0;
  bool firstVobuOfRun_ = true;
  int64_t vobuStartsSeen_ = 0;  // VOBU starts of the input met so far
  int64_t sectorsStepped_ = 0;  // sectors of the input met so far, in the order read
  // The highest video PTS since the last discontinuity: where the VOBU
  // before a step of the pack clock has no pictures to go by, whether the
  // video after it runs on or jumps too.
  bool haveVideoPts_ = false;
  uint64_t maxVideoPts_ = 0;
  // The pictures of the title, VOBU by VOBU.
  PresentationClock clock_;
  // How long the completed VOBUs of the title are shown, where the current
  // cell began on that count, and the title time of the next time map entry.
  uint64_t titleTicks_ = 0;
  uint64_t cellStartTicks_ = 0;
  uint64_t chapterStartTicks_ = 0;
  // The end of the latest picture of the current VOB.
  bool vobShownUntilKnown_ = false;
  uint64_t vobShownUntil_ = 0;
  uint64_t nextMapTicks_ = kTimeMapStepTicks;
  int lastMapCell_ = 0;
  // Cells of the current title whose chapter the interval rule began.
  std::array<bool, kCellRoom> intervalChapterCell_{};
  // The title time at which each VOBU of the title is shown.
  std::vector<uint64_t> vobuShownFrom_;

  // The open VOBU.
  uint32_t openVobuScr_ = 0;
  bool openVobuStartsVob_ = false;
  bool openVobuStartsRecording_ = false;
  int ptsVideoPackets_ = 0;
  uint32_t referenceEnd_[3] = {0, 0, 0};
  bool discontinuity_ = false;
  bool chapterFlag_ = false;
  bool intervalChapter_ = false;

  // The input and the open VOB file are closed however the run ends.
  HandleCloser inputCloser_{stream_.input};
  HandleCloser vobCloser_{vob_};
  // Writes the completed VOBUs from the chunk buffer while the stream is
  // worked on. It goes away first: the write under way ends before the VOB
  // file is closed.
  platform::BlockWriter vobWriter_;
  // Reads the navigation packs of each complete VOB file back into the
  // system's cache for the title's pointer pass.
  platform::ReadAheadRequests navPackReadAhead_;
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
  OpenInputFileSet(job_.inputFiles, inputPath, settings_);
  job_.conversion.recordingStartVobus.clear();
  job_.conversion.recordingStartSectors.clear();
  // Only the chosen recordings: their runs of sectors become the pieces read.
  if (!job_.conversion.inputRuns.empty()) {
    job_.inputFiles = RestrictToSectorRuns(job_.inputFiles, job_.conversion.inputRuns);
    if (job_.inputFiles.fileCount == 0) return ResultInputFailed;
    progress_.sectorsToConvert = job_.inputFiles.totalSectors;
  }
  // The stream's kind is seen at its start: the file's, or the first piece's of a disc image.
  FileHandle probe = job_.inputFiles.fromUdfImage ? OpenPieceAt(job_.inputFiles, 0, 0)
                                                  : platform::RawOpen(inputPath, "rb");
  if (probe == kInvalidHandle) return ResultInputFailed;
  // A slow drive keeps the first reads waiting: the window's messages are
  // handled between them, and a stop ends them.
  const platform::WaitStep pump = [this] {
    ui_.DispatchWaitingMessages();
    return progress_.abortRequested != 1;
  };
  DetectStreamKind(stream_, job_.conversion.chunk, probe, pump);
  platform::RawClose(probe);
  pump();

  FilePosition opened;
  stream_.input = OpenConversionRange(job_.inputFiles, settings_, progress_, job_.conversion.chunk,
                                      stream_.inputName, &opened, pump);
  if (stream_.input == kInvalidHandle) {
    return progress_.abortRequested == 1 ? ResultAborted : ResultInputFailed;
  }
  stream_.inputPiece = opened.file;
  stream_.inputPieceByte = uint64_t(opened.sector) * kSectorBytes;
  stream_.inputFiles = &job_.inputFiles;
  stream_.writer = &vobWriter_;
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
      // A fill's sectors take a few milliseconds of work, many times that
      // when other programs keep the processors busy: the messages are
      // handled on time inside the loop too.
      int sinceCheck = 0;
      for (size_t offset = tail; offset < end; offset += kSectorBytes) {
        ConversionResult r = SectorStep(offset, end);
        if (r != ResultOk) return r;
        if (++sinceCheck == kSectorsPerDueCheck) {
          sinceCheck = 0;
          ui_.DispatchWhenDue();
        }
        // The VOBUs before the open one are complete: they go to the disk
        // while the rest of the stretch is worked on.
        if (titleOpen_ && havePreviousNav_ && previousNav_ >= writeFrom_ + kWritePieceBytes) {
          r = WriteToVobFiles(writeFrom_, previousNav_ - writeFrom_);
          if (r != ResultOk) return r;
          writeFrom_ = previousNav_;
        }
      }
    }
    if (stream_.inputEnded) return EndOfInput(end);

    // Write the completed VOBUs and keep the open one for the next stretch.
    size_t keepFrom = havePreviousNav_ ? previousNav_ : end;
    if (titleOpen_ && keepFrom > writeFrom_) {
      ConversionResult r = WriteToVobFiles(writeFrom_, keepFrom - writeFrom_);
      if (r != ResultOk) return r;
    }
    KeepTail(stream_, job_.conversion.chunk, static_cast<int32_t>(keepFrom), pump);
    buffer_ = job_.conversion.chunk.data();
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
    } else if (titleOpen_) {
      AddPackToPresentationClock(clock_, sector);
      if (IsPtsVideoPacket(sector)) {
        if (ptsVideoPackets_ == 1 || ptsVideoPackets_ == 4 || ptsVideoPackets_ == 7) {
          referenceEnd_[ptsVideoPackets_ / 3] = static_cast<uint32_t>((offset - previousNav_) / kSectorBytes);
        }
        ptsVideoPackets_ += 1;
        const uint64_t pts = VideoPacketPts(sector);
        if (!haveVideoPts_ || PtsDifference(pts, maxVideoPts_) > 0) maxVideoPts_ = pts;
        haveVideoPts_ = true;
      }
    }
    if (titleOpen_ && IsVideoPacket(sector)) tables_.lastVideoVobu = tables_.vobuTotal - 1;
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
  sectorsStepped_ += 1;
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

// The PTS of the first packet of video stream 0xE0 with one, from the VOBU
// start at `offset` up to the next VOBU start or the end of the stretch.
std::optional<uint64_t> Builder::FirstVideoPtsAhead(size_t offset, size_t end) const {
  for (size_t packOffset = offset + kSectorBytes; packOffset < end; packOffset += kSectorBytes) {
    const uint8_t* pack = buffer_ + packOffset;
    if (!IsPackSector(pack)) continue;
    if (IsVobuStart(pack)) return std::nullopt;
    if (IsPtsVideoPacket(pack)) return VideoPacketPts(pack);
  }
  return std::nullopt;
}

// Whether the pictures run on across the step of the pack clock at `scr`
// (PicturesRunOn of the presentation clock).
bool Builder::PicturesRunOn(size_t offset, size_t end, uint32_t scr, const VobuPresentation& previous) const {
  return kestrel::PicturesRunOn(scr - previousScr_, previous,
                                haveVideoPts_ ? std::optional<uint64_t>(maxVideoPts_) : std::nullopt,
                                FirstVideoPtsAhead(offset, end));
}

void Builder::CompletePreviousVobu(size_t offset) {
  uint8_t* previous = buffer_ + previousNav_;
  PutBE32(previous + nav_pack::kVobuEa, static_cast<int32_t>((offset - previousNav_) / kSectorBytes - 1));
  PutBE32(previous + nav_pack::kVobu1stRefEa, static_cast<int32_t>(referenceEnd_[0]));
  PutBE32(previous + nav_pack::kVobu2ndRefEa, static_cast<int32_t>(referenceEnd_[1]));
  PutBE32(previous + nav_pack::kVobu3rdRefEa, static_cast<int32_t>(referenceEnd_[2]));
}

// A step of the pack clock beyond the discontinuity limit at a VOBU start is
// a discontinuity when the pictures step too (PicturesRunOn); an idle
// multiplexer never is one. The first VOBU start of the input always is.
bool Builder::StartsDiscontinuity(size_t offset, size_t end, uint32_t scr, const VobuPresentation& previous) {
  bool discontinuity = firstVobuOfRun_;
  if (!firstVobuOfRun_ && IsClockJump(scr - previousScr_)) discontinuity = !PicturesRunOn(offset, end, scr, previous);
  firstVobuOfRun_ = false;
  return discontinuity;
}

// Whether a discontinuity after the first begins the next cell of the
// management file or is a pause within the current one. Only a management
// file on the recording's own clock tells them apart: there the next cell
// begins where its start time says, and a forward step of the pictures
// elsewhere is a pause. Otherwise every discontinuity is a new recording.
bool Builder::BreakBeginsNextRecording(size_t offset, size_t end) {
  const RecordingInfo& recording = job_.recording;
  if (!ChaptersInherited(settings_) || !recordingAligned_ || recordingCell_ < 0 ||
      recordingCell_ >= recording.cellCount || !clock_.haveEnd) {
    return true;
  }
  const std::optional<uint64_t> pts = FirstVideoPtsAhead(offset, end);
  if (!pts) return true;
  const int next = recordingCell_ + 1;
  if (next < recording.cellCount) {
    const int32_t fromNextStart = static_cast<int32_t>(static_cast<uint32_t>(*pts) -
                                                       recording.entryTimes[static_cast<size_t>(next)][0]);
    if (std::abs(int64_t{fromNextStart}) < kAlignedRecordingTicks) return true;
  }
  return PtsDifference(*pts, clock_.end) <= 0;
}

// A discontinuity begins a chapter, and (unless it is a pause) the next
// recording: the first one opens the first title; with a title per break,
// every later one ends the title and opens the next.
ConversionResult Builder::BeginRecording(size_t& offset, size_t& end, bool nextRecording) {
  if (nextRecording) {
    recordingCell_ += 1;
    chapterClock_.nextEntry = 1;
    inheritOffset_ = 0;
    recordingAligned_ = false;
    openVobuStartsRecording_ = true;
  }
  chapterFlag_ = true;
  haveVideoPts_ = false;
  standardPending_ = true;
  sequenceScanEnd_ = 0;  // each recording is looked at from its own first pack
  if (!titleOpen_) {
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

// The open VOBU is complete: its navigation pack gets the times of its
// pictures, and the title's clock, the chapter interval and the time map
// move on by how long they are shown. A VOBU without pictures to go by
// follows the pictures before it and lasts as long as its packs (to
// `packsEndScr`).
ConversionResult Builder::ApplyVobuTimes(const VobuPresentation& pictures, uint32_t packsEndScr) {
  uint64_t start = 0, end = 0;
  if (pictures.hasPictures) {
    start = pictures.start;
    end = pictures.end;
  } else {
    start = clock_.haveEnd ? clock_.end : uint64_t{openVobuScr_ + kStartPtmDelay};
    end = (start + (packsEndScr - openVobuScr_)) & kPtsMask;
    clock_.haveEnd = true;
    clock_.end = end;
  }
  uint8_t* nav = buffer_ + previousNav_;
  WriteVobuPresentationTimes(nav, static_cast<uint32_t>(start), static_cast<uint32_t>(end));
  if (openVobuStartsVob_) {
    vobStartPtm_ = static_cast<uint32_t>(start);
    PutBE32(nav + nav_pack::kVobVSPtm, vobStartPtm_);
  }
  if (openVobuStartsRecording_) {
    openVobuStartsRecording_ = false;
    if (ChaptersInherited(settings_) && recordingCell_ < job_.recording.cellCount) {
      inheritOffset_ = static_cast<uint32_t>(start) - job_.recording.entryTimes[static_cast<size_t>(recordingCell_)][0];
      recordingAligned_ = std::abs(int64_t{static_cast<int32_t>(inheritOffset_)}) < kAlignedRecordingTicks;
    }
  }
  // Playing time moves on by what the VOBU shows after the pictures before
  // it in the same VOB: a VOBU that begins in the middle of a GOP shows some
  // of its pictures before the last one of the VOBU before.
  int64_t shown = PtsDifference(end, start);
  if (vobShownUntilKnown_ && !openVobuStartsVob_) shown = PtsDifference(end, vobShownUntil_);
  shown = std::max<int64_t>(0, shown);
  if (!vobShownUntilKnown_ || openVobuStartsVob_ || PtsDifference(end, vobShownUntil_) > 0) vobShownUntil_ = end;
  vobShownUntilKnown_ = true;
  Title().cells[static_cast<size_t>(Title().cellTotal - 1)].presentationEnd = static_cast<uint32_t>(vobShownUntil_);
  ConversionResult r = AddTimeMapEntries(titleTicks_ + static_cast<uint64_t>(shown));
  titleTicks_ += static_cast<uint64_t>(shown);
  chapterClock_.intervalTicks += shown;
  return r;
}

// Every 3 seconds of the title a time map entry: the title sector of the
// VOBU shown at that time, with bit 31 when its cell is not that of the
// entry before. The VOBU just completed is shown until `vobuEndTicks`.
ConversionResult Builder::AddTimeMapEntries(uint64_t vobuEndTicks) {
  const int cell = tables_.vobus[static_cast<size_t>(tables_.vobuTotal - 1)].cellNumber;
  for (; nextMapTicks_ < vobuEndTicks; nextMapTicks_ += kTimeMapStepTicks) {
    if (tables_.timeMapTotal >= kMaxTimeMapEntries) return ResultTooManyVobus;
    TimeMapEntry entry = static_cast<uint32_t>(lastNavSector_);
    if (tables_.timeMapTotal > 0 && cell != lastMapCell_) entry |= kTimeMapCellChange;
    lastMapCell_ = cell;
    tables_.timeMap[static_cast<size_t>(tables_.timeMapTotal)] = entry;
    tables_.timeMapTotal += 1;
  }
  return ResultOk;
}

ConversionResult Builder::AddVobuEntry(int32_t navSector) {
  if (tables_.vobuTotal >= kVobuRoom) return ResultTooManyVobus;
  VobuEntry& vobu = tables_.vobus[static_cast<size_t>(tables_.vobuTotal)];
  vobu.navSector = navSector;
  vobu.vobFile = static_cast<uint8_t>(VobFileOfTitleSector(navSector));
  vobu.cellNumber = static_cast<uint8_t>(Title().cellTotal);
  tables_.vobuTotal += 1;
  vobuShownFrom_.push_back(titleTicks_);
  return ResultOk;
}

ConversionResult Builder::NavigationPackStep(size_t& offset, size_t& end, uint32_t scr, uint32_t scrExtension) {
  chapterFlag_ = false;
  intervalChapter_ = false;
  // The VOBU before this one is complete: when its pictures are shown
  // decides whether this one runs on from them, and moves the title's clock.
  VobuPresentation previous;
  if (havePreviousNav_) previous = FinishVobuPresentation(clock_);
  const int64_t vobuOfInput = vobuStartsSeen_++;
  const bool discontinuity = StartsDiscontinuity(offset, end, scr, previous);
  if (havePreviousNav_) {
    // Before a discontinuity the packs of the VOBU end with its last one.
    ConversionResult r = ApplyVobuTimes(previous, discontinuity ? previousScr_ : scr);
    if (r != ResultOk) return r;
  }
  if (discontinuity) {
    const bool nextRecording = !titleOpen_ || BreakBeginsNextRecording(offset, end);
    if (nextRecording) {
      job_.conversion.recordingStartVobus.push_back(vobuOfInput);
      job_.conversion.recordingStartSectors.push_back(sectorsStepped_);
    }
    RestartPresentationClock(clock_);
    ConversionResult r = BeginRecording(offset, end, nextRecording);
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

  // Where this VOBU's pictures begin, as far as is known before they are
  // read: after the pictures before it, or at the first PTS after a break.
  // The navigation pack gets their exact times when the VOBU is complete.
  uint64_t startPtm = uint64_t{scr} + kStartPtmDelay;
  if (clock_.haveEnd) {
    startPtm = clock_.end;
  } else if (const std::optional<uint64_t> pts = FirstVideoPtsAhead(offset, end)) {
    startPtm = *pts;
  }
  if (!discontinuity &&
      VobuStartsChapter(settings_, job_.recording, recordingCell_, inheritOffset_, static_cast<uint32_t>(startPtm),
                        chapterClock_)) {
    chapterFlag_ = true;
    intervalChapter_ = !ChaptersInherited(settings_);
    // An interval that ends less than a second after a chapter began (a
    // recording's, say) passes without a chapter of its own.
    if (intervalChapter_ && titleTicks_ - chapterStartTicks_ < kShortestIntervalChapterTicks) {
      chapterFlag_ = false;
      intervalChapter_ = false;
    }
  }
  if (discontinuity || chapterFlag_) chapterStartTicks_ = titleTicks_;
  discontinuity_ = discontinuity;
  if (havePreviousNav_) CompletePreviousVobu(offset);

  const int32_t navSector = titleSector_;
  openVobuStartsVob_ = false;
  // A pack clock that starts again at 0 begins a VOB of its own.
  if (discontinuity || chapterFlag_ || (scr == 0 && scrExtension == 0)) {
    ConversionResult r = StartCell(navSector, scr, scrExtension);
    if (r != ResultOk) return r;
  }
  if (ConversionResult r = AddVobuEntry(navSector); r != ResultOk) return r;
  lastNavSector_ = navSector;

  NavPackFields fields;
  fields.scr = scr;
  fields.startPtm = static_cast<uint32_t>(startPtm);
  fields.vobStartPtm = openVobuStartsVob_ ? static_cast<uint32_t>(startPtm) : vobStartPtm_;
  fields.titleSector = navSector;
  fields.ids = cellIds_;
  fields.cellElapsed = TimeCodeOfTicks(titleTicks_ - cellStartTicks_, rate);
  fields.discontinuityMarker = discontinuity;
  fields.placeholderStream = stream_.reserveBytes > 0;
  WriteNavPackFields(buffer_ + offset, fields);

  havePreviousNav_ = true;
  previousNav_ = offset;
  openVobuScr_ = scr;
  ptsVideoPackets_ = 0;
  referenceEnd_[0] = referenceEnd_[1] = referenceEnd_[2] = 0;
  DrawBar();
  return ResultOk;
}

ConversionResult Builder::StartCell(int32_t navSector, uint32_t scr, uint32_t scrExtension) {
  TitleLayout& title = Title();
  const int32_t cellIndex = title.cellTotal;
  if (cellIndex > 0) {
    CellEntry& closing = title.cells[static_cast<size_t>(cellIndex - 1)];
    closing.presentationTicks = titleTicks_ - cellStartTicks_;
    closing.lastVobuSector = lastNavSector_;
    closing.lastSector = navSector - 1;
  }
  if (cellIndex >= kMaxCellsPerTitle) return ResultTooManyCells;
  CellEntry& cell = title.cells[static_cast<size_t>(cellIndex)];
  cell = CellEntry{};
  cell.firstSector = navSector;
  cell.chapterStart = chapterFlag_ ? 1 : 0;
  intervalChapterCell_[static_cast<size_t>(cellIndex)] = intervalChapter_;
  if (discontinuity_) {
    cell.startKind = CellStart::kDiscontinuity;
  } else if (scr == 0 && scrExtension == 0) {
    cell.startKind = CellStart::kClockRestart;
  } else {
    cell.startKind = CellStart::kContinuesVob;
  }
  openVobuStartsVob_ = cellIds_.vobId == 0 || cell.startKind != CellStart::kContinuesVob;
  cellIds_ = NextCellIds(cellIds_, cell.startKind);
  title.cellTotal += 1;
  cellStartTicks_ = titleTicks_;
  discontinuity_ = false;
  return ResultOk;
}

ConversionResult Builder::StartTitle() {
  vobNumber_ = 1;
  sectorsInVob_ = 0;
  titleSector_ = 0;
  tables_.vobuTotal = 0;
  tables_.lastVideoVobu = 0;
  tables_.timeMapTotal = 0;
  vobuShownFrom_.clear();
  TitleLayout& title = Title();
  title.cellTotal = 0;
  title.chapterTotal = 0;
  title.bytesWritten = 0;
  // Titles after the first take the system the volume already has until
  // their own first sequence header confirms it.
  if (volumeStandardKnown_) title.videoStandard = volumeStandard_;
  titleTicks_ = 0;
  cellStartTicks_ = 0;
  chapterStartTicks_ = 0;
  nextMapTicks_ = kTimeMapStepTicks;
  lastMapCell_ = 0;
  chapterClock_.intervalTicks = 0;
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

// Completed VOBUs go to the VOB file straight from the chunk buffer, on the
// writer's thread; the chunk stream places nothing over them before they
// are written. A failed write shows at the next one or at the file's end.
size_t Builder::WriteVob(const uint8_t* data, size_t bytes) {
  return vobWriter_.Queue(vob_, data, bytes) ? bytes : 0;
}

// While a busy disk takes the file's last writes, the window's messages are handled.
ConversionResult Builder::FinishVob() {
  const bool finished = job_.planOnly || vobWriter_.Finish(vob_, [this] {
    ui_.DispatchWaitingMessages();
    return true;
  });
  if (finished && !job_.planOnly) navPackReadAhead_.Start(vob_, NavPackOffsets(tables_, vobNumber_), kSectorBytes);
  CloseVob();
  return finished ? ResultOk : ResultVobWriteFailed;
}

ConversionResult Builder::WriteToVobFiles(size_t from, size_t length) {
  TitleLayout& title = Title();
  const uint8_t* data = buffer_ + from;
  sectorsInVob_ += static_cast<int32_t>(length / kSectorBytes);
  if (sectorsInVob_ >= kVobFileSectors) {
    const size_t beyond = static_cast<size_t>(sectorsInVob_ - kVobFileSectors) * kSectorBytes;
    const size_t first = length - beyond;
    if (first > 0 && !job_.planOnly && WriteVob(data, first) != first) {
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
    if (ConversionResult r = FinishVob(); r != ResultOk) return r;
    vobNumber_ += 1;
    job_.conversion.currentVobPath = job_.conversion.outputDir + VobFileName(title_ + 1, vobNumber_);
    if (!job_.planOnly) vob_ = platform::RawOpen(job_.conversion.currentVobPath.c_str(), "wb");
    if (!job_.planOnly && vob_ == kInvalidHandle) return ResultCreateFailed;
    sectorsInVob_ = static_cast<int32_t>(beyond / kSectorBytes);
    data += first;
    length = beyond;
  }
  if (length > 0) {
    if (!job_.planOnly && WriteVob(data, length) != length) return ResultVobWriteFailed;
    title.bytesWritten += static_cast<double>(length);
  }
  return ResultOk;
}

// An interval chapter shown for less than a second (at the end of the
// title, or before a recording's chapter) joins the chapter before it; the
// first chapter of the title stays. Such a chapter is the last of its VOB
// (between two interval chapters lies the whole interval); when it is one
// cell that continues the VOB, that cell joins the cell before it, so that
// the chapter before ends in one cell, as players measure a chapter.
ConversionResult Builder::JoinShortIntervalChapters(TitleLayout& title) {
  for (int32_t c = 1; c < title.cellTotal; ++c) {
    CellEntry& first = title.cells[static_cast<size_t>(c)];
    if (first.chapterStart != 1 || !intervalChapterCell_[static_cast<size_t>(c)]) continue;
    uint64_t shown = first.presentationTicks;
    int32_t next = c + 1;
    for (; next < title.cellTotal && title.cells[static_cast<size_t>(next)].chapterStart != 1; ++next) {
      shown += title.cells[static_cast<size_t>(next)].presentationTicks;
    }
    if (shown >= kShortestIntervalChapterTicks) continue;
    first.chapterStart = 0;
    const bool endsVob =
        next == title.cellTotal || title.cells[static_cast<size_t>(next)].startKind != CellStart::kContinuesVob;
    if (next == c + 1 && endsVob && first.startKind == CellStart::kContinuesVob) {
      if (ConversionResult r = JoinCellToTheOneBefore(title, c); r != ResultOk) return r;
      c -= 1;
    }
  }
  return ResultOk;
}

// Cell c (0-based, the last of its VOB) becomes part of cell c - 1: the
// tables, the time map's cell marks, and the cell id and elapsed time in
// the navigation packs of its VOBUs, which are in the VOB files by now.
ConversionResult Builder::JoinCellToTheOneBefore(TitleLayout& title, int32_t c) {
  CellEntry& before = title.cells[static_cast<size_t>(c - 1)];
  const CellEntry joined = title.cells[static_cast<size_t>(c)];
  before.lastVobuSector = joined.lastVobuSector;
  before.lastSector = joined.lastSector;
  before.presentationTicks += joined.presentationTicks;
  before.presentationEnd = joined.presentationEnd;
  CellIds ids;
  for (int32_t k = 0; k < c; ++k) ids = NextCellIds(ids, title.cells[static_cast<size_t>(k)].startKind);
  for (int32_t k = c; k < title.cellTotal; ++k) {  // the row after the last moves too
    title.cells[static_cast<size_t>(k)] = title.cells[static_cast<size_t>(k + 1)];
    intervalChapterCell_[static_cast<size_t>(k)] = intervalChapterCell_[static_cast<size_t>(k + 1)];
  }
  title.cellTotal -= 1;

  const uint8_t joinedNumber = static_cast<uint8_t>(c + 1);  // 1-based, as the VOBU list counts
  bool haveStart = false;
  uint64_t beforeStart = 0;
  const TimeCodeRate rate = TimeCodeRateOf(title.videoStandard);
  for (int32_t v = 0; v < tables_.vobuTotal; ++v) {
    VobuEntry& vobu = tables_.vobus[static_cast<size_t>(v)];
    if (vobu.cellNumber == c && !haveStart) {
      beforeStart = vobuShownFrom_[static_cast<size_t>(v)];
      haveStart = true;
    }
    if (vobu.cellNumber < joinedNumber) continue;
    if (vobu.cellNumber > joinedNumber) {
      vobu.cellNumber -= 1;
      continue;
    }
    vobu.cellNumber = static_cast<uint8_t>(c);
    if (job_.planOnly) continue;
    const std::string path = job_.conversion.outputDir + VobFileName(title_ + 1, vobu.vobFile);
    FileHandle file = platform::RawOpenForUpdate(path.c_str());
    if (file == kInvalidHandle) return ResultVobWriteFailed;
    HandleCloser closer(file);
    uint8_t pack[kSectorBytes];
    const uint64_t at = uint64_t{static_cast<uint32_t>(SectorInVobFile(vobu.navSector))} * kSectorBytes;
    if (platform::RawReadAt(file, pack, kSectorBytes, at) != kSectorBytes) return ResultVobWriteFailed;
    const TimeCode elapsed = TimeCodeOfTicks(vobuShownFrom_[static_cast<size_t>(v)] - beforeStart, rate);
    std::memcpy(pack + nav_pack::kEEltm, elapsed.data(), elapsed.size());
    std::memcpy(pack + nav_pack::kCEltm, elapsed.data(), elapsed.size());
    PutBE16(pack + nav_pack::kVobuCIdn, ids.cellId);
    if (platform::RawWriteAt(file, pack, kSectorBytes, at) != kSectorBytes) return ResultVobWriteFailed;
  }

  // The time map marks an entry whose VOBU lies in another cell than the
  // VOBU of the entry before.
  const VobuEntry* const vobus = tables_.vobus.data();
  const VobuEntry* const vobusEnd = vobus + tables_.vobuTotal;
  int previousCell = 0;
  for (int32_t e = 0; e < tables_.timeMapTotal; ++e) {
    TimeMapEntry& entry = tables_.timeMap[static_cast<size_t>(e)];
    const int32_t sector = static_cast<int32_t>(entry & ~kTimeMapCellChange);
    const VobuEntry* vobu = std::lower_bound(vobus, vobusEnd, sector,
                                             [](const VobuEntry& a, int32_t n) { return a.navSector < n; });
    const int cell = vobu != vobusEnd ? vobu->cellNumber : previousCell;
    entry = static_cast<uint32_t>(sector);
    if (e > 0 && cell != previousCell) entry |= kTimeMapCellChange;
    previousCell = cell;
  }
  return ResultOk;
}

ConversionResult Builder::CloseTitle() {
  TitleLayout& title = Title();
  const int32_t endSector = titleSector_;
  if (title.cellTotal > 0) {
    CellEntry& closing = title.cells[static_cast<size_t>(title.cellTotal - 1)];
    closing.presentationTicks = titleTicks_ - cellStartTicks_;
    closing.lastVobuSector = lastNavSector_;
    closing.lastSector = endSector - 1;
  }
  title.cells[static_cast<size_t>(title.cellTotal)].firstSector = endSector;
  if (ConversionResult r = JoinShortIntervalChapters(title); r != ResultOk) return r;
  int32_t chapters = 0;
  for (int32_t cellIndex = 0; cellIndex < title.cellTotal; ++cellIndex) {
    chapters += title.cells[static_cast<size_t>(cellIndex)].chapterStart;
  }
  title.chapterTotal = chapters;
  ComputeCellTimes(title);
  return ResultOk;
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
  if (havePreviousNav_) CompletePreviousVobu(offset);
  if (offset > writeFrom_) {
    ConversionResult r = WriteToVobFiles(writeFrom_, offset - writeFrom_);
    if (r != ResultOk) return r;
  }
  if (ConversionResult r = FinishVob(); r != ResultOk) return r;
  // A title that ends exactly where a VOB file filled up leaves the next
  // file empty; only the conversion's last one is removed by the driver.
  if (sectorsInVob_ == 0 && vobNumber_ > 1 && !job_.planOnly) {
    platform::DeleteFilePath(job_.conversion.currentVobPath.c_str());
  }
  const int32_t moved = KeepTail(stream_, job_.conversion.chunk, static_cast<int32_t>(offset));
  buffer_ = job_.conversion.chunk.data();
  end = static_cast<size_t>(moved);
  offset = 0;
  writeFrom_ = 0;
  sequenceScanEnd_ = 0;  // the next title searches from its first pack
  havePreviousNav_ = false;
  if (ConversionResult r = CloseTitle(); r != ResultOk) return r;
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
  if (havePreviousNav_) {
    ConversionResult r = ApplyVobuTimes(FinishVobuPresentation(clock_), previousScr_);
    if (r != ResultOk) return r;
    CompletePreviousVobu(end);
  }
  if (end > writeFrom_) {
    ConversionResult r = WriteToVobFiles(writeFrom_, end - writeFrom_);
    if (r != ResultOk) return r;
  }
  CloseInput();
  if (ConversionResult r = FinishVob(); r != ResultOk) return r;
  if (ConversionResult r = CloseTitle(); r != ResultOk) return r;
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
  const ConversionResult result = builder.Run();
  builder.StopReading();
  return result;
}

TimeCode TimeCodeOfTicks(uint64_t ticks, TimeCodeRate rate) {
  TimeCode code{};
  FramesToTimeCode(code, static_cast<int64_t>(TimeCodeUnitsOfTicks(ticks, rate)), rate);
  return code;
}

void ComputeCellTimes(TitleLayout& title) {
  const TimeCodeRate rate = TimeCodeRateOf(title.videoStandard);
  // Each cell ends where the title's time so far rounds to, so that the
  // cells add up to the title and every chapter starts within half a frame
  // of its pictures; a cell with pictures lasts at least one frame.
  uint64_t shown = 0, endUnits = 0;
  for (int32_t cellIndex = 0; cellIndex < title.cellTotal; ++cellIndex) {
    CellEntry& cell = title.cells[static_cast<size_t>(cellIndex)];
    shown += cell.presentationTicks;
    uint64_t units = TimeCodeUnitsOfTicks(shown, rate);
    if (cell.presentationTicks > 0 && units <= endUnits) units = endUnits + 1;
    units = std::max(units, endUnits);
    FramesToTimeCode(cell.cellPlaybackTime, static_cast<int64_t>(units - endUnits), rate);
    endUnits = units;
  }
  FramesToTimeCode(title.titlePlaybackTime, static_cast<int64_t>(endUnits), rate);
}

}  // namespace kestrel
