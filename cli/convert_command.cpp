// kestrel-cli convert: the main job. Takes every choice of a conversion as
// an option, runs the conversion driver with the terminal as its user
// interface, and ends with an exit status that tells which result came back.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/process_state.h"
#include "authoring/progress_bar.h"
#include "authoring/vob_builder.h"
#include "cli/commands.h"
#include "cli/recording_input.h"
#include "core/driver/conversion_driver.h"
#include "core/settings.h"
#include "platform/console_ui.h"
#include "platform/files.h"

namespace kestrel::cli {
namespace {

using platform::MessageAnswer;

// The three questions a conversion may ask, told apart by their openings.
constexpr std::string_view kQuestionWithoutChapters = "チャプター継承機能なしで処理を継続しますか？";
constexpr std::string_view kQuestionDeleteOld = "出力先フォルダに『*.VOB,*.IFO,*.BUP』が既に存在します.";
constexpr std::string_view kQuestionDamagedPack = "PACKヘッダが異常です";

struct ConvertOptions {
  std::optional<std::string> settingsFile;
  std::string input;
  std::string output;
  bool help = false;
  bool yes = false;
  bool withoutChapters = false;
  bool deleteOld = false;
  bool acceptDamaged = false;
  // Each choice given on the command line; unset ones keep the settings' value.
  std::optional<int32_t> followingFiles, discImage, multipleTitles, playbackMode, chapterMode,
      chapterInterval, wideAspect, resolution, audioFormat;
  std::optional<std::pair<int32_t, int32_t>> cut;
};

bool ParseInt(std::string_view text, int32_t& value) {
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && p == end;
}

// Index of `word` among `names`, or nullopt.
std::optional<int32_t> Choice(std::string_view word, std::initializer_list<std::string_view> names) {
  int32_t i = 0;
  for (std::string_view n : names) {
    if (word == n) return i;
    ++i;
  }
  return std::nullopt;
}

bool Fail(const char* what, std::string_view word) {
  std::fprintf(stderr, "kestrel-cli convert: %s '%.*s'\n", what, static_cast<int>(word.size()), word.data());
  return false;
}

bool ParseConvertArguments(std::span<char* const> args, ConvertOptions& o) {
  std::vector<std::string_view> positional;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view w = args[i];
    if (optionsEnded || w.empty() || w[0] != '-' || w == "-") {
      positional.push_back(w);
      continue;
    }
    if (w == "--") {
      optionsEnded = true;
      continue;
    }
    // Flags.
    if (w == kOptionHelp || w == "-h") { o.help = true; continue; }
    if (w == kOptionFollowingFiles) { o.followingFiles = 1; continue; }
    if (w == kOptionDiscImage) { o.discImage = 1; continue; }
    if (w == "--yes") { o.yes = true; continue; }
    if (w == "--without-chapters") { o.withoutChapters = true; continue; }
    if (w == "--delete-old") { o.deleteOld = true; continue; }
    if (w == "--accept-damaged") { o.acceptDamaged = true; continue; }
    // Options with a value: "--name VALUE" or "--name=VALUE".
    std::string_view name = w;
    std::string_view value;
    if (const size_t eq = w.find('='); eq != std::string_view::npos) {
      name = w.substr(0, eq);
      value = w.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      return Fail("missing value for", w);
    }
    if (name == "--settings") {
      o.settingsFile = std::string(value);
    } else if (name == "--titles") {
      if (!(o.multipleTitles = Choice(value, {"one", "multiple"}))) return Fail("unknown --titles value", value);
    } else if (name == "--playback") {
      if (!(o.playbackMode = Choice(value, {"next", "endless", "stop", "repeat"})))
        return Fail("unknown --playback value", value);
    } else if (name == "--chapters") {
      int32_t seconds = 0;
      if (value == "inherit") {
        o.chapterMode = 0;
      } else if (value == "none") {
        o.chapterMode = 2;
      } else if (ParseInt(value, seconds) && seconds >= 30 && seconds <= 600) {
        o.chapterMode = 1;
        o.chapterInterval = seconds;
      } else {
        return Fail("--chapters takes inherit, none or 30 to 600 seconds, not", value);
      }
    } else if (name == "--aspect") {
      if (!(o.wideAspect = Choice(value, {"4:3", "16:9"}))) return Fail("unknown --aspect value", value);
    } else if (name == "--resolution") {
      if (!(o.resolution = Choice(value, {"d1", "half-d1", "auto"}))) return Fail("unknown --resolution value", value);
    } else if (name == "--audio") {
      if (!(o.audioFormat = Choice(value, {"ac3", "lpcm", "mpeg1"}))) return Fail("unknown --audio value", value);
    } else if (name == "--cut") {
      const size_t colon = value.find(':');
      int32_t start = 0, end = 0;
      if (colon == std::string_view::npos || !ParseInt(value.substr(0, colon), start) ||
          !ParseInt(value.substr(colon + 1), end) || start < 0 || end < 0) {
        return Fail("--cut takes START:END in sectors, not", value);
      }
      o.cut = std::make_pair(start, end);
    } else {
      return Fail("unknown option", w);
    }
  }
  if (o.help) return true;
  if (positional.size() != 2) {
    std::fprintf(stderr, "kestrel-cli convert: give INPUT and OUTPUT_FOLDER\n");
    return false;
  }
  o.input = positional[0];
  o.output = positional[1];
  return true;
}

// Reads a saved settings file without changing it (the program's own
// settings file is deleted when unreadable; a file named on the command line
// is the user's and stays as it is).
bool ReadSettingsFile(const std::string& path, ConversionSettings& settings) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t bytes[kSettingsFileSize];
  const size_t got = std::fread(bytes, 1, sizeof bytes, f);
  std::fclose(f);
  if (got != sizeof bytes || std::string_view(reinterpret_cast<char*>(bytes), kSettingsHeader.size()) !=
                                 kSettingsHeader) {
    return false;
  }
  SettingsBlock block;
  std::copy(bytes + kSettingsHeader.size(), bytes + sizeof bytes, block.begin());
  DecodeSettings(block, settings);
  return true;
}

// The path as the system resolves it, from the current folder when it is
// relative. Only "." components and repeated separators are dropped: a ".."
// stays, since it follows a symbolic link the way the system does. An empty
// path stays empty (it is no folder and no file).
std::string AbsolutePath(const std::string& path) {
  if (path.empty()) return path;
  std::string whole = path;
  if (whole.front() != '/') {
    std::error_code ec;
    const std::filesystem::path current = std::filesystem::current_path(ec);
    if (ec) return path;
    whole = current.string() + "/" + whole;
  }
  std::string result;
  size_t from = 0;
  while (from <= whole.size()) {
    size_t to = whole.find('/', from);
    if (to == std::string::npos) to = whole.size();
    const std::string_view part = std::string_view(whole).substr(from, to - from);
    if (!part.empty() && part != ".") {
      result += '/';
      result += part;
    }
    from = to + 1;
  }
  if (result.empty() || whole.back() == '/' || whole.ends_with("/.")) result += '/';
  return result;
}

// What the main dialog makes of values loaded from a settings file before
// they reach a conversion: a flag that is not 0 is set (cutting only when it
// is exactly 1), a choice outside its group is the group's last choice, and
// cutting excludes inherited chapters.
void TakeSettingsAsTheDialogDoes(ConversionSettings& s) {
  auto flag = [](int32_t& v) { v = v != 0 ? 1 : 0; };
  auto choice = [](int32_t& v, int32_t last) {
    if (v < 0 || v > last) v = last;
  };
  s.trimEnabled = s.trimEnabled == 1 ? 1 : 0;
  flag(s.readFollowingFiles);
  flag(s.fromDiscImage);
  choice(s.multipleTitles, 1);
  choice(s.playbackMode, 3);
  choice(s.chapterMode, 2);
  choice(s.wideAspect, 1);
  choice(s.resolution, 2);
  choice(s.audioFormat, 2);
  if (s.trimEnabled == 1 && s.chapterMode == 0) s.chapterMode = 2;
}

constexpr int32_t kShortestChapterInterval = 30;
constexpr int32_t kLongestChapterInterval = 600;

// The terminal user interface as the conversion sees it. The bar's speed is
// worked out from the sectors the conversion covers (all following files, or
// the cut range once it is opened), and only for the bar of converted
// sectors; the pointer pass shows its own rate. Once the progress window has
// gone (a Ctrl-C closed it, or the run is over), the next Ctrl-C ends the
// program at once, even while work that a closed window cannot stop goes on.
class ConvertUserInterface : public platform::UserInterface {
 public:
  explicit ConvertUserInterface(platform::ConsoleUserInterface& console) : console_(console) {}
  void Watch(const ConversionProgress& progress) { progress_ = &progress; }

  MessageAnswer ShowMessage(std::string_view caption, std::string_view text, platform::MessageIcon icon,
                            platform::MessageButtons buttons) override {
    return console_.ShowMessage(caption, text, icon, buttons);
  }
  void DispatchWaitingMessages() override {
    UpdateWorkSize();
    console_.DispatchWaitingMessages();
  }
  void SetCursor(platform::CursorShape shape) override { console_.SetCursor(shape); }
  std::unique_ptr<platform::ProgressWindow> OpenProgressWindow(std::string_view caption,
                                                               std::function<void()> onClosed) override {
    UpdateWorkSize();
    return console_.OpenProgressWindow(caption, [closed = std::move(onClosed)] {
      platform::ConsoleUserInterface::RestoreDefaultInterrupt();
      if (closed) closed();
    });
  }

 private:
  void UpdateWorkSize() {
    if (progress_ == nullptr || progress_->sectorsToConvert <= 0) return;
    console_.SetWorkSize(uint64_t(progress_->sectorsToConvert) * kSectorBytes, kBuilderBarColour);
  }
  platform::ConsoleUserInterface& console_;
  const ConversionProgress* progress_ = nullptr;
};

template <typename T>
void Apply(const std::optional<T>& value, int32_t& field) {
  if (value) field = *value;
}

// Exit statuses: the ConversionResult itself (0 success, 1..9, 100..102,
// 200), kExitUsage, and this one, which says that no conversion ran.
constexpr int kExitStoppedBeforeConversion = 65;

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
               "\n"
               "options:\n"
               "  --following-files         continue into the numbered following files\n"
               "  --disc-image              the input is a disc image piece (..I01)\n"
               "  --titles one|multiple     one title, or a title at every break\n"
               "  --playback next|endless|stop|repeat\n"
               "                            what players do after a title\n"
               "  --chapters inherit|none|SECONDS\n"
               "                            the recording's chapters, none, or one every\n"
               "                            SECONDS (30 to 600)\n"
               "  --aspect 4:3|16:9         declared aspect ratio\n"
               "  --resolution d1|half-d1|auto\n"
               "  --audio ac3|lpcm|mpeg1    declared audio format\n"
               "  --cut START:END           convert only this range (absolute sectors)\n"
               "  --settings FILE           start from a saved settings file; options override it\n"
               "  --yes                     answer Yes to every question\n"
               "  --without-chapters        go on without inherited chapters when VR_MANGR.IFO fails\n"
               "  --delete-old              delete old *.VOB, *.IFO and *.BUP in OUTPUT_FOLDER\n"
               "  --accept-damaged          go on after a damaged pack\n"
               "\n"
               "Questions not answered by an option are asked on a terminal, and answered No\n"
               "otherwise, so nothing is deleted unasked. Ctrl-C (or SIGTERM) stops the\n"
               "conversion (status 200); once the progress display is gone, a further Ctrl-C\n"
               "ends the program. A second run into an output folder that a run is using\n"
               "stops at once (status 65).\n"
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
               "  100  a title would get more than 255 cells\n"
               "  101  a title would get too many VOBUs (or VOB files)\n"
               "  102  the recording holds both NTSC and PAL pictures\n"
               "  200  stopped by the user\n"
               "   64  the command line was not understood\n"
               "   65  stopped before converting (a check failed or a question was answered No)\n");
}

int RunConvertCommand(std::span<char* const> args) {
  ConvertOptions o;
  if (!ParseConvertArguments(args, o)) {
    PointToHelp("convert");
    return kExitUsage;
  }
  if (o.help) {
    PrintConvertUsage(stdout);
    return kExitOk;
  }

  bool foundPieces = false, foundImage = false;
  if (const auto found = TakeRecordingFromFolder("convert", o.input, foundPieces, foundImage, stderr)) {
    if (!HoldsRecording(*found)) return kExitStoppedBeforeConversion;
    if (foundPieces) o.followingFiles = 1;
    if (foundImage) o.discImage = 1;
  }

  platform::ConsoleUserInterface console;
  platform::ConsoleUserInterface::InstallInterruptHandler();
  console.answerPolicy = [&o](std::string_view text) -> std::optional<MessageAnswer> {
    if (o.yes) return MessageAnswer::Yes;
    if (o.withoutChapters && text.starts_with(kQuestionWithoutChapters)) return MessageAnswer::Yes;
    if (o.deleteOld && text.starts_with(kQuestionDeleteOld)) return MessageAnswer::Yes;
    if (o.acceptDamaged && text.starts_with(kQuestionDamagedPack)) return MessageAnswer::Yes;
    return std::nullopt;
  };

  ConvertUserInterface ui(console);
  ProcessState state(ui, DiscoverProgramPaths());
  ui.Watch(state.conversion.progress);
  ConversionSettings& s = state.settings;
  s = DefaultSettings(state.paths);
  if (o.settingsFile) {
    if (!ReadSettingsFile(*o.settingsFile, s)) {
      std::fprintf(stderr, "kestrel-cli convert: '%s' is not a settings file of this version\n",
                   o.settingsFile->c_str());
      return kExitUsage;
    }
    TakeSettingsAsTheDialogDoes(s);
  }
  if (!SetPath(s.inputPath, AbsolutePath(o.input)) || !SetPath(s.outputFolder, AbsolutePath(o.output))) {
    std::fprintf(stderr, "kestrel-cli convert: paths are limited to %zu bytes\n", kPathBytes - 1);
    return kExitUsage;
  }
  Apply(o.followingFiles, s.readFollowingFiles);
  Apply(o.discImage, s.fromDiscImage);
  Apply(o.multipleTitles, s.multipleTitles);
  Apply(o.playbackMode, s.playbackMode);
  Apply(o.chapterMode, s.chapterMode);
  Apply(o.chapterInterval, s.chapterInterval);
  Apply(o.wideAspect, s.wideAspect);
  Apply(o.resolution, s.resolution);
  Apply(o.audioFormat, s.audioFormat);
  if (o.cut) {
    s.trimEnabled = 1;
    s.trimStartSector = o.cut->first;
    s.trimEndSector = o.cut->second;
  } else if (!o.settingsFile) {
    s.trimEnabled = 0;
  }
  // With a cut range, chapters are never inherited.
  if (s.trimEnabled == 1 && s.chapterMode == 0) s.chapterMode = 2;
  // An interval from a settings file is checked as the dialog checks its edit.
  if (s.chapterMode == 1 &&
      (s.chapterInterval < kShortestChapterInterval || s.chapterInterval > kLongestChapterInterval)) {
    platform::ShowError(ui, "チャプター設定が正しくありません（間隔の有効値：30～600秒）.");
    return kExitStoppedBeforeConversion;
  }

  const int result = RunConversion(state);
  if (result == kStoppedBeforeConversion) return kExitStoppedBeforeConversion;
  return result;
}

}  // namespace kestrel::cli
