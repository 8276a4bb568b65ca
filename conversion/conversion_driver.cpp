#include "conversion/conversion_driver.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "authoring/chunk_stream.h"
#include "authoring/vob_builder.h"
#include "core/text.h"
#include "dvdvr/protection.h"
#include "platform/files.h"

namespace kestrel {
namespace {

// A wait step that handles the window's messages; it ends a read's wait
// only once the user asked for a stop with no progress window to close (a
// write or a delete is waited for all the same).
platform::WaitStep KeepWindowsAlive(platform::UserInterface& ui) {
  return [&ui] {
    ui.DispatchWaitingMessages();
    return !ui.StopRequested();
  };
}

using platform::MessageButtons;
using platform::MessageIcon;

bool HasOutputExtension(const std::string& path) {
  const std::string_view ext = FileExtension(path);
  return EqualsIgnoringCase(ext, ".VOB") || EqualsIgnoringCase(ext, ".IFO") ||
         EqualsIgnoringCase(ext, ".BUP");
}

// An entry the clean-up must leave: a recorder's management file, or a name
// of the input (the entry itself, or what it leads to, is one of its files).
bool IsKeptEntry(const std::string& path, std::string_view name,
                 const std::vector<platform::FileIdentity>& keep) {
  if (EqualsIgnoringCase(name, "VR_MANGR.IFO") || EqualsIgnoringCase(name, "VR_MANGR.BUP")) return true;
  return IsOneOfFiles(path, keep);
}

bool IsEntryToDelete(const std::string& path, std::string_view name,
                     const std::vector<platform::FileIdentity>& keep) {
  return HasOutputExtension(path) && !IsKeptEntry(path, name, keep);
}

std::string Format(const char* pattern, std::string_view value) {
  std::string text(pattern);
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, value);
  return text;
}

// `pattern` with its two "%s" fields filled in order (a "%s" in the first
// value stays as it is).
std::string Format(const char* pattern, std::string_view first, std::string_view second) {
  std::string text(pattern);
  const size_t at = text.find("%s");
  if (at == std::string::npos) return text;
  text.replace(at, 2, first);
  const size_t next = text.find("%s", at + first.size());
  if (next != std::string::npos) text.replace(next, 2, second);
  return text;
}

// Holds the output folder for the whole run: a second run into the same
// folder (another process) stops before its clean-up could delete what this
// run writes. False, after the message, when another run holds it. A folder
// that cannot be locked at all (a file system without locks) is used as
// before.
bool HoldOutputFolder(const std::string& outputDir, platform::UserInterface& ui, platform::FolderLock& lock) {
  if (lock.Take(outputDir.c_str()) != platform::FolderLock::Outcome::HeldElsewhere) return true;
  platform::ShowError(ui, kMessageOutputFolderInUse);
  return false;
}

// Size of a file in whole sectors, rounded to the nearest; 0 when missing.
int64_t SectorsOfFile(const char* path, bool& exists) {
  const auto entry = platform::LookUpPath(path);
  exists = entry.has_value() && !entry->IsFolder();
  return exists ? RoundedSectorCount(entry->size) : 0;
}

// The names the builder gives the files of a volume: VIDEO_TS.IFO and .BUP,
// VTS_nn_0.IFO and .BUP, VTS_nn_m.VOB.
bool IsVolumeFileName(std::string_view name) {
  if (name == "VIDEO_TS.IFO" || name == "VIDEO_TS.BUP") return true;
  const auto digit = [&name](size_t i) { return name[i] >= '0' && name[i] <= '9'; };
  if (name.size() != 12 || !name.starts_with("VTS_") || !digit(4) || !digit(5) || name[6] != '_' ||
      !digit(7) || name[8] != '.') {
    return false;
  }
  const std::string_view ext = name.substr(9);
  return ext == "VOB" || ((ext == "IFO" || ext == "BUP") && name[7] == '0');
}

// Every entry of a folder as the file it is (links not followed).
std::vector<platform::FileIdentity> FolderIdentities(const std::string& folder) {
  std::vector<platform::FileIdentity> identities;
  for (const auto& entry : platform::ListFolder(folder.c_str(), "*.*")) {
    if (const auto identity = platform::IdentityOfPath((folder + entry.name).c_str(), false)) {
      identities.push_back(*identity);
    }
  }
  return identities;
}

// The volume files this run made in the output folder: those with a volume
// file name that were not in it before (`before`), by name; `link` says
// which of them is a link (to be left alone).
struct FileMadeByRun {
  std::string name;
  bool link = false;
};
std::vector<FileMadeByRun> VolumeFilesMadeByRun(const std::string& outputDir,
                                                const std::vector<platform::FileIdentity>& before) {
  std::vector<FileMadeByRun> made;
  for (const auto& entry : platform::ListFolder(outputDir.c_str(), "*.*")) {
    if (entry.IsFolder() || !IsVolumeFileName(entry.name)) continue;
    const std::string path = outputDir + entry.name;
    const auto own = platform::IdentityOfPath(path.c_str(), false);
    if (!own || std::find(before.begin(), before.end(), *own) != before.end()) continue;
    const auto target = platform::IdentityOfPath(path.c_str(), true);
    made.push_back({entry.name, !target || !(*own == *target)});
  }
  std::sort(made.begin(), made.end(), [](const FileMadeByRun& a, const FileMadeByRun& b) { return a.name < b.name; });
  return made;
}

// After a stopped run: removes the volume files this run created that are
// no link. The path of the first one that could not be removed, or empty.
// Removing a VOB file of a gigabyte takes the disk a while: the window's
// messages are handled meanwhile.
std::string RemoveFilesOfStoppedRun(const std::string& outputDir,
                                    const std::vector<platform::FileIdentity>& before,
                                    platform::UserInterface& ui) {
  std::string kept;
  const platform::WaitStep keepAlive = KeepWindowsAlive(ui);
  for (const FileMadeByRun& file : VolumeFilesMadeByRun(outputDir, before)) {
    if (file.link) continue;
    const std::string path = outputDir + file.name;
    if (!platform::DeleteFilePath(path.c_str(), keepAlive) && kept.empty()) kept = path;
  }
  return kept;
}

// The results of a write into the output folder that failed.
bool IsOutputWriteFailure(int result) {
  return result == ResultCreateFailed || result == ResultVobWriteFailed || result == ResultVtsInfoFailed ||
         result == ResultPointerUpdateFailed || result == ResultVmgInfoFailed || result == ResultMenuFailed;
}

// The volume files a failed run made in the output folder (those not in it
// before, `before`), by name, joined with ", "; empty when it made none.
std::string FilesOfFailedRun(const std::string& outputDir, const std::vector<platform::FileIdentity>& before) {
  std::string list;
  for (const FileMadeByRun& file : VolumeFilesMadeByRun(outputDir, before)) {
    list += (list.empty() ? "" : ", ") + file.name;
  }
  return list;
}

}  // namespace

std::string WriteObstacleText(platform::FileWriteOutcome outcome, std::string_view folder) {
  switch (outcome) {
    case platform::FileWriteOutcome::NoFolder: return Format("フォルダ %s が存在しません", folder);
    case platform::FileWriteOutcome::NotAFolder: return Format("%s はフォルダではありません", folder);
    case platform::FileWriteOutcome::FolderNotWritable: return Format("フォルダ %s には書き込めません", folder);
    case platform::FileWriteOutcome::NoSpace: return "ディスクの空きが足りません";
    case platform::FileWriteOutcome::Written:
    case platform::FileWriteOutcome::Failed: break;
  }
  return {};
}

namespace {

// What stands in the way of the output folder: of the folder itself when it
// is there (`folderThere`), else of the nearest path above it that is,
// where it would be made; `where` names the path looked at.
platform::FileWriteOutcome OutputFolderOutcome(std::string_view outputDir, std::string& where, bool& folderThere) {
  std::string path(outputDir);
  while (path.size() > 1 && path.back() == platform::kPathSeparator) path.pop_back();
  folderThere = false;
  for (bool first = true; !path.empty(); first = false) {
    if (const auto entry = platform::LookUpPath(path.c_str())) {
      where = path;
      if (!entry->IsFolder()) return platform::FileWriteOutcome::NotAFolder;
      folderThere = first;
      return platform::FolderWriteOutcome(path.c_str());
    }
    const size_t slash = path.rfind(platform::kPathSeparator);
    if (slash == std::string::npos || path.size() == 1) break;
    path.resize(slash == 0 ? 1 : slash);
  }
  return platform::FileWriteOutcome::Written;
}

}  // namespace

std::string OutputFolderObstacle(std::string_view outputDir) {
  std::string where;
  bool folderThere = false;
  const platform::FileWriteOutcome outcome = OutputFolderOutcome(outputDir, where, folderThere);
  return WriteObstacleText(outcome, where);
}

int ForeseeOutputFolder(std::string_view outputDir, platform::UserInterface& ui) {
  std::string where;
  bool folderThere = false;
  const platform::FileWriteOutcome outcome = OutputFolderOutcome(outputDir, where, folderThere);
  // A full disk is only known once the writes meet it.
  if (outcome != platform::FileWriteOutcome::FolderNotWritable && outcome != platform::FileWriteOutcome::NotAFolder) {
    return 0;
  }
  const std::string reason = "\n" + WriteObstacleText(outcome, where) + ".";
  if (folderThere && outcome == platform::FileWriteOutcome::FolderNotWritable) {
    ui.ShowMessage(platform::kCaptionInformation, ResultMessage(ResultCreateFailed, {}) + reason,
                   MessageIcon::Exclamation, MessageButtons::Ok);
    return ResultCreateFailed;
  }
  platform::ShowError(ui, "出力先フォルダが作成できません." + reason);
  return kStoppedBeforeConversion;
}

std::string RecordingsMissingNote(const ConversionSettings& settings, const RecordingInfo& recording,
                                  const ConversionState& conversion) {
  // A cut range or chosen programs read a part of the recordings on purpose.
  if (recording.cellCount <= 0 || settings.trimEnabled != 0 || !settings.programs.empty()) return {};
  const size_t read = conversion.recordingStartVobus.size();
  if (read >= static_cast<size_t>(recording.cellCount)) return {};
  char text[256];
  std::snprintf(text, sizeof text,
                "VR_MANGR.IFO には録画（セル）が %d 個ありますが、入力には %d 個しかありません（入力ファイルが途中で切れている可能性があります）.",
                recording.cellCount, static_cast<int>(read));
  return text;
}

std::string ResultMessage(int result, std::string_view inputPath) {
  switch (result) {
    case ResultInputFailed:
      return Format("%s が開けません.\nまたは、切り出し範囲が妥当ではありません.", inputPath);
    case ResultCreateFailed: return "出力ファイルが作成できません.";
    case ResultDamagedStream: return Format("変換処理を中止しました（%s の内容が異常です）.", inputPath);
    case ResultVobWriteFailed: return "出力ファイルの書き込みでエラーが発生しました（VOB_##_#.VOB）.";
    case ResultVtsInfoFailed: return "出力ファイルの書き込みでエラーが発生しました（VTS_##_0.IFO/BUP）.";
    case ResultPointerUpdateFailed: return "出力ファイルの書き込みでエラーが発生しました（VOBUポインタ更新時）.";
    case ResultVmgInfoFailed: return "出力ファイルの書き込みでエラーが発生しました（VIDEO_TS.IFO/BUP）.";
    case ResultWorkWriteFailed: return "作業用ファイルの書き込みでエラーが発生しました.";
    case ResultWorkReadFailed: return "作業用ファイルの読み込みでエラーが発生しました.";
    case ResultMenuFailed: return "出力ファイルの書き込みでエラーが発生しました（VIDEO_TS.VOB）.";
    case ResultTooManyCells:
      return "セル数が２５５を超えました.\nチャプター数を削減するか、複数のタイトルに分割してください.";
    case ResultTooManyVobus: return "VOBU数が規定値を超えました.\n複数タイトルに分割してください.";
    case ResultMixedVideoStandards:
      return "NTSCとPALの映像が混在しています.\n映像方式ごとに分けて変換してください.";
    case ResultProtected: return std::string(kMessageProtected);
    case ResultAborted: return "変換処理を中止しました.";
    default: return "不明のエラーが発生しました.";
  }
}

std::string DeletionQuestion(std::string_view outputDir, int count) {
  return Format("出力先フォルダ %s に『*.VOB,*.IFO,*.BUP』が既に存在します", outputDir) + "（" +
         std::to_string(count) + "個）.\nこれらをすべて削除してよいですか？";
}

std::vector<platform::FileIdentity> InputFileIdentities(const ConversionSettings& settings) {
  std::vector<platform::FileIdentity> files;
  PathBuffer name = settings.inputPath;
  do {
    // Both the name and what it leads to: a link in the output folder may
    // be the very name the input was given by.
    const auto own = platform::IdentityOfPath(name.data(), false);
    const auto target = platform::IdentityOfPath(name.data(), true);
    if (!target) break;
    files.push_back(*target);
    if (own && !(*own == *target)) files.push_back(*own);
  } while (NextFileName(name));
  return files;
}

std::vector<platform::FileIdentity> RecordingFileIdentities(const ConversionSettings& settings) {
  std::vector<platform::FileIdentity> files = InputFileIdentities(settings);
  const std::string folder(SplitPath(PathText(settings.inputPath)).folder);
  for (const std::string_view name : {vr_mangr::kFileName, vr_mangr::kBackupFileName}) {
    const auto found = platform::FindEntryIgnoringCase(folder.empty() ? "." : folder.c_str(), name);
    if (!found) continue;
    for (const bool followLinks : {false, true}) {
      if (const auto identity = platform::IdentityOfPath(found->c_str(), followLinks)) files.push_back(*identity);
    }
  }
  return files;
}

bool IsOneOfFiles(const std::string& path, const std::vector<platform::FileIdentity>& files) {
  for (const bool followLinks : {false, true}) {
    const auto identity = platform::IdentityOfPath(path.c_str(), followLinks);
    if (identity && std::find(files.begin(), files.end(), *identity) != files.end()) return true;
  }
  return false;
}

int CountOldOutputFiles(const std::string& outputDir, const std::vector<platform::FileIdentity>& keep) {
  int count = 0;
  for (const auto& entry : platform::ListFolder(outputDir.c_str(), "*.*")) {
    if (IsEntryToDelete(outputDir + entry.name, entry.name, keep)) ++count;
  }
  return count;
}

int CleanOutputFolder(const std::string& outputDir, platform::UserInterface& ui,
                      const std::vector<platform::FileIdentity>& keep) {
  const int count = CountOldOutputFiles(outputDir, keep);
  if (count == 0) return 0;
  if (!platform::AskYesNo(ui, platform::QuestionId::DeleteOldOutput, DeletionQuestion(outputDir, count))) {
    return 1;
  }
  const platform::WaitStep keepAlive = KeepWindowsAlive(ui);
  for (const auto& entry : platform::ListFolder(outputDir.c_str(), "*.*")) {
    const std::string path = outputDir + entry.name;
    if (!IsEntryToDelete(path, entry.name, keep)) continue;
    if (entry.IsFolder()) {
      platform::ShowError(ui, Format("%s はフォルダです。削除できません.", path));
      return 1;
    }
    // Removing a name needs no write permission on the file here, and the
    // entry may be a link to a file outside the folder: its permission is
    // only changed when the removal failed (a read-only file on a file
    // system that keeps that attribute, such as a network share).
    // An old volume's VOB files take the disk a while to remove each: the
    // window's messages are handled meanwhile.
    bool deleted = platform::DeleteFilePath(path.c_str(), keepAlive);
    if (!deleted && (entry.attributes & platform::kAttributeReadOnly) != 0 &&
        platform::SetReadOnly(path.c_str(), false)) {
      deleted = platform::DeleteFilePath(path.c_str(), keepAlive);
    }
    if (!deleted) {
      platform::ShowError(ui, Format("%s を削除できません.", path));
      return 1;
    }
  }
  return 0;
}

namespace {

// What a run works on: the records it reads and fills, and the user
// interface it reports to.
struct DriverRun {
  ConversionSettings& settings;
  ConversionState& conversion;
  InputFileSet& inputFiles;
  RecordingInfo& recording;
  const ProgramPaths& paths;
  platform::UserInterface& ui;
};

// A stop the user asked for before the progress window was there (a Ctrl-C
// at the terminal) ends the run before anything is made, with the message
// of a stopped conversion.
bool StoppedBeforeConversion(platform::UserInterface& ui) {
  if (!ui.StopRequested()) return false;
  ui.ShowMessage(platform::kCaptionInformation, ResultMessage(ResultAborted, ""), MessageIcon::Exclamation,
                 MessageButtons::Ok);
  return true;
}

// The checks every run makes of its input: the input file (and its
// following files) measured into sectorsToConvert, a copy-protected
// recording refused, and the recording's chapters read when they are to be
// inherited. 0 to go on, ResultProtected, ResultAborted (the user asked
// for a stop meanwhile; after its message) or kStoppedBeforeConversion.
int MeasureInputAndReadChapters(const DriverRun& state) {
  platform::UserInterface& ui = state.ui;
  ConversionSettings& settings = state.settings;
  ConversionProgress& progress = state.conversion.progress;
  const std::string inputPath(PathText(settings.inputPath));

  bool exists = false;
  int64_t sectors = SectorsOfFile(inputPath.c_str(), exists);
  if (!exists) {
    platform::ShowError(ui, "入力ファイルが存在しません.");
    return kStoppedBeforeConversion;
  }
  if (settings.readFollowingFiles == 1) {
    PathBuffer name = settings.inputPath;
    while (NextFileName(name)) {
      bool following = false;
      const int64_t more = SectorsOfFile(name.data(), following);
      if (!following) break;
      sectors += more;
    }
  }
  // Sector counts are 32-bit throughout (4 TiB of input).
  progress.sectorsToConvert = static_cast<int32_t>(std::min<int64_t>(sectors, INT32_MAX));

  OpenInputFileSet(state.inputFiles, settings.inputPath.data(), settings);
  // An image or a drive holds more than the recording: its VRO's pieces count.
  if (state.inputFiles.fromUdfImage) progress.sectorsToConvert = state.inputFiles.totalSectors;
  // A slow drive gives the first 16 MiB in over a second: the windows are
  // kept alive meanwhile, and a stop asked for ends the reading.
  const platform::WaitStep keepAlive = KeepWindowsAlive(ui);
  const bool isProtected = BeginsProtected(state.inputFiles, state.conversion.chunk, keepAlive);
  if (StoppedBeforeConversion(ui)) return ResultAborted;
  if (isProtected) {
    platform::ShowError(ui, kMessageProtected);
    return ResultProtected;
  }

  RecordingInfo& recording = state.recording;
  recording.programCount = 0;
  recording.cellCount = 0;
  // Chosen programs are looked up in the management file, whatever the chapters.
  if (ChaptersInherited(settings) || !settings.programs.empty()) {
    if (ParseRecordingInfo(recording, settings, state.conversion.chunk, ui) != 0) {
      if (!platform::AskYesNo(ui, platform::QuestionId::ContinueWithoutChapters,
                              "チャプター継承機能なしで処理を継続しますか？")) {
        return kStoppedBeforeConversion;
      }
      recording.programCount = 0;
      recording.cellCount = 0;
    }
  }
  if (StoppedBeforeConversion(ui)) return ResultAborted;
  return 0;
}

// Runs the builder behind the progress window. A plan makes nothing, so
// its window has no caption (the builder retitles it only when it writes).
ConversionResult RunBuilder(const DriverRun& state, bool planOnly, const menu::TitleMenuRequest* menu = nullptr) {
  platform::UserInterface& ui = state.ui;
  ConversionProgress& progress = state.conversion.progress;
  std::unique_ptr<platform::ProgressWindow> window =
      ui.OpenProgressWindow(planOnly ? "" : kCaptionBuilding, [&progress] { progress.abortRequested = 1; });
  const int32_t w = window->ClientWidth();
  const int32_t h = window->ClientHeight();
  const platform::Rect bar{w / 16, h / 3, w - w / 16, h - h / 3};
  ui.SetCursor(platform::CursorShape::Hourglass);

  progress.sectorsDone = 0;
  progress.damagedPackCount = 0;
  progress.askOnDamagedPack = 1;
  progress.conversionBusy = 1;
  progress.abortRequested = 0;

  ConversionJob job{state.settings, state.conversion, state.inputFiles, state.recording, state.paths,
                    ui,              *window,          bar,              planOnly};
  ConversionResult result = BuildVideoVolume(job);

  if (result == ResultOk && !planOnly) {
    // A VOB file opened when the previous one filled up may have got no data.
    const auto last = platform::LookUpPath(state.conversion.currentVobPath.c_str());
    if (last && !last->IsFolder() && last->size == 0) {
      platform::DeleteFilePath(state.conversion.currentVobPath.c_str());
    }
    const TitleTables& tables = *state.conversion.tables;
    if (menu) {
      menu::TitleMenuRequest texts =
          menu->names.empty()
              ? menu::ReadMenuTexts(state.settings, state.recording, state.inputFiles, state.conversion)
              : *menu;
      texts.language = menu->language;
      if (menu::MakeTitleMenu(tables, state.settings, state.conversion.outputDir, texts) != 0) {
        result = ResultMenuFailed;
      }
    }
  }
  progress.conversionBusy = 0;
  window.reset();
  ui.SetCursor(platform::CursorShape::Arrow);
  return result;
}

// The builder's counts of sectors read, as sectors of the set (-1 past its end).
std::vector<int32_t> SectorsInSet(const std::vector<int64_t>& counted, const InputFileSet& set) {
  std::vector<int32_t> sectors;
  for (const int64_t s : counted) sectors.push_back(s < set.totalSectors ? static_cast<int32_t>(s) : -1);
  return sectors;
}

// The cells of the chosen programs, in order, with their entry points, as
// the builder follows them through the chosen recordings alone.
std::unique_ptr<RecordingInfo> ChosenRecordings(const RecordingInfo& all, const std::vector<int32_t>& chosen) {
  auto out = std::make_unique<RecordingInfo>();
  for (const int32_t number : chosen) {
    RecorderProgram program = all.programs[static_cast<size_t>(number - 1)];
    const int first = out->cellCount;
    for (int c = program.firstCell; c < program.firstCell + program.cellCount; ++c) {
      out->entryCount[static_cast<size_t>(out->cellCount)] = all.entryCount[static_cast<size_t>(c)];
      out->entryTimes[static_cast<size_t>(out->cellCount)] = all.entryTimes[static_cast<size_t>(c)];
      out->cellCount += 1;
    }
    program.firstCell = first;
    out->programs.push_back(program);
  }
  out->programCount = static_cast<int32_t>(out->programs.size());
  return out;
}

// With chosen programs: checks them, finds where their recordings lie in the
// input (a plan run of the builder finds the recordings; each cell is one,
// in order) and leaves those runs of sectors in conversion.inputRuns and the
// chosen cells in `chosenRecordings`. 0 to go on (nothing chosen: the whole
// recording), a builder's result, or kStoppedBeforeConversion after a message.
int ChoosePrograms(const DriverRun& state, std::unique_ptr<RecordingInfo>& chosenRecordings) {
  ConversionSettings& settings = state.settings;
  state.conversion.inputRuns.clear();
  if (settings.programs.empty()) return 0;
  platform::UserInterface& ui = state.ui;
  if (settings.trimEnabled == 1) {
    platform::ShowError(ui, kMessageProgramsWithCut);
    return kStoppedBeforeConversion;
  }
  // The pieces of a disc image hold other sectors between the packs: the
  // recordings' places in the stream are not places in the pieces.
  if (settings.fromDiscImage == 1) {
    platform::ShowError(ui, kMessageProgramsFromDiscImage);
    return kStoppedBeforeConversion;
  }
  const RecordingInfo& recording = state.recording;
  if (recording.programs.empty()) {
    platform::ShowError(ui, kMessageProgramsWithoutManagementFile);
    return kStoppedBeforeConversion;
  }
  const int32_t programCount = static_cast<int32_t>(recording.programs.size());
  for (const int32_t number : settings.programs) {
    if (number < 1 || number > programCount) {
      char text[160];
      std::snprintf(text, sizeof text, "番組 %d はありません（この録画の番組は 1 から %d です）.", number, programCount);
      platform::ShowError(ui, text);
      return kStoppedBeforeConversion;
    }
  }
  const ConversionResult found = RunBuilder(state, true);
  if (found != ResultOk) {
    ui.ShowMessage(platform::kCaptionInformation, ResultMessage(found, PathText(settings.inputPath)),
                   MessageIcon::Exclamation, MessageButtons::Ok);
    return found;
  }
  const std::vector<int64_t>& starts = state.conversion.recordingStartVobus;
  std::optional<std::vector<int32_t>> sectors;
  if (starts.size() == static_cast<size_t>(recording.cellCount)) {
    // Where the builder's count of the sectors it read is the set's, its
    // pass has placed the recordings already; otherwise a pass of its own
    // finds their VOBU starts among the set's sectors.
    sectors = PiecesHoldWholeSectors(state.inputFiles)
                  ? SectorsInSet(state.conversion.recordingStartSectors, state.inputFiles)
                  : VobuStartSectors(state.inputFiles, starts, state.conversion.chunk);
  }
  if (!sectors || std::find(sectors->begin(), sectors->end(), -1) != sectors->end()) {
    platform::ShowError(ui, kMessageProgramsNotMatched);
    return kStoppedBeforeConversion;
  }
  for (const int32_t number : settings.programs) {
    const RecorderProgram& program = recording.programs[static_cast<size_t>(number - 1)];
    const size_t first = static_cast<size_t>(program.firstCell);
    const size_t last = first + static_cast<size_t>(program.cellCount);  // the cell after the program
    if (program.cellCount <= 0 || last > sectors->size()) {
      platform::ShowError(ui, kMessageProgramsNotMatched);
      return kStoppedBeforeConversion;
    }
    const int32_t from = (*sectors)[first];
    const int32_t to = last < sectors->size() ? (*sectors)[last] : state.inputFiles.totalSectors;
    std::vector<SectorRun>& runs = state.conversion.inputRuns;
    if (!runs.empty() && runs.back().first + runs.back().count == from) {
      runs.back().count += to - from;
    } else {
      runs.push_back({from, to - from});
    }
  }
  chosenRecordings = ChosenRecordings(recording, settings.programs);
  return 0;
}

}  // namespace

int RunConversion(ConversionSettings& settings, ConversionState& conversion, InputFileSet& inputFiles,
                  RecordingInfo& recording, const ProgramPaths& paths, platform::UserInterface& ui,
                  platform::FolderLock* keepOutputFolder, const menu::TitleMenuRequest* menu) {
  const DriverRun state{settings, conversion, inputFiles, recording, paths, ui};
  ConversionProgress& progress = conversion.progress;
  const std::string inputPath(PathText(settings.inputPath));
  if (const int stop = MeasureInputAndReadChapters(state); stop != 0) return stop;
  std::unique_ptr<RecordingInfo> chosen;
  if (const int stop = ChoosePrograms(state, chosen); stop != 0) return stop;
  const DriverRun run{settings, conversion, inputFiles, chosen ? *chosen : recording, paths, ui};

  // The setting itself must begin at the root: an empty one would otherwise
  // become the root through the separator added here.
  const std::string_view outputFolder = PathText(settings.outputFolder);
  std::string outputDir(outputFolder);
  EnsureTrailingBackslash(outputDir);
  if (outputFolder.empty() || outputFolder[0] != platform::kPathSeparator || outputDir.size() >= kPathBytes) {
    platform::ShowError(ui, "出力先フォルダはフルパス（例：/home/user/VR_DATA）で指定してください.");
    return kStoppedBeforeConversion;
  }
  if (outputDir.size() > 1) {
    const std::string folder = outputDir.substr(0, outputDir.size() - 1);
    auto entry = platform::LookUpPath(folder.c_str());
    if (!entry || !entry->IsFolder()) {
      CreateFolderPath(folder);
      entry = platform::LookUpPath(folder.c_str());
      if (!entry || !entry->IsFolder()) {
        std::string text = "出力先フォルダが作成できません.";
        if (const std::string obstacle = OutputFolderObstacle(folder); !obstacle.empty()) {
          text += "\n" + obstacle + ".";
        }
        platform::ShowError(ui, text);
        return kStoppedBeforeConversion;
      }
    }
  }
  state.conversion.outputDir = outputDir;
  platform::FolderLock outputFolderLock;
  if (!HoldOutputFolder(outputDir, ui, outputFolderLock)) return kStoppedBeforeConversion;
  if (CleanOutputFolder(outputDir, ui, InputFileIdentities(settings)) != 0) return kStoppedBeforeConversion;
  RemoveAbandonedWorkFiles(paths.workFolder);

  // A stopped run leaves no half-written volume: what it made goes again.
  const std::vector<platform::FileIdentity> before = FolderIdentities(outputDir);
  const ConversionResult result = RunBuilder(run, false, menu);
  std::string keptOfStoppedRun;
  if (result == ResultAborted) keptOfStoppedRun = RemoveFilesOfStoppedRun(outputDir, before, ui);
  if (keepOutputFolder != nullptr) {
    *keepOutputFolder = std::move(outputFolderLock);
  } else {
    outputFolderLock.Release();  // the folder is complete: not held while the result is read
  }
  if (result == ResultOk) {
    std::string text = "正常終了しました.";
    if (progress.damagedPackCount != 0) {
      char buffer[96];
      std::snprintf(buffer, sizeof buffer, "正常終了しました（NG PACK数=%d）.", progress.damagedPackCount);
      text = buffer;
    }
    if (const std::string note = RecordingsMissingNote(settings, run.recording, conversion); !note.empty()) {
      text += "\n" + note;
    }
    ui.ShowMessage(platform::kCaptionInformation, text, MessageIcon::Information, MessageButtons::Ok);
  } else {
    std::string text = ResultMessage(result, inputPath);
    if (IsOutputWriteFailure(result)) {
      if (const std::string obstacle = OutputFolderObstacle(outputDir); !obstacle.empty()) text += "\n" + obstacle + ".";
    }
    if (!keptOfStoppedRun.empty()) text += Format("\n作成途中のファイル %s が削除できません.", keptOfStoppedRun);
    // A failed run keeps what it wrote, but the volume is not one a player
    // opens; a volume without its menu is complete all the same.
    if (result != ResultAborted && result != ResultMenuFailed) {
      if (const std::string left = FilesOfFailedRun(outputDir, before); !left.empty()) {
        text += "\n" + Format("出力先フォルダ %s のボリュームは未完成です（書き込んだファイル %s は残してあります）.",
                               outputDir, left);
      }
    }
    ui.ShowMessage(platform::kCaptionInformation, text, MessageIcon::Exclamation, MessageButtons::Ok);
  }
  return result;
}

int PlanConversion(ConversionSettings& settings, ConversionState& conversion, InputFileSet& inputFiles,
                   RecordingInfo& recording, const ProgramPaths& paths, platform::UserInterface& ui,
                   menu::TitleMenuRequest* menuTexts) {
  const DriverRun state{settings, conversion, inputFiles, recording, paths, ui};
  if (const int stop = MeasureInputAndReadChapters(state); stop != 0) return stop;
  std::unique_ptr<RecordingInfo> chosen;
  if (const int stop = ChoosePrograms(state, chosen); stop != 0) return stop;
  const DriverRun run{settings, conversion, inputFiles, chosen ? *chosen : recording, paths, ui};
  // The names the volume's files would have; nothing is made there. A
  // folder the conversion could not write in ends the plan as it would.
  std::string outputDir(PathText(state.settings.outputFolder));
  if (!outputDir.empty() && outputDir[0] == platform::kPathSeparator) {
    if (const int stop = ForeseeOutputFolder(outputDir, ui); stop != 0) return stop;
  }
  EnsureTrailingBackslash(outputDir);
  state.conversion.outputDir = outputDir;
  const ConversionResult result = RunBuilder(run, true);
  if (result != ResultOk) {
    state.ui.ShowMessage(platform::kCaptionInformation, ResultMessage(result, PathText(state.settings.inputPath)),
                         MessageIcon::Exclamation, MessageButtons::Ok);
  } else {
    if (const std::string note = RecordingsMissingNote(settings, run.recording, conversion); !note.empty()) {
      state.ui.ShowMessage(platform::kCaptionInformation, note, MessageIcon::Exclamation, MessageButtons::Ok);
    }
    // As the menu after a conversion reads them: from the recordings converted.
    if (menuTexts != nullptr) *menuTexts = menu::ReadMenuTexts(settings, run.recording, inputFiles, conversion);
  }
  return result;
}

}  // namespace kestrel
