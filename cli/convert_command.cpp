// kestrel-cli convert: the main job. Takes every choice of a conversion as
// an option, runs the conversion driver with the terminal as its user
// interface, and ends with an exit status that tells which result came back.
#include <cstdio>
#include <optional>
#include <span>

#include "app/process_state.h"
#include "cli/commands.h"
#include "cli/conversion_options.h"
#include "cli/iso_image.h"
#include "conversion/conversion_driver.h"
#include "core/settings.h"
#include "dvdvr/recording_info.h"
#include "platform/console_ui.h"

namespace kestrel::cli {
namespace {

// The volume is complete, but its disc image could not be made.
constexpr int kExitIsoFailed = 66;

// The label of the disc image: the one chosen, or what the recorder's first
// program says (its date), as far as VR_MANGR.IFO was read.
std::string IsoLabelOf(const ConvertOptions& o, const RecordingInfo& recording) {
  std::optional<RecordingTime> firstRecorded;
  if (!recording.programs.empty()) firstRecorded = recording.programs.front().recorded;
  return IsoVolumeLabel(o.isoFile, o.volumeLabel, firstRecorded);
}

}  // namespace

void PrintConvertUsage(std::FILE* out) {
  std::fprintf(out,
               "usage: kestrel-cli convert [OPTIONS] INPUT OUTPUT_FOLDER\n"
               "\n"
               "Converts a DVD-VR recording into a DVD-Video volume in OUTPUT_FOLDER (normally\n"
               "a folder named VIDEO_TS). INPUT is a VRO file with VR_MANGR.IFO beside it, the\n"
               "first piece of a split VRO or of a split disc image, or a folder: a disc's\n"
               "root, its DVD_RTAV folder, or a folder of disc image pieces (*.I01 ...); the\n"
               "files are then found by their names, and pieces switch on --following-files.\n"
               "INPUT may also be the disc as it is, unmounted: a UDF image of it (made with dd\n"
               "or ddrescue, any name) or the drive (/dev/sr0); its DVD_RTAV folder is read.\n"
               "\n"
               "options:\n"
               "%s"
               "  --menu                    open the disc on a title menu: a button for every\n"
               "                            title with a picture of it, its name and length;\n"
               "                            its own words in the program's language\n"
               "  --iso FILE.iso            also make a DVD-Video disc image of the volume (with\n"
               "                            the UDF bridge players need), through genisoimage;\n"
               "                            a new file outside OUTPUT_FOLDER\n"
               "  --volume-label TEXT       the image's label (A-Z, 0-9, _; up to 32); default:\n"
               "                            KESTREL_YYYYMMDD of the first program's recording\n"
               "                            date, else the image's file name\n"
               "\n"
               "Questions not answered by an option are asked on a terminal, and answered No\n"
               "otherwise, so nothing is deleted unasked. Ctrl-C (or SIGTERM) stops the\n"
               "conversion (status 200); once the progress display is gone, a further Ctrl-C\n"
               "ends the program. While the disc image is made, Ctrl-C (or SIGTERM) ends\n"
               "genisoimage and removes the partial image (status 200). A second run into an\n"
               "output folder that a run is using (until its disc image is complete) stops\n"
               "at once (status 65).\n"
               "Values read with --settings are taken as the main window takes them; a chapter\n"
               "interval outside 30 to 600 seconds there stops the run (status 65).\n"
               "\n"
               "exit status:\n"
               "    0  the volume is complete\n"
               "    1  the input cannot be opened, or the cut range is not valid\n"
               "    2  an output file cannot be created\n"
               "    3  stopped at a damaged pack (or the stream cannot be converted)\n"
               "    4  writing a VOB file failed\n"
               "    5  writing VTS_nn_0.IFO/BUP failed\n"
               "    6  writing the VOBU pointers failed\n"
               "    7  writing VIDEO_TS.IFO/BUP failed\n"
               "    8  writing the work file failed\n"
               "    9  reading the work file back failed\n"
               "   10  writing the title menu (VIDEO_TS.VOB) failed\n"
               "  100  a title would get more than 255 cells\n"
               "  101  a title would get too many VOBUs (or VOB files)\n"
               "  102  the recording holds both NTSC and PAL pictures\n"
               "  103  the recording is copy-protected (CPRM: its packs are scrambled)\n"
               "  200  stopped by the user\n"
               "   64  the command line was not understood\n"
               "   65  stopped before converting (a check failed or a question was answered No)\n"
               "   66  the volume is complete, but the disc image (--iso) could not be made\n",
               kConversionOptionsHelp);
}

int RunConvertCommand(std::span<char* const> args, platform::Language language) {
  ConvertOptions o;
  if (!ParseConvertArguments(ConversionCommand::Convert, args, o)) {
    PointToHelp("convert");
    return kExitUsage;
  }
  if (o.help) {
    PrintConvertUsage(stdout);
    return kExitOk;
  }

  platform::ConsoleUserInterface console(platform::ConsoleOptionsIn(language));
  platform::ConsoleUserInterface::InstallInterruptHandler();
  console.answerPolicy = AnswersOf(o);
  console.unansweredNote = UnansweredNoteOf("convert");
  ConvertUserInterface ui(console);
  ProcessState state(ui, DiscoverProgramPaths());
  ui.Watch(state.conversion.progress);
  if (const std::optional<int> stop = PrepareSettings("convert", o, state)) return *stop;
  if (!o.isoFile.empty() && !ReserveIsoImage(o.isoFile, std::string(PathText(state.settings.outputFolder)))) {
    return kExitStoppedBeforeConversion;
  }
  // A chosen label is written in the characters a label may hold: said
  // before the run when that changes it.
  if (const std::string label = IsoVolumeLabel(o.isoFile, o.volumeLabel, std::nullopt);
      !o.volumeLabel.empty() && label != o.volumeLabel) {
    std::fprintf(stderr,
                 "kestrel-cli convert: the image's label will be %s: a label holds A-Z, 0-9 and _, up to 32 of "
                 "them\n",
                 label.c_str());
  }

  // With an image to make, the output folder stays held until the image is
  // complete: a second run into it must not change the files it is made of.
  platform::FolderLock outputFolderLock;
  menu::TitleMenuRequest menuRequest;
  menuRequest.language = language;  // the menu's own words in the program's language
  const int result = RunConversion(state.settings, state.conversion, state.inputFiles, *state.recording,
                                   state.paths, state.ui, o.isoFile.empty() ? nullptr : &outputFolderLock,
                                   o.menu ? &menuRequest : nullptr);
  if (!o.isoFile.empty()) {
    if (result != ResultOk) {
      ReleaseIsoImage(o.isoFile);
      return result == kStoppedBeforeConversion ? kExitStoppedBeforeConversion : result;
    }
    // Ctrl-C (or SIGTERM) stops the image as it stops the conversion.
    platform::ConsoleUserInterface::InstallInterruptHandler();
    const IsoOutcome made =
        MakeIsoImage(state.conversion.outputDir, state.conversion.tables->titleTotal, o.isoFile,
                     state.paths.workFolder, IsoLabelOf(o, *state.recording),
                     [] { return platform::ConsoleUserInterface::InterruptPending(); });
    if (made == IsoOutcome::Stopped) {
      state.ui.ShowMessage(platform::kCaptionInformation, ResultMessage(ResultAborted, ""),
                           platform::MessageIcon::Exclamation, platform::MessageButtons::Ok);
      return ResultAborted;
    }
    if (made == IsoOutcome::Failed) return kExitIsoFailed;
  }
  if (result == kStoppedBeforeConversion) return kExitStoppedBeforeConversion;
  return result;
}

}  // namespace kestrel::cli
