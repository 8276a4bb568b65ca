// The aspect ratio and audio format a volume declares, taken from the
// recording (--aspect auto, --audio auto, the defaults) or chosen against it,
// on recordings made by make-dvdvr: what info finds, what convert says
// before it starts, and what lsdvd reads from the volume.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_test_support.h"
#include "core/settings.h"
#include "testing/recordings.h"
#include "testing/temp_folder.h"

namespace kestrel {
namespace {

using testing::CliRun;
using testing::HasLine;
using testing::RunCli;

// One recording, the options it is converted with, and what each stage must report. The
// recording's own values and the declared ones are kept apart because a choice on the command line
// or in a settings file may override what the stream says.
struct AttributeCase {
  const char* name;
  std::string aspect, audio, size;  // of the recording
  std::vector<std::string> options;
  bool settingsFile;                // a settings file of the defaults (4:3, AC-3) comes first
  std::string declaredAspect, declaredAudio;  // as lsdvd reads the volume
  std::vector<std::string> says;    // on standard error, before the conversion starts
  std::string infoVideo, infoAudio; // info's lines
};

// GoogleTest finds this by argument type and prints the case's name on a failure, in place of the
// raw bytes of the struct.
void PrintTo(const AttributeCase& c, std::ostream* os) { *os << c.name; }

class StreamAttributesTest : public ::testing::TestWithParam<AttributeCase> {};

// Follows one recording through info, convert and lsdvd. The info lines must describe the stream
// itself, whatever the options say, while the volume must declare the values taken or chosen.
TEST_P(StreamAttributesTest, VolumeDeclaresWhatWasTakenOrChosen) {
  const AttributeCase& c = GetParam();
  testing::TempFolder folder;
  testing::RecordingRecipe recipe;
  recipe.recordings = {testing::Part(2)};
  recipe.aspect = c.aspect;
  recipe.audio = c.audio;
  recipe.size = c.size;
  // The recording gets a subfolder of its own, apart from the settings file and the volume written
  // to the same temporary folder.
  auto made = testing::MakeRecording(recipe, folder.File("rec"));
  ASSERT_TRUE(made);

  const CliRun info = RunCli({"info", made->vro});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_TRUE(HasLine(info.out, c.infoVideo)) << info.out;
  EXPECT_TRUE(HasLine(info.out, c.infoAudio)) << info.out;
  // A cell without chapter marks: its start time is its one entry point.
  EXPECT_TRUE(HasLine(info.out, "  cell 1: 1 entry point")) << info.out;

  std::vector<std::string> args = {"convert"};
  // Builds a settings file by hand: the header text, then the encoded block byte for byte. Its 4:3
  // and AC-3 count as choices, so they override the stream unless an option such as --aspect auto
  // sets them back.
  if (c.settingsFile) {
    ConversionSettings s = DefaultSettings(ProgramPaths{folder.path(), "", ""});
    SettingsBlock block;
    EncodeSettings(s, block);
    std::string bytes(kSettingsHeader);
    bytes.append(reinterpret_cast<const char*>(block.data()), block.size());
    ASSERT_TRUE(testing::WriteWholeFile(folder.File("saved.DAT"), bytes));
    args.insert(args.end(), {"--settings", folder.File("saved.DAT")});
  }
  args.insert(args.end(), c.options.begin(), c.options.end());
  args.insert(args.end(), {"--chapters", "none", made->vro, folder.File("VIDEO_TS")});
  const CliRun run = RunCli(args);
  ASSERT_EQ(run.status, 0) << run.err;
  // The position of the message that announces the start of the conversion. Each expected text
  // must be found before it, so that a warning comes while the user can still stop the run.
  const size_t started = run.err.find("DVD-Video Volume作成中");
  ASSERT_NE(started, std::string::npos) << run.err;
  for (const std::string& said : c.says) {
    const size_t at = run.err.find(said);
    EXPECT_NE(at, std::string::npos) << said << "\n" << run.err;
    EXPECT_LT(at, started) << said;
  }
  // Values taken from the recording contradict nothing.
  if (c.says.empty() || c.says[0].starts_with("from the recording")) {
    EXPECT_EQ(run.err.find("contradicts"), std::string::npos) << run.err;
  }

  const auto titles = testing::ListVolume(folder.File("VIDEO_TS"));
  ASSERT_EQ(titles.size(), 1u);
  // Only the declaration is compared here: in AspectChosenAgainstTheStream the pictures are 16:9
  // and the volume must still declare 4/3.
  EXPECT_EQ(titles[0].aspect, c.declaredAspect);
  EXPECT_EQ(titles[0].audio, c.declaredAudio);
}

// The info lines describe the recording, so cases that differ only in their options share them:
// wide with lpcm serves the defaults, the settings file and the settings file with auto.
std::vector<AttributeCase> AttributeCases() {
  const std::string wide = "video: 720x480, aspect 16:9, 525/60 (NTSC)";
  const std::string narrow = "video: 720x480, aspect 4:3, 525/60 (NTSC)";
  const std::string lpcm = "audio: LPCM (private stream 1, sub-stream 0xA0)";
  const std::string ac3 = "audio: AC-3 (private stream 1, sub-stream 0x80)";
  const std::string mpeg = "audio: MPEG audio (stream 0xC0)";
  // The settings file texts stop right after the opening bracket, because what follows may vary
  // from run to run. D1 stands for 720x480 against a 352x240 recording and for 720x576 against a
  // 352x576 one, so the resolution named in the warning depends on the recording's video standard.
  return {
      {"WideLpcmWithTheDefaults", "16:9", "lpcm", "720x480", {}, false, "16/9", "lpcm",
       {"from the recording: aspect 16:9, audio LPCM"}, wide, lpcm},
      {"NarrowMpegAudioWithTheDefaults", "4:3", "mp2", "720x480", {}, false, "4/3", "mpeg1",
       {"from the recording: aspect 4:3, audio MPEG-1 audio"}, narrow, mpeg},
      {"AspectChosenAgainstTheStream", "16:9", "ac3", "720x480", {"--aspect", "4:3"}, false, "4/3", "ac3",
       {"the aspect ratio 4:3 (--aspect on the command line) contradicts the recording, whose pictures are 16:9: "
        "players will show its pictures squeezed"},
       wide, ac3},
      {"AudioChosenAgainstTheStream", "4:3", "lpcm", "720x480", {"--audio", "ac3"}, false, "4/3", "ac3",
       {"the audio format AC-3 (--audio on the command line) contradicts the recording, whose sound is LPCM "
        "(private stream 1, sub-stream 0xA0): players will look for AC-3 sound in it and play silence or noise"},
       narrow, lpcm},
      {"SettingsFileAgainstTheStream", "16:9", "lpcm", "720x480", {}, true, "4/3", "ac3",
       {"the aspect ratio 4:3 (the settings file ", "the audio format AC-3 (the settings file "}, wide, lpcm},
      {"SettingsFileAndAuto", "16:9", "lpcm", "720x480", {"--aspect", "auto", "--audio", "auto"}, true, "16/9",
       "lpcm", {"from the recording: aspect 16:9, audio LPCM"}, wide, lpcm},
      {"ResolutionChosenAgainstTheStream", "4:3", "ac3", "352x240", {"--resolution", "d1"}, false, "4/3", "ac3",
       {"the resolution D1 (720x480) (--resolution on the command line) contradicts the recording, whose pictures "
        "are 352x240"},
       "video: 352x240, aspect 4:3, 525/60 (NTSC)", ac3},
      {"PalResolutionChosenAgainstTheStream", "4:3", "ac3", "352x576", {"--resolution", "d1"}, false, "4/3", "ac3",
       {"the resolution D1 (720x576) (--resolution on the command line) contradicts the recording, whose pictures "
        "are 352x576"},
       "video: 352x576, aspect 4:3, 625/50 (PAL)", ac3},
      {"WidePalLpcmWithTheDefaults", "16:9", "lpcm", "720x576", {}, false, "16/9", "lpcm",
       {"from the recording: aspect 16:9, audio LPCM"}, "video: 720x576, aspect 16:9, 625/50 (PAL)", lpcm},
  };
}

// The case name becomes part of the test's name, so it must be unique and made of letters and
// digits, without spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Recordings, StreamAttributesTest, ::testing::ValuesIn(AttributeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrel
