// The command line's own job, without a conversion: the options of convert
// and a settings file into ConversionSettings, and the exit status of a
// command line that stops before the conversion.
#include "cli/conversion_options.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "core/dialog_values.h"
#include "core/settings.h"
#include "testing/scripted_ui.h"
#include "testing/temp_folder.h"

namespace kestrel {
namespace {

using cli::ConversionCommand;
using cli::ConvertOptions;

// A settings file holding `settings`, as the program saves one.
std::string SettingsFileBytes(const ConversionSettings& settings) {
  SettingsBlock block{};
  EncodeSettings(settings, block);
  return std::string(kSettingsHeader) + std::string(block.begin(), block.end());
}

struct Outcome {
  std::optional<int> exit;  // nothing: the conversion would start
  ConversionSettings settings;
  std::vector<std::string> messages;
};

// The command line of `convert` with INPUT and OUTPUT_FOLDER in `folder`
// (INPUT is missing, so that nothing is read from a stream) after `options`.
Outcome RunCommandLine(const testing::TempFolder& folder, std::vector<std::string> options) {
  options.push_back(folder.File("missing.VRO"));
  options.push_back(folder.File("out"));
  std::vector<char*> args;
  for (std::string& word : options) args.push_back(word.data());
  testing::ScriptedUserInterface ui;
  ProcessState state(ui, ProgramPaths{folder.path(), folder.File("KESTREL.DAT"), folder.path()});
  ConvertOptions o;
  const bool understood = cli::ParseConvertArguments(ConversionCommand::Convert, args, o);
  Outcome outcome;
  outcome.exit = cli::ExitBeforeStart("convert", understood, o.help, [](std::FILE*) {});
  if (!outcome.exit) outcome.exit = cli::PrepareSettings("convert", o, state);
  outcome.settings = state.settings;
  outcome.messages = ui.Texts();
  return outcome;
}

TEST(ConversionOptionsTest, OptionsAndSettingsFilesMakeTheSettingsAndTheExitStatus) {
  testing::TempFolder folder;
  const ConversionSettings defaults = DefaultSettings(ProgramPaths{folder.path(), "", folder.path()});
  // A saved file that differs from the defaults in every choice.
  ConversionSettings saved = defaults;
  saved.multipleTitles = 1;
  saved.playbackMode = kPlaybackEndless;
  saved.chapterMode = 1;
  saved.chapterInterval = 300;
  saved.wideAspect = 1;
  saved.resolution = 0;
  saved.audioFormat = kAudioMpeg1;
  saved.trimEnabled = 1;
  saved.trimStartSector = 40;
  saved.trimEndSector = 900;
  ASSERT_TRUE(testing::WriteWholeFile(folder.File("saved.DAT"), SettingsFileBytes(saved)));
  ConversionSettings refused = defaults;
  refused.chapterMode = 1;
  refused.chapterInterval = 20;
  ASSERT_TRUE(testing::WriteWholeFile(folder.File("refused.DAT"), SettingsFileBytes(refused)));
  ASSERT_TRUE(testing::WriteWholeFile(folder.File("short.DAT"), SettingsFileBytes(saved).substr(0, 100)));
  const std::string savedFile = folder.File("saved.DAT");

  using Check = std::function<void(const ConversionSettings&)>;
  struct Case {
    const char* purpose;
    std::vector<std::string> options;
    std::optional<int> exit;
    Check check;
  };
  const std::vector<Case> cases = {
      {"no options: the defaults", {}, std::nullopt,
       [&](const ConversionSettings& s) {
         EXPECT_EQ(s.multipleTitles, defaults.multipleTitles);
         EXPECT_EQ(s.playbackMode, kPlaybackNextTitle);
         EXPECT_EQ(s.chapterMode, 0);
         EXPECT_EQ(s.chapterInterval, 180);
         EXPECT_EQ(s.wideAspect, 0);
         EXPECT_EQ(s.resolution, 2);
         EXPECT_EQ(s.audioFormat, kAudioAc3Stereo);
         EXPECT_EQ(s.trimEnabled, 0);
         EXPECT_EQ(s.readFollowingFiles, 0);
         EXPECT_EQ(s.fromDiscImage, 0);
         EXPECT_EQ(s.prohibitedRegions, 0xFD) << "region 2 alone";
         EXPECT_EQ(PathText(s.inputPath), folder.File("missing.VRO"));
         EXPECT_EQ(PathText(s.outputFolder), folder.File("out"));
       }},
      {"every choice as an option",
       {"--titles", "multiple", "--playback", "repeat", "--chapters", "120", "--aspect", "16:9", "--resolution",
        "half-d1", "--audio", "lpcm", "--cut", "100:200", "--following-files", "--disc-image"},
       std::nullopt,
       [](const ConversionSettings& s) {
         EXPECT_EQ(s.multipleTitles, 1);
         EXPECT_EQ(s.playbackMode, kPlaybackRepeatTitle);
         EXPECT_EQ(s.chapterMode, 1);
         EXPECT_EQ(s.chapterInterval, 120);
         EXPECT_EQ(s.wideAspect, 1);
         EXPECT_EQ(s.resolution, 1);
         EXPECT_EQ(s.audioFormat, kAudioLpcm);
         EXPECT_EQ(s.trimEnabled, 1);
         EXPECT_EQ(s.trimStartSector, 100);
         EXPECT_EQ(s.trimEndSector, 200);
         EXPECT_EQ(s.readFollowingFiles, 1);
         EXPECT_EQ(s.fromDiscImage, 1);
       }},
      {"--name=value is --name value", {"--playback=stop", "--chapters=none", "--audio=mpeg1"}, std::nullopt,
       [](const ConversionSettings& s) {
         EXPECT_EQ(s.playbackMode, kPlaybackStop);
         EXPECT_EQ(s.chapterMode, 2);
         EXPECT_EQ(s.audioFormat, kAudioMpeg1);
       }},
      {"a settings file gives every choice and its cut range", {"--settings", savedFile}, std::nullopt,
       [&](const ConversionSettings& s) {
         EXPECT_EQ(s.multipleTitles, 1);
         EXPECT_EQ(s.playbackMode, kPlaybackEndless);
         EXPECT_EQ(s.chapterMode, 1);
         EXPECT_EQ(s.chapterInterval, 300);
         EXPECT_EQ(s.wideAspect, 1);
         EXPECT_EQ(s.resolution, 0);
         EXPECT_EQ(s.audioFormat, kAudioMpeg1);
         EXPECT_EQ(s.trimEnabled, 1);
         EXPECT_EQ(s.trimStartSector, 40);
         EXPECT_EQ(s.trimEndSector, 900);
         // The paths are those of the command line.
         EXPECT_EQ(PathText(s.inputPath), folder.File("missing.VRO"));
       }},
      {"options over a settings file", {"--settings", savedFile, "--playback", "next", "--chapters", "inherit",
                                        "--cut", "1:2"},
       std::nullopt,
       [](const ConversionSettings& s) {
         EXPECT_EQ(s.playbackMode, kPlaybackNextTitle);
         // With the file's cut range chapters are not inherited: none, as the dialog shows it.
         EXPECT_EQ(s.chapterMode, 2);
         EXPECT_EQ(s.chapterInterval, 300);
         EXPECT_EQ(s.audioFormat, kAudioMpeg1);
         EXPECT_EQ(s.trimStartSector, 1);
         EXPECT_EQ(s.trimEndSector, 2);
       }},
      {"--regions all", {"--regions", "all"}, std::nullopt,
       [](const ConversionSettings& s) { EXPECT_EQ(s.prohibitedRegions, 0x00); }},
      {"--regions as a list and ranges", {"--regions=1-4,6"}, std::nullopt,
       [](const ConversionSettings& s) { EXPECT_EQ(s.prohibitedRegions, 0xD0); }},
      {"--regions 1", {"--regions", "1"}, std::nullopt,
       [](const ConversionSettings& s) { EXPECT_EQ(s.prohibitedRegions, 0xFE); }},
      {"region 0", {"--regions", "0"}, cli::kExitUsage, nullptr},
      {"region 9", {"--regions", "2,9"}, cli::kExitUsage, nullptr},
      {"a range given backwards", {"--regions", "4-2"}, cli::kExitUsage, nullptr},
      {"a list ending in a comma", {"--regions", "1,"}, cli::kExitUsage, nullptr},
      {"no region number", {"--regions", "europe"}, cli::kExitUsage, nullptr},
      {"a label without an image", {"--volume-label", "X"}, cli::kExitUsage, nullptr},
      {"--help: status 0 before anything is read", {"--help"}, cli::kExitOk, nullptr},
      {"unknown option: usage status", {"--frobnicate"}, cli::kExitUsage, nullptr},
      {"unknown --playback value", {"--playback", "twice"}, cli::kExitUsage, nullptr},
      {"interval below 30 s", {"--chapters", "29"}, cli::kExitUsage, nullptr},
      {"interval above 600 s", {"--chapters", "601"}, cli::kExitUsage, nullptr},
      {"cut range without its end", {"--cut", "100"}, cli::kExitUsage, nullptr},
      {"negative cut point", {"--cut", "-1:5"}, cli::kExitUsage, nullptr},
      {"cut range given backwards", {"--cut", "5:4"}, cli::kExitUsage, nullptr},
      {"--titles takes the next word, here INPUT", {"--titles"}, cli::kExitUsage, nullptr},
      {"missing settings file", {"--settings", folder.File("none.DAT")}, cli::kExitUsage, nullptr},
      {"cut-off settings file", {"--settings", folder.File("short.DAT")}, cli::kExitUsage, nullptr},
      {"settings file whose interval the dialog refuses", {"--settings", folder.File("refused.DAT")},
       cli::kExitStoppedBeforeConversion, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.purpose);
    const Outcome outcome = RunCommandLine(folder, c.options);
    EXPECT_EQ(outcome.exit, c.exit);
    if (c.check) c.check(outcome.settings);
    if (c.exit == cli::kExitStoppedBeforeConversion) {
      EXPECT_EQ(outcome.messages, std::vector<std::string>{kChapterIntervalRefused});
    }
  }
}

// A settings file saved with the cutting box checked and no range chosen
// holds 0:0 (the first VOBU alone, were it taken): the run stops before
// anything is read and says how to give a range. A range on the command
// line, 0:0 included, is a choice; so is a file's 0:1.
TEST(ConversionOptionsTest, ASettingsFileWithCuttingOnAndNoRangeStops) {
  testing::TempFolder folder;
  const ConversionSettings defaults = DefaultSettings(ProgramPaths{folder.path(), "", folder.path()});
  const auto file = [&](const char* name, int32_t enabled, int32_t start, int32_t end) {
    ConversionSettings s = defaults;
    s.trimEnabled = enabled;
    s.trimStartSector = start;
    s.trimEndSector = end;
    EXPECT_TRUE(testing::WriteWholeFile(folder.File(name), SettingsFileBytes(s)));
    return folder.File(name);
  };
  const std::string unchosen = file("unchosen.DAT", 1, 0, 0);
  struct Case {
    const char* purpose;
    std::vector<std::string> options;
    std::optional<int> exit;
    int32_t trimEnabled, start, end;
  };
  const Case cases[] = {
      {"cutting on, no range", {"--settings", unchosen}, cli::kExitStoppedBeforeConversion, 1, 0, 0},
      {"a range given over it", {"--settings", unchosen, "--cut", "10:20"}, std::nullopt, 1, 10, 20},
      {"0:0 given over it", {"--settings", unchosen, "--cut", "0:0"}, std::nullopt, 1, 0, 0},
      {"0:0 without a file", {"--cut", "0:0"}, std::nullopt, 1, 0, 0},
      {"a file's first VOBU", {"--settings", file("first.DAT", 1, 0, 1)}, std::nullopt, 1, 0, 1},
      {"cutting off with 0:0", {"--settings", file("off.DAT", 0, 0, 0)}, std::nullopt, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.purpose);
    ::testing::internal::CaptureStderr();
    const Outcome outcome = RunCommandLine(folder, c.options);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(outcome.exit, c.exit);
    EXPECT_EQ(outcome.settings.trimEnabled, c.trimEnabled);
    EXPECT_EQ(outcome.settings.trimStartSector, c.start);
    EXPECT_EQ(outcome.settings.trimEndSector, c.end);
    if (c.exit) {
      EXPECT_EQ(said, "kestrel-cli convert: the settings file '" + unchosen +
                          "' switches cutting on but holds no cut range (0:0): give --cut START:END\n");
    } else {
      EXPECT_EQ(said.find("cut range"), std::string::npos) << said;
    }
  }
}

}  // namespace
}  // namespace kestrel
