// plan --menu (and --playback menu) on a make-dvdvr recording of eight
// programs: the pages and buttons the plan shows are those of the menu that
// convert with the same options writes (read from the navigation packs of
// VIDEO_TS.VOB), and the titles are named as the menu names them. Every
// title is named after the program it was made from, whatever the options.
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

// Four programs of a second: three named, all but the third with a
// recording time.
std::optional<testing::MadeRecording> FourPrograms(const testing::TempFolder& folder) {
  testing::RecordingRecipe recipe;
  recipe.recordings.assign(4, testing::Part(1));
  const char* names[] = {"Alpha", "Bravo", "Charlie", ""};
  const char* dates[] = {"2020-05-01T2100", "2020-05-02T0730", "", "2020-05-04T1800"};
  for (size_t i = 0; i < 4; ++i) {
    recipe.recordings[i].name = names[i];
    recipe.recordings[i].date = dates[i];
  }
  recipe.programCount = 4;
  recipe.size = "352x240";
  recipe.videoKbps = 400;
  return testing::MakeRecording(recipe, folder.path());
}

// One program of three recordings, the first of which pauses: its second
// half comes as a title of its own (as a recording would) unless the
// chapters are inherited.
std::optional<testing::MadeRecording> OneProgramThatPauses(const testing::TempFolder& folder) {
  testing::RecordingRecipe recipe;
  recipe.recordings.assign(3, testing::Part(1));
  recipe.recordings[0].seconds = 2;
  recipe.recordings[0].pauseSeconds = 5;
  recipe.recordings[0].stepAtVobu = 2;
  recipe.recordings[0].name = "Alpha";
  recipe.recordings[0].date = "2020-05-01T2100";
  recipe.size = "352x240";
  recipe.videoKbps = 400;
  return testing::MakeRecording(recipe, folder.File("pauses"));
}

// For a table of chapter, title, program and cut options: the names and
// recording times of the plan's buttons, the plan's pages against those of
// the VIDEO_TS.VOB that convert writes, and, where other options make the
// same titles from the same programs, convert's menu against theirs byte for
// byte (the pictures of the buttons, their names and times drawn in them).
TEST(PlanMenuTest, EveryTitleIsNamedAfterTheProgramItWasMadeFrom) {
  testing::TempFolder folder;
  const auto made = FourPrograms(folder);
  ASSERT_TRUE(made);
  ASSERT_EQ(made->recordings.size(), 4u);
  const auto pauses = OneProgramThatPauses(folder);
  ASSERT_TRUE(pauses);
  // A cut from `from` of program `a` to `to` of program `b` (from 1), as
  // fractions of the programs' sectors.
  const auto cut = [&made](int a, double from, int b, double to) {
    const auto sector = [&made](int program, double part) {
      const testing::MadeRecordingInfo& r = made->recordings[static_cast<size_t>(program - 1)];
      return r.firstSector + static_cast<int64_t>(part * static_cast<double>(r.sectors));
    };
    return std::to_string(sector(a, from)) + ":" + std::to_string(sector(b, to) - 1);
  };
  struct Case {
    const char* purpose;
    std::vector<std::string> options;
    const char* buttons;                // [name, recording time] of each title, as jq prints them
    std::vector<std::string> sameMenu;  // options whose menu is the same, or none
    const testing::MadeRecording* input = nullptr;  // the four programs unless given
  };
  const Case cases[] = {
      {"a title each, no chapters",
       {"--titles", "multiple", "--chapters", "none"},
       R"([["Alpha","2020/05/01 21:00"],["Bravo","2020/05/02 07:30"],["Charlie",""],["タイトル 4","2020/05/04 18:00"]])",
       {"--titles", "multiple"}},
      {"chosen programs, no chapters",
       {"--titles", "multiple", "--chapters", "none", "--programs", "2-3"},
       R"([["Bravo","2020/05/02 07:30"],["Charlie",""]])",
       {"--titles", "multiple", "--programs", "2-3"}},
      {"chosen programs apart, chapters at an interval",
       {"--titles", "multiple", "--chapters", "60", "--programs", "1,4"},
       R"([["Alpha","2020/05/01 21:00"],["タイトル 2","2020/05/04 18:00"]])",
       {"--titles", "multiple", "--programs", "1,4"}},
      {"one title of one chosen program, no chapters",
       {"--titles", "one", "--chapters", "none", "--programs", "3"},
       R"([["Charlie",""]])",
       {"--titles", "one", "--programs", "3"}},
      {"one title of two chosen programs: numbered",
       {"--titles", "one", "--chapters", "none", "--programs", "1-2"},
       R"([["タイトル 1",""]])",
       {"--titles", "one", "--programs", "1-2"}},
      {"a cut of exactly one program",
       {"--titles", "multiple", "--cut", cut(2, 0, 3, 0)},
       R"([["Bravo","2020/05/02 07:30"]])",
       {"--titles", "multiple", "--programs", "2"}},
      {"a cut from inside one program to inside the next",
       {"--titles", "multiple", "--cut", cut(1, 0.5, 2, 0.5)},
       R"([["Alpha","2020/05/01 21:00"],["Bravo","2020/05/02 07:30"]])",
       {}},
      {"a cut from inside the second program to the end, no chapters",
       {"--titles", "multiple", "--chapters", "none", "--cut", cut(2, 0.5, 4, 1)},
       R"([["Bravo","2020/05/02 07:30"],["Charlie",""],["タイトル 3","2020/05/04 18:00"]])",
       {}},
      {"one title of a part of one program",
       {"--titles", "one", "--cut", cut(3, 0.25, 3, 0.75)},
       R"([["Charlie",""]])",
       {}},
      {"one title of parts of two programs: numbered",
       {"--titles", "one", "--cut", cut(3, 0.5, 4, 0.5)},
       R"([["タイトル 1",""]])",
       {}},
      {"a pause taken for a break in a recording of one program: all its titles",
       {"--titles", "multiple", "--chapters", "none"},
       R"([["Alpha","2020/05/01 21:00"],["Alpha",""],["Alpha",""],["Alpha",""]])",
       {},
       &*pauses},
  };
  const auto convert = [](std::vector<std::string> options, const std::string& vro, const std::string& out) {
    options.insert(options.begin(), {"convert", "--menu"});
    options.insert(options.end(), {vro, out});
    const CliRun run = testing::RunCli(options);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    return testing::ReadWholeFile(out + "VIDEO_TS.VOB");
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.purpose);
    const std::string& vro = (c.input != nullptr ? c.input : &*made)->vro;
    std::vector<std::string> plan = {"plan", "--json", "--menu"};
    plan.insert(plan.end(), c.options.begin(), c.options.end());
    plan.push_back(vro);
    const CliRun json = testing::RunCli(plan);
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(Jq(folder, json.out,
                 R"([.menu.pages[].titles[] | [.name, (.details | if test("  ") then split("  ")[0] else "" end)]])"),
              c.buttons);

    const std::string n = std::to_string(&c - cases);
    const std::string vob = convert(c.options, vro, folder.File("named-" + n + "/"));
    EXPECT_EQ(Jq(folder, json.out, "[.menu.pages[] | [.buttons, [.titles[].number]]]"), MenuPagesOfVob(vob));
    if (!c.sameMenu.empty()) {
      EXPECT_TRUE(vob == convert(c.sameMenu, vro, folder.File("same-" + n + "/")))
          << "the menu differs from that of the same titles made with other options";
    }
  }
}

}  // namespace
}  // namespace kestrel
