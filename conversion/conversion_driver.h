// RunConversion: checks a conversion request (input, full-path output
// folder, chapter information, old output files), runs the VOB stream
// builder behind the progress window, and reports its one result.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/conversion_state.h"
#include "core/settings.h"
#include "dvdvr/input_file_set.h"
#include "dvdvr/recording_info.h"
#include "menu/title_menu.h"
#include "platform/files.h"
#include "platform/ui.h"

namespace kestrel {

// What a run came to: a ConversionResult when the builder ran, or
// `kStoppedBeforeConversion` when a check or a No answer stopped it first.
inline constexpr int kStoppedBeforeConversion = -1;

// Shown for a recording whose packs are scrambled, before anything is written.
inline constexpr std::string_view kMessageProtected =
    "この録画は著作権保護(CPRM)されているため変換できません.";

// Shown when another run holds the output folder.
inline constexpr std::string_view kMessageOutputFolderInUse = "出力先フォルダは別の変換処理で使用中です.";

// Shown when settings.programs names the recording's programs but the
// conversion cannot take them.
inline constexpr std::string_view kMessageProgramsWithCut = "番組の指定と範囲指定は同時に使えません.";
inline constexpr std::string_view kMessageProgramsWithoutManagementFile =
    "番組の情報（VR_MANGR.IFO）が読めないため、番組を指定できません.";
inline constexpr std::string_view kMessageProgramsFromDiscImage =
    "ディスクイメージの分割ファイルからは番組を指定できません.";
inline constexpr std::string_view kMessageProgramsNotMatched =
    "録画の区切りが VR_MANGR.IFO の番組と一致しないため、番組を指定できません.";

// Runs one conversion of `settings` (as the main dialog has just collected
// them) and shows its one result; the builder's result, or
// kStoppedBeforeConversion (ResultProtected, after its message, for a
// recording whose packs are scrambled from the start; ResultAborted, after
// its message, when the user asked for a stop through the interface, not a
// progress window, while the input was looked at). The output folder is
// held for the run; when `keepOutputFolder` is given, the hold passes to it
// at the end, for a caller that goes on making something of the volume.
// With `menu` the volume gets a title menu once its title sets are complete
// (ResultMenuFailed when it cannot be written). With settings.programs only
// the recordings of those programs are converted: a first pass of the
// builder (making nothing) finds the recordings, and each program's cells
// are the recordings in order.
int RunConversion(ConversionSettings& settings, ConversionState& conversion, InputFileSet& inputFiles,
                  RecordingInfo& recording, const ProgramPaths& paths, platform::UserInterface& ui,
                  platform::FolderLock* keepOutputFolder = nullptr, const menu::TitleMenuRequest* menu = nullptr);

// A plan of the conversion that RunConversion would make from the same
// settings: the same checks of the input and its chapters and the same
// builder, run without writing anything (not even the output folder is
// made). Leaves the titles, cells and chapters in conversion.tables, and
// with `menuTexts` the names and recording times that the title menu of
// RunConversion would give the titles there. An output folder (a full
// path) that the conversion could not write in ends the plan before the
// builder, as ForeseeOutputFolder says. Returns the builder's result (its
// message shown unless ResultOk), or kStoppedBeforeConversion.
int PlanConversion(ConversionSettings& settings, ConversionState& conversion, InputFileSet& inputFiles,
                   RecordingInfo& recording, const ProgramPaths& paths, platform::UserInterface& ui,
                   menu::TitleMenuRequest* menuTexts = nullptr);

// Deletes old *.VOB, *.IFO and *.BUP files of outputDir after asking; 0 to
// go on, 1 to stop. A recorder's management files (VR_MANGR.IFO and
// VR_MANGR.BUP, any case) and every name of a file in `keep` (the input and
// its pieces, whatever their names) are never deleted, nor asked about.
// The old *.VOB, *.IFO and *.BUP files of outputDir that CleanOutputFolder
// would ask to delete.
int CountOldOutputFiles(const std::string& outputDir, const std::vector<platform::FileIdentity>& keep = {});
int CleanOutputFolder(const std::string& outputDir, platform::UserInterface& ui,
                      const std::vector<platform::FileIdentity>& keep = {});

// The question before the deletion: the folder and how many of its entries
// would go.
std::string DeletionQuestion(std::string_view outputDir, int count);

// The files of the input named by `settings`: the input file and every
// following piece that exists (whether or not the conversion reads on).
std::vector<platform::FileIdentity> InputFileIdentities(const ConversionSettings& settings);

// Every file of the recording named by `settings`: those of
// InputFileIdentities and the management files beside the input
// (VR_MANGR.IFO and VR_MANGR.BUP, any case). Nothing is ever written over one.
std::vector<platform::FileIdentity> RecordingFileIdentities(const ConversionSettings& settings);

// Whether `path` (the name itself, or what it leads to) is one of `files`.
bool IsOneOfFiles(const std::string& path, const std::vector<platform::FileIdentity>& files);

// What stood in the way of a write, in the words of the program's messages
// ("ディスクの空きが足りません", "フォルダ %s には書き込めません" of
// `folder`), without a full stop; empty for Written and Failed, where
// nothing is known.
std::string WriteObstacleText(platform::FileWriteOutcome outcome, std::string_view folder);

// What stands in the way of writing the files of a volume in `outputDir`
// now (for a folder not there yet, of making it in the nearest folder that
// is), as WriteObstacleText says it; empty when nothing is seen.
std::string OutputFolderObstacle(std::string_view outputDir);

// What a conversion into `outputDir` would meet before its first write,
// said as it would say it: ResultCreateFailed for a folder that is there
// but cannot be written, kStoppedBeforeConversion for one that cannot be
// made (a file in its place or above it, a folder above it that cannot be
// written); 0 when nothing is seen in the way. Nothing is made.
int ForeseeOutputFolder(std::string_view outputDir, platform::UserInterface& ui);

// After a run of the builder over the whole recording: the note that
// VR_MANGR.IFO describes more recordings (cells) than the input held, as
// when the file was cut short; empty when it held them all (or a cut range
// or chosen programs read a part, or no management file was read).
std::string RecordingsMissingNote(const ConversionSettings& settings, const RecordingInfo& recording,
                                  const ConversionState& conversion);

// The message for a builder result other than ResultOk.
std::string ResultMessage(int result, std::string_view inputPath);

}  // namespace kestrel
