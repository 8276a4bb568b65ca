// kestrel-cli speaks the language of the locale, or of --lang: a
// conversion's messages in English under an English locale, in Japanese
// under a Japanese or the C locale.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "authoring/ifo_layout.h"
#include "cli/cli_test_support.h"
#include "core/byte_order.h"
#include "testing/temp_folder.h"

namespace kestrel {
namespace {

// kestrel-cli run with the locale variables `locale` only.
testing::CliRun RunIn(const std::vector<std::string>& locale, const std::vector<std::string>& args) {
  std::vector<std::string> words = {"-u", "LC_ALL", "-u", "LC_MESSAGES", "-u", "LANGUAGE", "-u", "LANG"};
  words.insert(words.end(), locale.begin(), locale.end());
  words.push_back(KESTREL_CLI_PATH);
  words.insert(words.end(), args.begin(), args.end());
  return testing::RunProgramCapturing("/usr/bin/env", words);
}

TEST(CliLanguage, AConversionSpeaksTheLanguageOfTheLocale) {
  struct Case {
    std::vector<std::string> locale;
    std::vector<std::string> lang;  // --lang, when given
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {{"LANG=en_US.UTF-8"}, {}, {"Making the DVD-Video volume", "Updating the VOBU pointers",
                                  "Information: The conversion finished successfully."}},
      {{"LANG=ja_JP.UTF-8"}, {}, {"DVD-Video Volume作成中", "VOBUﾎﾟｲﾝﾀ更新中", "情報: 正常終了しました."}},
      {{"LANG=C"}, {}, {"DVD-Video Volume作成中", "VOBUﾎﾟｲﾝﾀ更新中", "情報: 正常終了しました."}},
      {{"LANG=C"}, {"--lang", "en"}, {"Information: The conversion finished successfully."}},
      {{"LANG=en_GB.UTF-8"}, {"--lang=ja"}, {"情報: 正常終了しました."}},
  };
  for (const Case& c : cases) {
    testing::TempFolder folder;
    std::vector<std::string> args = {"convert"};
    args.insert(args.end(), c.lang.begin(), c.lang.end());
    args.insert(args.end(), {KESTREL_SOURCE_DIR "/samples/VR_MOVIE.VRO", folder.File("out")});
    const testing::CliRun run = RunIn(c.locale, args);
    SCOPED_TRACE(c.locale[0] + (c.lang.empty() ? "" : " " + c.lang[0]));
    EXPECT_EQ(run.status, 0) << run.err;
    for (const std::string& line : c.lines) EXPECT_TRUE(testing::HasLine(run.err, line)) << run.err;
  }
  // Refusals too, and a --lang that names no language is refused.
  testing::TempFolder folder;
  const testing::CliRun missing = RunIn({"LANG=en_US.UTF-8"}, {"convert", folder.File("NONE.VRO"), folder.File("out")});
  EXPECT_TRUE(testing::HasLine(missing.err, "Error: The input file does not exist.")) << missing.err;
  const testing::CliRun wrong = RunIn({}, {"--lang", "fr", "info", folder.File("NONE.VRO")});
  EXPECT_EQ(wrong.status, 64);
  EXPECT_NE(wrong.err.find("--lang takes ja or en"), std::string::npos) << wrong.err;
}

// The title menu's words follow the program's language too: its language
// unit in VIDEO_TS.IFO says which, and plan names an unnamed title as the
// menu does.
TEST(CliLanguage, TheTitleMenuIsInTheProgramsLanguage) {
  struct Case {
    std::vector<std::string> locale;
    std::string unit;
    std::string planned;  // the plan's line of the sample's one title
  };
  const Case cases[] = {{{"LANG=en_US.UTF-8"}, "en", "    title 1: \"Title 1\" 0:30"},
                        {{"LANG=C"}, "ja", "    title 1: \"タイトル 1\" 0:30"},
                        {{"LANG=ja_JP.UTF-8", "LANGUAGE=en"}, "en", "    title 1: \"Title 1\" 0:30"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale.back());
    testing::TempFolder folder;
    const testing::CliRun run =
        RunIn(c.locale, {"convert", "--menu", KESTREL_SOURCE_DIR "/samples/VR_MOVIE.VRO", folder.File("out")});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string vmg = testing::ReadWholeFile(folder.File("out/VIDEO_TS.IFO"));
    ASSERT_GT(vmg.size(), ifo::vmgi_mat::kVmgmPgciUtSa + 4);
    const size_t pgciUt =
        size_t{GetBE32(reinterpret_cast<const uint8_t*>(vmg.data()) + ifo::vmgi_mat::kVmgmPgciUtSa)} * 2048;
    ASSERT_GT(vmg.size(), pgciUt + ifo::vmgm_pgci_ut::kHeaderSize + 2);
    EXPECT_EQ(vmg.substr(pgciUt + ifo::vmgm_pgci_ut::kHeaderSize + ifo::vmgm_pgci_ut::kLangCd, 2), c.unit);
    const testing::CliRun plan = RunIn(c.locale, {"plan", "--menu", KESTREL_SOURCE_DIR "/samples/VR_MOVIE.VRO"});
    EXPECT_TRUE(testing::HasLine(plan.out, c.planned)) << plan.out;
  }
}

}  // namespace
}  // namespace kestrel
