// convert --programs and plan --programs on a make-dvdvr recording of four
// named programs of different lengths: lsdvd reads only the chosen ones, as
// titles of their own or as one title, and the plan says the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_test_support.h"
#include "testing/recordings.h"
#include "testing/temp_folder.h"
#include "testing/volume_files.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using testing::CliRun;

// Four programs of 2, 3, 4 and 5 seconds, one recording each; the second
// has a chapter mark after one second.
std::optional<testing::MadeRecording> FourPrograms(const testing::TempFolder& folder) {
  testing::RecordingRecipe recipe;
  recipe.recordings = {testing::Part(2), testing::Part(3, {1}), testing::Part(4), testing::Part(5)};
  // The loop below indexes this array by recording, so it needs a name for each entry of
  // recipe.recordings; one more recording without one more name would read past its end.
  const char* names[] = {"Morning", "Noon", "Evening", "Night"};
  for (size_t i = 0; i < recipe.recordings.size(); ++i) {
    recipe.recordings[i].name = names[i];
    // The literal 0 keeps the day at two digits for up to nine recordings: i = 0 gives
    // 2020-05-01T2100 and i = 3 gives 2020-05-04T2100.
    recipe.recordings[i].date = "2020-05-0" + std::to_string(i + 1) + "T2100";
  }
  // As many programs as recordings, so each recording is a program of its own and program 2 is the
  // three seconds named Noon.
  recipe.programCount = 4;
  recipe.videoKbps = 400;
  return testing::MakeRecording(recipe, folder.path());
}

// Runs plan and then convert with the same options on one shared recording. The table is held
// against the chapters of the finished volume, and the plan's lengths against that volume's
// titles, so a plan and a volume that disagree fail even when the chapters are right.
TEST(ProgramsTest, LsdvdReadsTheChosenProgramsOnly) {
  testing::TempFolder folder;
  const auto made = FourPrograms(folder);
  ASSERT_TRUE(made);
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::vector<double>> chapters;  // of each title, in seconds
  };
  // Programs come out in recording order, whatever order the option names them in: "4,2" joined
  // gives 1, 2, 5, which is program 2 split by its mark into 1 and 2 seconds, then the 5 seconds
  // of program 4.
  const std::vector<Case> cases = {
      {"1,3-4 as titles", {"--programs", "1,3-4", "--titles", "multiple"}, {{2}, {4}, {5}}},
      {"4,2 joined", {"--programs", "4,2", "--titles", "one"}, {{1, 2, 5}}},
      {"the second alone", {"--programs", "2", "--titles", "multiple"}, {{1, 2}}},
      {"all of them", {"--programs", "1-4", "--titles", "multiple"}, {{2}, {1, 2}, {4}, {5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The distance from the start of the table is the case's index, giving out-0/, out-1/ and so
    // on, so no case meets the volume of another. It works only while c is a reference into cases;
    // a copy would have an unrelated address.
    const std::string out = folder.File(std::string("out-") + std::to_string(&c - cases.data()) + "/");
    std::vector<std::string> plan = {"plan", "--json"};
    plan.insert(plan.end(), c.options.begin(), c.options.end());
    plan.push_back(made->vro);
    const CliRun planned = testing::RunCli(plan);
    ASSERT_EQ(planned.status, 0) << planned.err;

    std::vector<std::string> convert = {"convert"};
    convert.insert(convert.end(), c.options.begin(), c.options.end());
    convert.insert(convert.end(), {made->vro, out});
    const CliRun run = testing::RunCli(convert);
    ASSERT_EQ(run.status, 0) << run.out << run.err;

    const std::vector<testing::ListedTitle> titles = testing::ListVolume(out);
    // Both size checks must stop the test, since the loops below index c.chapters by the volume's
    // titles and the titles' chapters by the table.
    ASSERT_EQ(titles.size(), c.chapters.size());
    for (size_t t = 0; t < titles.size(); ++t) {
      SCOPED_TRACE("title " + std::to_string(t + 1));
      ASSERT_EQ(titles[t].chapters.size(), c.chapters[t].size());
      for (size_t k = 0; k < c.chapters[t].size(); ++k) {
        // The margin is wide but still tells the table's lengths apart, as they differ by at least
        // a whole second.
        EXPECT_NEAR(titles[t].chapters[k], c.chapters[t][k], 0.6) << "chapter " << k + 1;
      }
    }
    // The plan's titles are the volume's.
    ASSERT_TRUE(testing::WriteWholeFile(folder.File("plan.json"), planned.out));
    std::string lengths;
    // jq prints one length a line, in title order, which the stream below reads back one by one.
    ASSERT_EQ(testing::RunProgram({"jq", "-r", ".titles[].length", folder.File("plan.json")}, &lengths), 0);
    std::istringstream planLengths(lengths);
    for (const testing::ListedTitle& title : titles) {
      // When the plan has run out of lengths the read leaves -1 in place, which is near no title's
      // length, so a plan with too few titles fails here.
      double seconds = -1;
      planLengths >> seconds;
      EXPECT_NEAR(seconds, title.seconds, 0.005) << planned.out;
    }
    // A further word would be a title the plan has and the volume lacks. The stream holds its own
    // copy of the text, so lengths can serve as the target.
    EXPECT_FALSE(planLengths >> lengths) << planned.out;
    testing::ExpectVobsReadCleanly(out);
    testing::ExpectTitlesDecodeCleanly(out);
  }
}

// Programs the recorder left without a name or a date (as in the bundled
// sample) are chosen as named ones are: one program a recording, or one
// program of all of them.
TEST(ProgramsTest, UnnamedProgramsAreChosenToo) {
  struct Case {
    const char* name;
    int programCount;
    const char* programs;
    std::vector<double> titles;  // lengths, in seconds
  };
  // The last case chooses a single program and still expects three titles, of 2, 3 and 4 seconds:
  // with multiple titles, a program that spans several recordings gives one title for each of
  // them.
  const Case cases[] = {
      {"one program a recording, the second", 3, "2", {3}},
      {"one program a recording, the first and third", 3, "1,3", {2, 4}},
      {"one program of every recording", 1, "1", {2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempFolder folder;
    testing::RecordingRecipe recipe;
    recipe.recordings = {testing::Part(2), testing::Part(3), testing::Part(4)};
    recipe.programCount = c.programCount;
    recipe.videoKbps = 400;
    const auto made = testing::MakeRecording(recipe, folder.path());
    ASSERT_TRUE(made);
    const CliRun planned =
        testing::RunCli({"plan", "--json", "--titles", "multiple", "--programs", c.programs, made->vro});
    ASSERT_EQ(planned.status, 0) << planned.err;
    ASSERT_TRUE(testing::WriteWholeFile(folder.File("plan.json"), planned.out));
    std::string lengths;
    ASSERT_EQ(testing::RunProgram({"jq", "-r", ".titles[].length", folder.File("plan.json")}, &lengths), 0);
    std::istringstream planLengths(lengths);
    for (const double expected : c.titles) {
      double seconds = -1;
      planLengths >> seconds;
      // The expected values are the recipe's nominal lengths, not measured ones, hence a looser
      // margin than between a plan and its volume.
      EXPECT_NEAR(seconds, expected, 0.05) << planned.out;
    }
    EXPECT_FALSE(planLengths >> lengths) << planned.out;
  }
}

TEST(ProgramsTest, RefusesWhatItCannotConvert) {
  testing::TempFolder folder;
  const auto made = FourPrograms(folder);
  ASSERT_TRUE(made);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  // Status 64 goes with a command line that is wrong in itself, 65 with one that reads well but
  // asks for programs that cannot be had. In "2,5" program 2 exists, yet the missing 5 refuses the
  // whole list. The output path must stay last in args, as the check after the run takes it from
  // there.
  const std::vector<Case> cases = {
      {"no such program", {"--programs", "2,5", made->vro, folder.File("a")}, 65, "番組 5 はありません"},
      {"with a cut range", {"--programs", "1", "--cut", "0:100", made->vro, folder.File("b")}, 64,
       "--programs and --cut"},
      {"not a list", {"--programs", "1,", made->vro, folder.File("c")}, 64, "--programs takes"},
      {"zero", {"--programs", "0-2", made->vro, folder.File("d")}, 64, "--programs takes"},
      {"pieces of a disc image", {"--programs", "1", "--disc-image", made->vro, folder.File("e")}, 65,
       "ディスクイメージの分割ファイルからは番組を指定できません."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> words = {"convert"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    const CliRun run = testing::RunCli(words);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_NE((run.out + run.err).find(c.says), std::string::npos) << run.out << run.err;
    // A refusal must leave no volume behind, and each case has its own output path so that this
    // cannot be confused with another case.
    EXPECT_FALSE(fs::exists(c.args.back() + "/VIDEO_TS.IFO"));
  }
}

}  // namespace
}  // namespace kestrel
