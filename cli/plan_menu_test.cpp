// plan --menu (and --playback menu) on a make-dvdvr recording of eight
// programs: the pages and buttons the plan shows are those of the menu that
// convert with the same options writes (read from the navigation packs of
// VIDEO_TS.VOB), and the titles are named as the menu names them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "authoring/nav_pack_layout.h"
#include "cli/cli_test_support.h"
#include "testing/recordings.h"
#include "testing/temp_folder.h"

namespace kestrel {
namespace {

using testing::CliRun;

// Eight programs of half a second; all but the last named, the first two
// with a recording time.
std::optional<testing::MadeRecording> EightPrograms(const testing::TempFolder& folder) {
  testing::RecordingRecipe recipe;
  recipe.recordings.assign(8, testing::Part(0.5));
  for (size_t i = 0; i + 1 < recipe.recordings.size(); ++i) recipe.recordings[i].name = "Show" + std::to_string(i + 1);
  recipe.recordings[0].date = "2020-05-01T2100";
  recipe.recordings[1].date = "2020-05-02T0730";
  recipe.programCount = 8;
  recipe.size = "352x240";
  recipe.videoKbps = 400;
  return testing::MakeRecording(recipe, folder.path());
}

// The pages of a menu VOB as "[buttons,[titles of its title buttons]]", one
// for each navigation pack, in the form jq prints the plan's pages in.
std::string MenuPagesOfVob(const std::string& vob) {
  std::string pages;
  for (size_t at = 0; at + kSectorBytes <= vob.size(); at += kSectorBytes) {
    const auto* pack = reinterpret_cast<const uint8_t*>(vob.data() + at);
    if (pack[nav_pack::kPciStartCode + 3] != 0xBF || pack[nav_pack::kPciSubstream] != 0) continue;
    const int buttons = pack[hli::kBtnNs];
    std::string titles;
    for (int b = 0; b < buttons; ++b) {
      const uint8_t* command = pack + hli::kBtnIt + size_t(b) * hli::kBtniBytes + hli::kBtnCmd;
      // JumpTT: 30 02 00 00 00 TT 00 00; a page button links a menu program chain.
      if (command[0] == 0x30 && command[1] == 0x02) titles += (titles.empty() ? "" : ",") + std::to_string(command[5]);
    }
    pages += (pages.empty() ? "" : ",") + std::string("[") + std::to_string(buttons) + ",[" + titles + "]]";
  }
  return "[" + pages + "]";
}

std::string Jq(const testing::TempFolder& folder, const std::string& json, const std::string& filter) {
  EXPECT_TRUE(testing::WriteWholeFile(folder.File("plan.json"), json));
  std::string out;
  EXPECT_EQ(testing::RunProgram({"jq", "-c", filter, folder.File("plan.json")}, &out), 0) << json;
  return out.substr(0, out.find('\n'));
}

TEST(PlanMenuTest, ShowsThePagesAndButtonsOfTheMenuConvertMakes) {
  testing::TempFolder folder;
  const auto made = EightPrograms(folder);
  ASSERT_TRUE(made);
  struct Case {
    const char* purpose;
    std::vector<std::string> options;
    const char* names;  // the titles' names on their buttons, as jq prints them
    const char* pages;  // the plan's first text line of the menu
  };
  const Case cases[] = {
      {"a title each: two pages",
       {"--menu", "--titles", "multiple"},
       R"(["Show1","Show2","Show3","Show4","Show5","Show6","Show7","タイトル 8"])",
       "menu: 2 pages\n  page 1: 7 buttons: titles 1 to 6, next page\n"},
      {"--playback menu makes the menu too",
       {"--playback", "menu", "--titles", "multiple"},
       R"(["Show1","Show2","Show3","Show4","Show5","Show6","Show7","タイトル 8"])",
       "menu: 2 pages\n  page 1: 7 buttons: titles 1 to 6, next page\n"},
      {"one title of eight programs: numbered",
       {"--menu", "--titles", "one"},
       R"(["タイトル 1"])",
       "menu: 1 page\n  page 1: 1 button: title 1\n"},
      {"chosen programs: their names", {"--menu", "--titles", "multiple", "--programs", "2-3"},
       R"(["Show2","Show3"])", "menu: 1 page\n  page 1: 2 buttons: titles 1 to 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.purpose);
    const std::string out = folder.File("out-" + std::to_string(&c - cases) + "/");
    std::vector<std::string> plan = {"plan", "--json"};
    plan.insert(plan.end(), c.options.begin(), c.options.end());
    plan.push_back(made->vro);
    const CliRun json = testing::RunCli(plan);
    ASSERT_EQ(json.status, 0) << json.err;
    plan.erase(plan.begin() + 1);
    const CliRun text = testing::RunCli(plan);
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find(c.pages), std::string::npos) << text.out;

    std::vector<std::string> convert = {"convert"};
    convert.insert(convert.end(), c.options.begin(), c.options.end());
    convert.insert(convert.end(), {made->vro, out});
    const CliRun run = testing::RunCli(convert);
    ASSERT_EQ(run.status, 0) << run.out << run.err;

    EXPECT_EQ(Jq(folder, json.out, "[.menu.pages[] | [.buttons, [.titles[].number]]]"),
              MenuPagesOfVob(testing::ReadWholeFile(out + "VIDEO_TS.VOB")));
    EXPECT_EQ(Jq(folder, json.out, "[.menu.pages[].titles[].name]"), c.names);
  }
  // A recording time and the length, as the button shows them.
  const CliRun named = testing::RunCli({"plan", "--menu", "--titles", "multiple", made->vro});
  EXPECT_NE(named.out.find("    title 2: \"Show2\" 2020/05/02 07:30  0:00\n"), std::string::npos) << named.out;
  // Without a menu the plan shows none.
  const CliRun plain = testing::RunCli({"plan", "--json", "--titles", "multiple", made->vro});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(Jq(folder, plain.out, ".menu"), "null");
}

}  // namespace
}  // namespace kestrel
