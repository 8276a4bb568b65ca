/*
 * Turns the words after convert or plan into the settings a conversion runs with, in two steps.
 * ParseConvertArguments checks the words and records them in ConvertOptions, where an empty
 * optional means "not given". PrepareSettings then lays the defaults, the settings file and the
 * given options over one another in that order, and last reads the recording itself, which fills
 * in the attributes left to auto and is compared with the chosen ones. AnswersOf and
 * UnansweredNoteOf serve the questions asked later, during the conversion.
 */
#include "cli/conversion_options.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "cli/commands.h"
#include "cli/recording_input.h"
#include "core/dialog_values.h"
#include "core/settings.h"
#include "dvdvr/recording_info.h"
#include "dvdvr/stream_attributes.h"
#include "platform/console_ui.h"
#include "platform/files.h"

namespace kestrel::cli {
namespace {

using platform::MessageAnswer;
using platform::QuestionId;

// The option that answers each question of a conversion with Yes.
std::string_view OptionAnswering(QuestionId question) {
  // There is no default label, so a compiler that warns about unhandled enumerators points here
  // when QuestionId grows. The cases that break share the general answer after the switch.
  switch (question) {
    case QuestionId::DeleteOldOutput: return "--delete-old";
    case QuestionId::ContinueWithoutChapters: return "--without-chapters";
    case QuestionId::AcceptDamagedPack: return "--accept-damaged";
    case QuestionId::UseRecordingAttributes: break;  // the command line takes them with auto
    case QuestionId::ReadFollowingFiles: break;      // the command line says so instead of asking
    case QuestionId::ReadAsDiscImage: break;         // likewise
    case QuestionId::ConvertFirstNinePieces: break;  // likewise
  }
  return "--yes";
}

// The whole text must be the number: "12x" and "" fail, and so do a leading space or plus sign and
// a value beyond 32 bits. A minus sign is accepted, so callers check the range themselves. After a
// failure `value` may still have been written ("12x" leaves 12), so it must not be used.
bool ParseInt(std::string_view text, int32_t& value) {
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && p == end;
}

// Index of `word` among `names`, or nullopt.
std::optional<int32_t> Choice(std::string_view word, std::initializer_list<std::string_view> names) {
  // Callers store the index straight into a setting, so the order of the words in their lists is
  // the order of the setting's values and cannot be changed freely.
  int32_t i = 0;
  for (std::string_view n : names) {
    if (word == n) return i;
    ++i;
  }
  return std::nullopt;
}

// A list of numbers and ranges ("1,2", "1-4,6") from 1 to `most`, in
// ascending order, each once; nothing for anything else.
std::optional<std::vector<int32_t>> NumberListOf(std::string_view text, int32_t most) {
  std::vector<int32_t> numbers;
  // Each round cuts one item off the front: "1-4,6" gives "1-4" and leaves "6", then gives "6" and
  // leaves nothing. An empty item, as in "1,,2", fails in ParseInt.
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    // Without this test a trailing comma would leave an empty rest, end the loop and be accepted.
    if (comma != std::string_view::npos && text.empty()) return std::nullopt;  // "1,"
    const size_t dash = item.find('-');
    int32_t first = 0, last = 0;
    // When there is no dash, substr(0, npos) is the whole item. "-3" has its dash at 0, so the
    // first number is empty and the item is refused.
    if (!ParseInt(item.substr(0, dash), first)) return std::nullopt;
    last = first;
    if (dash != std::string_view::npos && !ParseInt(item.substr(dash + 1), last)) return std::nullopt;
    // Checked before the numbers are written out, so a range such as 1-2000000000 fills no memory
    // and n cannot overflow. "1--2" is refused here too, because its second number reads as -2.
    if (first < 1 || last > most || first > last) return std::nullopt;
    for (int32_t n = first; n <= last; ++n) numbers.push_back(n);
  }
  if (numbers.empty()) return std::nullopt;
  // std::unique drops only equal neighbours, so the sort has to come first: "3,1-3" is collected
  // as 3,1,2,3 and ends as 1,2,3.
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

// "all", or a list of regions and ranges ("1,2", "1-4,6") as the mask of
// the regions left out; nothing for anything else.
std::optional<uint8_t> ProhibitedRegionsOf(std::string_view text) {
  // A set bit shuts a region out, so leaving none out is 0.
  if (text == "all") return uint8_t{0};
  const std::optional<std::vector<int32_t>> regions = NumberListOf(text, kRegionCount);
  if (!regions) return std::nullopt;
  uint8_t permitted = 0;
  // Region r is bit r - 1. "1,2" makes permitted 0x03 and the result 0xFC; the help's default,
  // region 2 alone, would be 0xFD. The casts cut off the high bits that integer promotion adds,
  // above all after the ~.
  for (const int32_t r : *regions) permitted = static_cast<uint8_t>(permitted | 1u << (r - 1));
  return static_cast<uint8_t>(~permitted);
}

const char* CommandName(ConversionCommand command) {
  return command == ConversionCommand::Convert ? "convert" : "plan";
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
  // A file that is too short or has another header is refused before DecodeSettings runs, so
  // `settings` keeps what it held. The header is compared by its length, as the bytes have no
  // terminating zero.
  if (got != sizeof bytes || std::string_view(reinterpret_cast<char*>(bytes), kSettingsHeader.size()) !=
                                 kSettingsHeader) {
    return false;
  }
  SettingsBlock block;
  // The block has to hold exactly the bytes that follow the header, kSettingsFileSize less the
  // header's size; the three sizes must be changed together.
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
    // If the current folder cannot be told, the path goes on as it was given, still relative,
    // instead of failing here.
    if (ec) return path;
    whole = current.string() + "/" + whole;
  }
  std::string result;
  size_t from = 0;
  // In the folder /home/u, "./a//b" becomes "/home/u/./a//b" and comes out as "/home/u/a/b". The
  // last part ends at whole.size(), which puts `from` one past it and ends the loop.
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
  // A slash at the end is kept, and "/." at the end becomes one, because it makes the system treat
  // the name as a folder even where it is a symbolic link. The root, which has no parts, comes out
  // as "/".
  if (result.empty() || whole.back() == '/' || whole.ends_with("/.")) result += '/';
  return result;
}

// An option that was not given leaves the field as the defaults or the settings file set it.
template <typename T>
void Apply(const std::optional<T>& value, int32_t& field) {
  if (value) field = *value;
}

// The settings' values of the three attributes, as people name them.
constexpr std::string_view kAspectNames[] = {"4:3", "16:9"};
// A resolution value as people name it, with the picture size it declares
// in the television system of the recording (576 lines for 625/50).
std::string ResolutionName(int32_t resolution, const StreamAttributes& a) {
  // When the stream does not state its television system, the picture height decides: 576 and 288
  // are the full and half heights of 625/50.
  const bool lines576 = a.videoStandard ? *a.videoStandard == VideoStandard::k625_50
                                        : a.pictureHeight == 576 || a.pictureHeight == 288;
  if (resolution == 0) return lines576 ? "D1 (720x576)" : "D1 (720x480)";
  if (resolution == 1) return lines576 ? "Half D1 (352x576)" : "Half D1 (352x480)";
  return "auto";
}
// Indexed by the audioFormat setting, in the same order as the words of --audio.
constexpr std::string_view kAudioNames[] = {"AC-3", "LPCM", "MPEG-1 audio"};

// The resolution a title set declares for pictures of this size (as the
// information writer's auto choice does); 2 stands for 352x240.
int32_t ResolutionOf(const StreamAttributes& a) {
  // Width is tested first: 720x480 gives 0, 352x480 gives 1 and 352x240 gives 2. 352x288 also
  // gives 1, since 288 is above 240. The 2 here is not the setting's 2, which means auto.
  if (a.pictureWidth > 360) return 0;
  if (a.pictureHeight > 240) return 1;
  return 2;
}

// Where a value that was not taken from the stream came from.
std::string Origin(bool onCommandLine, const char* option, const ConvertOptions& o) {
  // For aspect and audio, a chosen value that is not on the command line can only have come from
  // --settings, since otherwise the stream would have decided it.
  if (onCommandLine) return std::string(option) + " on the command line";
  return "the settings file " + platform::TerminalText(o.settingsFile.value_or(""));
}

// This only reports; the setting keeps the chosen value. The string_view arguments are printed as
// length and pointer, because they need not end in a zero.
void SayContradiction(const char* command, std::string_view what, std::string_view chosen,
                      const std::string& origin, const std::string& stream, std::string_view player,
                      const char* option) {
  std::fprintf(stderr,
               "kestrel-cli %s: the %.*s %.*s (%s) contradicts the recording, %s: %.*s. Going on with %.*s; "
               "%s auto takes the recording's value.\n",
               command, static_cast<int>(what.size()), what.data(), static_cast<int>(chosen.size()), chosen.data(),
               origin.c_str(), stream.c_str(), static_cast<int>(player.size()), player.data(),
               static_cast<int>(chosen.size()), chosen.data(), option);
}

// Takes the attributes that are to come from the stream, and says where a
// given one contradicts it.
void TakeAttributesFromStream(const char* command, const ConvertOptions& o, ProcessState& state) {
  ConversionSettings& s = state.settings;
  // The input is opened from the settings, so the path and the input flags must be final in `s`
  // before this call.
  OpenInputFileSet(state.inputFiles, s.inputPath.data(), s);
  if (state.inputFiles.fileCount == 0) return;  // the driver says that the input is missing
  SayPiecesBeyondTheLast(command, state.inputFiles, stderr);
  const StreamAttributes a = ProbeStreamAttributes(state.inputFiles, state.conversion.chunk);
  // An explicit --aspect decides, auto or not. Without one, the stream is used only if no settings
  // file was given: --settings alone keeps the file's aspect, while --settings with --aspect auto
  // takes the recording's.
  const bool aspectAuto = o.aspectFromStream.value_or(!o.settingsFile && !o.wideAspect);
  const bool audioAuto = o.audioFromStream.value_or(!o.settingsFile && !o.audioFormat);
  std::string taken;

  // Both conditions are needed: without a sequence header the ratio field says nothing, and a
  // header may carry a code that is neither of the two a volume can declare.
  const bool aspectKnown =
      a.sequenceHeaderFound && (a.aspectRatio == kAspectRatio4By3 || a.aspectRatio == kAspectRatio16By9);
  if (aspectKnown) {
    const int32_t wide = a.aspectRatio == kAspectRatio16By9 ? 1 : 0;
    if (aspectAuto) {
      s.wideAspect = wide;
      taken += std::string(taken.empty() ? "" : ", ") + "aspect " + std::string(kAspectNames[wide]);
    } else if (s.wideAspect != wide) {
      SayContradiction(command, "aspect ratio", kAspectNames[s.wideAspect != 0],
                       Origin(o.wideAspect.has_value(), "--aspect", o),
                       "whose pictures are " + std::string(kAspectNames[wide]),
                       wide ? "players will show its pictures squeezed, everything too narrow"
                            : "players will show its pictures stretched, everything too wide",
                       "--aspect");
    }
  } else if (aspectAuto) {
    // Auto found nothing to take, so the value already in the settings stays and is named here. A
    // chosen aspect gets no message in this case, as there is nothing to compare it with.
    std::fprintf(stderr, "kestrel-cli %s: the recording's aspect ratio could not be told (%s); declaring %.*s\n",
                 command,
                 a.sequenceHeaderFound ? "its sequence header says neither 4:3 nor 16:9" : "no sequence header found",
                 static_cast<int>(kAspectNames[s.wideAspect != 0].size()), kAspectNames[s.wideAspect != 0].data());
  }

  char stream[96];
  if (a.audio == AudioKind::None) {
    // AC-3 and LPCM in a DVD program stream both travel in private stream 1 (0xBD) and are told
    // apart by the sub-stream number, so the message gives that number rather than the stream id
    // alone.
    std::snprintf(stream, sizeof stream, "which has no sound");
  } else if (a.audioStreamId == 0xBD) {
    std::snprintf(stream, sizeof stream, "whose sound is %s (private stream 1, sub-stream 0x%02X)",
                  std::string(AudioKindName(a.audio)).c_str(), a.audioSubstreamId);
  } else {
    std::snprintf(stream, sizeof stream, "whose sound is %s (stream 0x%02X)",
                  std::string(AudioKindName(a.audio)).c_str(), a.audioStreamId);
  }
  // A settings file may hold a number outside the table, so the index is clamped for the name; the
  // setting itself is not changed. The name is taken before auto may replace the value below.
  const std::string_view declared = kAudioNames[std::clamp(s.audioFormat, 0, 2)];
  if (const std::optional<int32_t> format = DeclaredAudioFormatOf(a.audio)) {
    if (audioAuto) {
      s.audioFormat = *format;
      taken += std::string(taken.empty() ? "" : ", ") + "audio " + std::string(kAudioNames[*format]);
    } else if (s.audioFormat != *format) {
      const std::string player = "players will look for " + std::string(declared) + " sound in it and play " +
                                 "silence or noise";
      SayContradiction(command, "audio format", declared, Origin(o.audioFormat.has_value(), "--audio", o), stream,
                       player, "--audio");
    }
  } else if (a.audio != AudioKind::None) {
    // There is sound, but of a kind with no declared format. Even under auto the setting then
    // stays as it was, and the message names it.
    std::fprintf(stderr, "kestrel-cli %s: the recording's sound is %s, which the volume cannot declare; "
                 "declaring %.*s: players will play silence or noise\n",
                 command, std::string(AudioKindName(a.audio)).c_str(), static_cast<int>(declared.size()),
                 declared.data());
  }

  // Setting 2 leaves the choice to the information writer and cannot contradict anything. For
  // 352x240 pictures ResolutionOf gives 2, so both d1 and half-d1 are reported.
  if (a.sequenceHeaderFound && s.resolution != 2 && s.resolution != ResolutionOf(a)) {
    SayContradiction(command, "resolution", ResolutionName(s.resolution, a),
                     Origin(o.resolution.has_value(), "--resolution", o),
                     "whose pictures are " + std::to_string(a.pictureWidth) + "x" + std::to_string(a.pictureHeight),
                     "players will show them at the wrong size, or not at all", "--resolution");
  }
  // Aspect and audio share one line, such as "aspect 16:9, audio AC-3"; nothing is printed when
  // neither was taken.
  if (!taken.empty()) std::fprintf(stderr, "kestrel-cli %s: from the recording: %s\n", command, taken.c_str());
}

}  // namespace

// ManualPageTest looks up the options that convert --help and plan --help print in
// man/kestrel-cli.1, so an option added here needs an entry there. --iso and --volume-label, which
// only convert takes, and --json, which only plan takes, are parsed below without being in this
// shared text.
const char* const kConversionOptionsHelp =
    "  --following-files         continue into the numbered following files\n"
    "                            (default: off; on for a folder holding pieces)\n"
    "  --disc-image              the input is a disc image piece (..I01)\n"
    "                            (default: off; on for a folder of image pieces)\n"
    "  --titles one|multiple     one title, or a title at every break, up to 99: the\n"
    "                            99th holds the rest (default: one)\n"
    "  --playback next|endless|stop|repeat|menu\n"
    "                            what players do after a title (default: next);\n"
    "                            menu: back to the title menu (convert --menu)\n"
    "  --chapters inherit|none|SECONDS\n"
    "                            the recording's chapters, none, or one every\n"
    "                            SECONDS (30 to 600) (default: inherit)\n"
    "  --aspect auto|4:3|16:9    declared aspect ratio; auto: the recording's\n"
    "                            sequence header (default: auto)\n"
    "  --resolution auto|d1|half-d1\n"
    "                            declared picture size; auto: from the recording's\n"
    "                            pictures (default: auto)\n"
    "  --audio auto|ac3|lpcm|mpeg1\n"
    "                            declared audio format; auto: the recording's audio\n"
    "                            stream (default: auto)\n"
    "  --regions all|LIST        the players' regions the volume plays in: all, or\n"
    "                            numbers 1 to 8 such as 1,2 or 1-4 (default: 2)\n"
    "  --cut START:END           convert only this range (absolute sectors)\n"
    "                            (default: the whole recording)\n"
    "  --programs LIST           convert only these programs of the recorder, such\n"
    "                            as 1,3-4 (numbers as info shows them); with\n"
    "                            --titles multiple each is a title of its own;\n"
    "                            not with --cut (default: all)\n"
    "  --settings FILE           start from a saved settings file; options override it\n"
    "                            (its aspect and audio then count as chosen)\n"
    "  --yes                     answer Yes to every question\n"
    "  --without-chapters        go on without inherited chapters when VR_MANGR.IFO fails\n"
    "  --delete-old              delete old *.VOB, *.IFO and *.BUP in OUTPUT_FOLDER\n"
    "  --accept-damaged          go on after a damaged pack\n";

// Each failing path prints one line to standard error and returns false; CommandLineTest expects
// just that line and the pointer to --help after it. When an option is repeated, the later value
// replaces the earlier one.
bool ParseConvertArguments(ConversionCommand command, std::span<char* const> args, ConvertOptions& o) {
  const char* name = CommandName(command);
  auto fail = [name](const char* what, std::string_view word) {
    std::fprintf(stderr, "kestrel-cli %s: %s '%s'\n", name, what, platform::TerminalText(word).c_str());
    return false;
  };
  std::vector<std::string_view> positional;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view w = args[i];
    // A lone "-" and an empty word count as names, not options. After "--" so does every word,
    // which lets a file name begin with a dash.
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
    // Flags are compared as whole words, so "--yes=1" is not --yes: it falls through to the
    // options with a value and is refused as unknown.
    if (w == kOptionFollowingFiles) { o.followingFiles = 1; continue; }
    if (w == kOptionDiscImage) { o.discImage = 1; continue; }
    if (w == "--yes") { o.yes = true; continue; }
    if (w == "--without-chapters") { o.withoutChapters = true; continue; }
    if (w == "--delete-old") { o.deleteOld = true; continue; }
    if (w == "--accept-damaged") { o.acceptDamaged = true; continue; }
    if (w == "--menu") { o.menu = true; continue; }
    if (command == ConversionCommand::Plan && w == "--json") { o.json = true; continue; }
    // Options with a value: "--name VALUE" or "--name=VALUE".
    std::string_view option = w;
    std::string_view value;
    // Only the first '=' splits, so "--iso=a=b.iso" names the file "a=b.iso". Without one, the
    // next word is the value whatever it looks like, and ++i keeps it from being read again as an
    // option or a name.
    if (const size_t eq = w.find('='); eq != std::string_view::npos) {
      option = w.substr(0, eq);
      value = w.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      return fail("missing value for", w);
    }
    if (option == "--settings") {
      o.settingsFile = std::string(value);
    } else if (command == ConversionCommand::Convert && option == "--iso") {
      if (value.empty()) return fail("--iso takes a file name, not", value);
      o.isoFile = std::string(value);
    } else if (command == ConversionCommand::Convert && option == "--volume-label") {
      if (value.empty()) return fail("--volume-label takes a text, not", value);
      o.volumeLabel = std::string(value);
    } else if (option == "--regions") {
      if (!(o.prohibitedRegions = ProhibitedRegionsOf(value))) {
        return fail("--regions takes all or region numbers 1 to 8 (such as 1,2,4 or 1-4), not", value);
      }
    } else if (option == "--titles") {
      if (!(o.multipleTitles = Choice(value, {"one", "multiple"}))) return fail("unknown --titles value", value);
    } else if (option == "--playback") {
      // The positions of these words are the stored modes; that of "menu" has to equal
      // kPlaybackReturnToMenu, which is compared next.
      if (!(o.playbackMode = Choice(value, {"next", "endless", "stop", "repeat", "menu"})))
        return fail("unknown --playback value", value);
      // Back to the menu: a convert makes the menu to go back to (and a plan shows it).
      if (*o.playbackMode == kPlaybackReturnToMenu) o.menu = true;
    } else if (option == "--chapters") {
      int32_t seconds = 0;
      // The stored modes do not follow the order in the help: 0 inherits, 1 uses an interval and 2
      // makes no chapters. Only mode 1 sets chapterInterval.
      if (value == "inherit") {
        o.chapterMode = 0;
      } else if (value == "none") {
        o.chapterMode = 2;
      } else if (ParseInt(value, seconds) && seconds >= 30 && seconds <= 600) {
        o.chapterMode = 1;
        o.chapterInterval = seconds;
      } else {
        return fail("--chapters takes inherit, none or 30 to 600 seconds, not", value);
      }
    } else if (option == "--aspect") {
      // Three states are kept: not given, auto, and a chosen value. The reset makes a later
      // "--aspect auto" drop an earlier "--aspect 4:3", which PrepareSettings would otherwise
      // still apply.
      o.aspectFromStream = value == "auto";
      o.wideAspect.reset();
      if (!*o.aspectFromStream && !(o.wideAspect = Choice(value, {"4:3", "16:9"}))) {
        return fail("unknown --aspect value", value);
      }
    } else if (option == "--resolution") {
      // Here auto is an ordinary stored value, 2, so no separate flag for the stream is needed as
      // with aspect and audio.
      if (!(o.resolution = Choice(value, {"d1", "half-d1", "auto"}))) return fail("unknown --resolution value", value);
    } else if (option == "--audio") {
      o.audioFromStream = value == "auto";
      o.audioFormat.reset();
      if (!*o.audioFromStream && !(o.audioFormat = Choice(value, {"ac3", "lpcm", "mpeg1"}))) {
        return fail("unknown --audio value", value);
      }
    } else if (option == "--programs") {
      if (!(o.programs = NumberListOf(value, static_cast<int32_t>(vr_mangr::kMaxProgramRecords)))) {
        return fail("--programs takes program numbers such as 1,3-4, not", value);
      }
    } else if (option == "--cut") {
      const size_t colon = value.find(':');
      int32_t start = 0, end = 0;
      // ParseInt refuses an empty side, as in "5:", and a second colon, as in "1:2:3", where the
      // end would read "2:3". "0:0" passes and counts as a chosen range.
      if (colon == std::string_view::npos || !ParseInt(value.substr(0, colon), start) ||
          !ParseInt(value.substr(colon + 1), end) || start < 0 || end < 0) {
        return fail("--cut takes START:END in sectors, not", value);
      }
      // A range given backwards holds nothing: said here, not later as an
      // input that "cannot be opened".
      if (start > end) return fail("--cut takes START:END with START not after END, not", value);
      o.cut = std::make_pair(start, end);
    } else {
      return fail("unknown option", w);
    }
  }
  // Help needs no INPUT, so it leaves before the names are counted; o.input and o.output are then
  // not set.
  if (o.help) return true;
  // Only convert accepts --volume-label, so the command's name can be written out in the message.
  if (!o.volumeLabel.empty() && o.isoFile.empty()) {
    std::fprintf(stderr, "kestrel-cli convert: --volume-label names the label of the --iso image; give --iso too\n");
    return false;
  }
  if (o.programs && o.cut) {
    std::fprintf(stderr, "kestrel-cli %s: --programs and --cut cannot be given together\n", name);
    return false;
  }
  if (command == ConversionCommand::Plan) {
    if (positional.empty() || positional.size() > 2) {
      std::fprintf(stderr, "kestrel-cli plan: give INPUT (and, if you like, OUTPUT_FOLDER)\n");
      return false;
    }
  } else if (positional.size() != 2) {
    std::fprintf(stderr, "kestrel-cli convert: give INPUT and OUTPUT_FOLDER\n");
    return false;
  }
  o.input = positional[0];
  if (positional.size() > 1) o.output = positional[1];
  return true;
}

platform::ConsoleUserInterface::AnswerPolicy AnswersOf(const ConvertOptions& o) {
  // The policy holds a reference to `o`, so the options must outlive the user interface that calls
  // it. An empty result means the command line gives no answer to this question.
  return [&o](QuestionId question) -> std::optional<MessageAnswer> {
    const bool yes = o.yes || (question == QuestionId::ContinueWithoutChapters && o.withoutChapters) ||
                     (question == QuestionId::DeleteOldOutput && o.deleteOld) ||
                     (question == QuestionId::AcceptDamagedPack && o.acceptDamaged);
    if (yes) return MessageAnswer::Yes;
    return std::nullopt;
  };
}

std::function<std::string(QuestionId)> UnansweredNoteOf(const char* command) {
  // Only the pointer is captured, so the text of `command` must live as long as the returned
  // function.
  return [command](QuestionId question) {
    return "kestrel-cli " + std::string(command) + ": no terminal to ask, so the answer is No; " +
           std::string(OptionAnswering(question)) + " (or --yes) answers Yes";
  };
}

// Returns nothing when the conversion may go on, otherwise the exit status, once the reason has
// been shown. `o` is changed on the way: an input folder can switch on the following files or the
// disc image.
std::optional<int> PrepareSettings(const char* command, ConvertOptions& o, ProcessState& state) {
  bool foundPieces = false, foundImage = false;
  // This comes before the settings are built, so that what the folder shows is applied like an
  // option and overrides a settings file.
  if (const auto found = TakeRecordingFromFolder(command, o.input, foundPieces, foundImage, stderr)) {
    if (!HoldsRecording(*found)) return kExitStoppedBeforeConversion;
    if (foundPieces) o.followingFiles = 1;
    if (foundImage) o.discImage = 1;
  }

  ConversionSettings& s = state.settings;
  s = DefaultSettings(state.paths);
  if (o.settingsFile) {
    if (!ReadSettingsFile(*o.settingsFile, s)) {
      // A file that is not there (or a folder) is told apart from one whose
      // contents are not settings.
      const std::optional<platform::DirectoryEntry> file = platform::LookUpPath(o.settingsFile->c_str());
      const char* what = !file                ? "cannot be read: there is no such file"
                         : file->IsFolder() ? "is a folder, not a settings file"
                                              : "is not a settings file of this version";
      std::fprintf(stderr, "kestrel-cli %s: '%s' %s\n", command, platform::TerminalText(*o.settingsFile).c_str(),
                   what);
      return kExitUsage;
    }
    // As if the main dialog had shown the file's values and collected them:
    // a refused interval stays as stored and is refused below.
    TakeSettingsAsDialog(s);
  }
  // A plan without OUTPUT_FOLDER keeps the folder of the defaults or the settings file. For
  // convert the given word is used even when it is empty, so "" does not quietly fall back to that
  // folder.
  const bool outputGiven = !o.output.empty() || std::string_view(command) == "convert";
  if (!SetPath(s.inputPath, AbsolutePath(o.input)) ||
      (outputGiven && !SetPath(s.outputFolder, AbsolutePath(o.output)))) {
    std::fprintf(stderr, "kestrel-cli %s: paths are limited to %zu bytes\n", command, kPathBytes - 1);
    return kExitUsage;
  }
  Apply(o.followingFiles, s.readFollowingFiles);
  Apply(o.discImage, s.fromDiscImage);
  // Both notes test the merged settings rather than `o`, so a flag that came from the settings
  // file silences them as well.
  if (s.readFollowingFiles == 0) SayUnreadFollowingFile(command, o.input, stderr);
  if (s.fromDiscImage == 0) SayDiscImagePieceReadAsVro(command, o.input, stderr);
  Apply(o.multipleTitles, s.multipleTitles);
  Apply(o.playbackMode, s.playbackMode);
  Apply(o.chapterMode, s.chapterMode);
  Apply(o.chapterInterval, s.chapterInterval);
  Apply(o.wideAspect, s.wideAspect);
  Apply(o.resolution, s.resolution);
  Apply(o.audioFormat, s.audioFormat);
  if (o.prohibitedRegions) s.prohibitedRegions = *o.prohibitedRegions;
  // Set outright, unlike the fields above: without --programs the list is emptied, whatever the
  // defaults or the settings file left there.
  s.programs = o.programs.value_or(std::vector<int32_t>{});
  if (o.cut) {
    // --cut switches cutting on and replaces both ends together. Without it, a settings file's
    // range stands, and with neither cutting is off.
    s.trimEnabled = 1;
    s.trimStartSector = o.cut->first;
    s.trimEndSector = o.cut->second;
  } else if (!o.settingsFile) {
    s.trimEnabled = 0;
  }
  // A settings file saved with the cutting box checked but no range chosen
  // holds 0:0, which would convert the first VOBU alone. --cut 0:0 given
  // here is a choice and stands.
  if (!o.cut && s.trimEnabled == 1 && !CutRangeChosen(s)) {
    // Dereferencing o.settingsFile below relies on the step above: without a settings file or
    // --cut, trimEnabled is 0 and this branch is not reached.
    std::fprintf(stderr,
                 "kestrel-cli %s: the settings file '%s' switches cutting on but holds no cut range (0:0): "
                 "give --cut START:END\n",
                 command, platform::TerminalText(*o.settingsFile).c_str());
    return kExitStoppedBeforeConversion;
  }
  // With a cut range, chapters are never inherited; the interval is checked
  // as the dialog checks its edit.
  ShowSettings(s);
  // The parser has already held --chapters to 30 to 600 seconds; an interval from a settings file
  // has had no such check until now.
  if (s.chapterMode == 1 && !ChapterIntervalAccepted(s.chapterInterval)) {
    platform::ShowError(state.ui, kChapterIntervalRefused);
    return kExitStoppedBeforeConversion;
  }
  // Last on purpose: it needs the final path and flags, and the refusals above then come before
  // the recording is read.
  TakeAttributesFromStream(command, o, state);
  return std::nullopt;
}

std::unique_ptr<platform::ProgressWindow> ConvertUserInterface::OpenProgressWindow(std::string_view caption,
                                                                                   std::function<void()> onClosed) {
  UpdateWorkSize();
  // The default interrupt handling is restored before the caller's own callback runs. That
  // callback may be empty, and calling an empty std::function would throw, hence the test.
  return console_.OpenProgressWindow(caption, [closed = std::move(onClosed)] {
    platform::ConsoleUserInterface::RestoreDefaultInterrupt();
    if (closed) closed();
  });
}

}  // namespace kestrel::cli
