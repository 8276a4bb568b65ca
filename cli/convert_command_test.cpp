// kestrel-cli convert, run as a program on recordings made by make-dvdvr:
// lsdvd lists the titles, chapters, lengths and aspect of every volume,
// ffprobe reads every VOB, and each way a run can end has its exit status.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_test_support.h"
#include "core/settings.h"
#include "testing/read_error_mount.h"
#include "testing/recording_guard.h"
#include "testing/recordings.h"
#include "testing/temp_folder.h"
#include "testing/tmpfs.h"
#include "testing/volume_files.h"

namespace kestrel {
namespace {

using testing::CliRun;
using testing::ListedTitle;
using testing::ListVolume;
using testing::RecordingPart;
using testing::RecordingRecipe;
namespace fs = std::filesystem;

// The words of `kestrel-cli convert ARGS` after the program's name.
std::vector<std::string> ConvertWords(const std::vector<std::string>& args) {
  std::vector<std::string> words = {"convert"};
  words.insert(words.end(), args.begin(), args.end());
  return words;
}

// Runs `kestrel-cli convert ARGS` with standard input from /dev/null (no
// terminal: unanswered questions get No).
CliRun RunConvert(const std::vector<std::string>& args) { return testing::RunCli(ConvertWords(args)); }

struct CliCase {
  const char* name;
  std::vector<RecordingPart> recordings{};
  std::vector<std::string> options{};
  // Chapter lengths of each title, in seconds (the last chapter of every
  // recording may run up to 0.6 s longer: the audio after its last picture).
  std::vector<std::vector<double>> chapters{};
  std::string aspect = "4/3";
  int pieces = 0;
  std::string image{};
  std::string mux = "dvd";
  std::string size = "720x480";
  // The width lsdvd shows: libdvdread reads the resolution code one bit
  // lower than it is written, and shows Half D1 (352 wide) as 720.
  int listedWidth = 0;  // 0: the recording's width
};

// A recording whose multiplexer idles at its second VOBU start.
RecordingPart IdlePart(double seconds, std::vector<double> chapters, double idle) {
  RecordingPart part = testing::Part(seconds, std::move(chapters));
  part.idleSeconds = idle;
  return part;
}

void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }

std::vector<CliCase> CliCases() {
  using testing::Part;
  return {
      {"OneRecording", {Part(5, {2})}, {"--chapters", "inherit"}, {{2, 3}}},
      {"ThreeRecordingsOneTitle", {Part(4, {2}), Part(3), Part(3, {1})}, {"--chapters", "inherit"}, {{2, 2, 3, 1, 2}}},
      {"ThreeTitles", {Part(4, {2}), Part(3), Part(3, {1})}, {"--titles", "multiple", "--chapters", "inherit"},
       {{2, 2}, {3}, {1, 2}}},
      {"NoChapters", {Part(4, {2}), Part(3)}, {"--chapters", "none"}, {{4, 3}}},
      {"EveryThirtySeconds", {Part(70)}, {"--chapters", "30"}, {{30, 30, 10}}, "4/3", 0, "", "dvd", "352x240"},
      {"WideAspect", {Part(3)}, {"--aspect", "16:9"}, {{3}}, "16/9"},
      {"ThreePieces", {Part(4, {2}), Part(3)}, {"--following-files", "--chapters", "inherit"}, {{2, 2, 3}}, "4/3", 3},
      {"DiscImage", {Part(4, {2}), Part(3)}, {"--disc-image", "--following-files", "--chapters", "inherit"},
       {{2, 2, 3}}, "4/3", 0, "DISC.I01"},
      {"WithoutNavigationPacks", {Part(4, {2}), Part(3)}, {"--chapters", "inherit"}, {{2, 2, 3}}, "4/3", 0, "", "vob"},
      {"Pal", {Part(5, {2})}, {"--chapters", "inherit"}, {{2, 3}}, "4/3", 0, "", "dvd", "720x576"},
      {"PalHalfD1", {Part(4, {2})}, {"--chapters", "inherit", "--resolution", "auto"}, {{2, 2}}, "4/3", 0, "", "dvd",
       "352x576", 720},
      {"PalThreeTitles", {Part(4, {2}), Part(3), Part(3, {1})}, {"--titles", "multiple", "--chapters", "inherit"},
       {{2, 2}, {3}, {1, 2}}, "4/3", 0, "", "dvd", "720x576"},
      // One title and the recorder's chapter; the idle half second is no
      // playing time.
      {"PalIdleMultiplexer", {IdlePart(6, {3}, 0.49)}, {"--titles", "multiple", "--chapters", "inherit"}, {{3, 3}},
       "4/3", 0, "", "dvd", "720x576"},
  };
}

class ConvertCommandTest : public ::testing::TestWithParam<CliCase> {};

// The plan beside the volume: the same titles with the same chapter lengths
// as lsdvd reads them, and exactly the title set files of the folder, with
// their sizes. (jq reads the JSON, so it is well formed too.)
void ExpectPlanMatchesVolume(const std::string& json, const testing::TempFolder& folder,
                             const std::vector<ListedTitle>& titles, const std::string& out) {
  ASSERT_TRUE(testing::WriteWholeFile(folder.File("plan.json"), json));
  std::string flat;
  ASSERT_EQ(testing::RunProgram({"jq", "-r",
                                 ".titles[] | \"title \\(.length)\", (.chapters[] | \"chapter \\(.length)\"), "
                                 "(.files[] | \"file \\(.name) \\(.bytes)\")",
                                 folder.File("plan.json")},
                                &flat),
            0)
      << json;
  std::vector<ListedTitle> planned;
  std::map<std::string, uintmax_t> plannedFiles;
  std::istringstream lines(flat);
  for (std::string kind; lines >> kind;) {
    if (kind == "title") {
      planned.emplace_back();
      lines >> planned.back().seconds;
    } else if (kind == "chapter" && !planned.empty()) {
      planned.back().chapters.emplace_back();
      lines >> planned.back().chapters.back();
    } else if (kind == "file") {
      std::string name;
      uintmax_t bytes = 0;
      lines >> name >> bytes;
      plannedFiles[name] = bytes;
    }
  }
  ASSERT_EQ(planned.size(), titles.size()) << json;
  for (size_t t = 0; t < titles.size(); ++t) {
    SCOPED_TRACE("planned title " + std::to_string(t + 1));
    EXPECT_NEAR(planned[t].seconds, titles[t].seconds, 0.005);
    ASSERT_EQ(planned[t].chapters.size(), titles[t].chapters.size());
    for (size_t k = 0; k < titles[t].chapters.size(); ++k) {
      EXPECT_NEAR(planned[t].chapters[k], titles[t].chapters[k], 0.005) << "chapter " << k + 1;
    }
  }
  std::map<std::string, uintmax_t> made;
  for (const auto& entry : fs::directory_iterator(out)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("VTS_", 0) == 0) made[name] = entry.file_size();
  }
  EXPECT_EQ(plannedFiles, made) << json;
}

TEST_P(ConvertCommandTest, LsdvdListsTheRecordingsTitlesAndChapters) {
  const CliCase& c = GetParam();
  testing::TempFolder folder;
  RecordingRecipe recipe;
  recipe.recordings = c.recordings;
  recipe.pieces = c.pieces;
  recipe.mux = c.mux;
  recipe.size = c.size;
  if (c.size != "720x480") recipe.videoKbps = 400;
  if (c.aspect == "16/9") recipe.aspect = "16:9";
  if (!c.image.empty()) {
    recipe.imageName = c.image;
    recipe.imagePieces = 2;
  }
  auto made = testing::MakeRecording(recipe, folder.path());
  ASSERT_TRUE(made);
  const std::string input = !made->imagePieces.empty() ? made->imagePieces[0].path
                            : !made->pieces.empty()    ? made->pieces[0].path
                                                       : made->vro;
  const std::string out = folder.File("out/");
  std::vector<std::string> args = c.options;
  args.insert(args.end(), {input, out});
  // The plan first: it writes nothing, not even the output folder.
  std::vector<std::string> planArgs = {"plan", "--json"};
  planArgs.insert(planArgs.end(), args.begin(), args.end());
  const CliRun plan = testing::RunCli(planArgs);
  ASSERT_EQ(plan.status, 0) << plan.err;
  EXPECT_FALSE(fs::exists(out));
  const CliRun run = RunConvert(args);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE((run.out + run.err).find("情報: 正常終了しました."), std::string::npos) << run.out << run.err;

  const std::vector<ListedTitle> titles = ListVolume(out);
  ASSERT_EQ(titles.size(), c.chapters.size());
  const bool pal = c.size.find("x576") != std::string::npos;
  for (size_t t = 0; t < titles.size(); ++t) {
    SCOPED_TRACE("title " + std::to_string(t + 1));
    EXPECT_EQ(titles[t].aspect, c.aspect);
    EXPECT_EQ(titles[t].width, c.listedWidth ? c.listedWidth : std::stoi(c.size));
    EXPECT_EQ(titles[t].format, pal ? "PAL" : "NTSC");
    EXPECT_EQ(titles[t].fps, pal ? "25.00" : "29.97");
    EXPECT_EQ(titles[t].height, pal ? 576 : 480);
    ASSERT_EQ(titles[t].chapters.size(), c.chapters[t].size());
    double sum = 0;
    for (size_t k = 0; k < c.chapters[t].size(); ++k) {
      EXPECT_NEAR(titles[t].chapters[k], c.chapters[t][k], 0.6) << "chapter " << k + 1;
      sum += c.chapters[t][k];
    }
    EXPECT_GE(titles[t].seconds, sum - 0.5);
    EXPECT_LE(titles[t].seconds, sum + 0.6 * double(c.recordings.size()));
  }
  testing::ExpectVobsReadCleanly(out);
  testing::ExpectTitlesDecodeCleanly(out);
  ExpectPlanMatchesVolume(plan.out, folder, titles, out);
}

INSTANTIATE_TEST_SUITE_P(Recordings, ConvertCommandTest, ::testing::ValuesIn(CliCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A cut range: the volume holds whole VOBUs of the range and no chapters but one.
TEST(ConvertCommandCutTest, CutRangeGivesOneChapterOfWholeVobus) {
  testing::TempFolder folder;
  RecordingRecipe recipe;
  recipe.recordings = {testing::Part(6, {2, 4})};
  auto made = testing::MakeRecording(recipe, folder.path());
  ASSERT_TRUE(made);
  const std::vector<int64_t> starts = testing::VobuStarts(testing::FileContents(made->vro));
  ASSERT_GT(starts.size(), 8u);
  const std::string cut = std::to_string(starts[2] + 1) + ":" + std::to_string(starts[6] + 1);
  const CliRun plan = testing::RunCli({"plan", "--json", "--chapters", "inherit", "--cut", cut, made->vro});
  ASSERT_EQ(plan.status, 0) << plan.err;
  const CliRun run = RunConvert({"--chapters", "inherit", "--cut", cut, made->vro, folder.File("out")});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(fs::file_size(folder.File("out/VTS_01_1.VOB")), uint64_t(starts[7] - starts[3]) * 2048);
  const auto titles = ListVolume(folder.File("out/"));
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_EQ(titles[0].chapters.size(), 1u);
  EXPECT_NEAR(titles[0].seconds, 2.0, 0.6);  // four VOBUs of half a second
  testing::ExpectVobsReadCleanly(folder.File("out/"));
  ExpectPlanMatchesVolume(plan.out, folder, titles, folder.File("out/"));
}

// What the status and question tests run on: a recording with a damaged
// pack, one without a management file (both of two seconds), and an output
// folder that already holds a VOB file.
struct RecordingsThatAsk {
  testing::TempFolder folder;
  RecordingRecipe recipe;
  std::optional<testing::MadeRecording> damaged;
  std::optional<testing::MadeRecording> plain;
  std::string old = folder.File("old/");

  RecordingsThatAsk() {
    recipe.recordings = {testing::Part(2)};
    recipe.damagedSectors = {40};
    damaged = testing::MakeRecording(recipe, folder.File("damaged"));
    recipe.damagedSectors.clear();
    recipe.ifo = "none";
    plain = testing::MakeRecording(recipe, folder.File("plain"));
    fs::create_directories(old);
    testing::WriteWholeFile(old + "VTS_01_1.VOB", "old");
  }
};

// Exit statuses: the result of the run, 65 for a stop before converting,
// 64 for a command line that was not understood.
TEST(ConvertCommandStatusTest, EveryEndHasItsExitStatus) {
  RecordingsThatAsk made;
  auto& [folder, recipe, damaged, plain, old] = made;
  recipe.recordings.push_back(testing::Part(2));
  recipe.recordings.back().size = "720x576";
  auto mixed = testing::MakeRecording(recipe, folder.File("mixed"));
  ASSERT_TRUE(damaged && plain && mixed);
  auto protectedRecording = testing::MakeRecording(recipe, folder.File("protected"));
  ASSERT_TRUE(protectedRecording);
  ASSERT_GT(testing::ScramblePacks(protectedRecording->vro), 0);

  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* says;  // on standard output or error
  };
  const std::vector<Case> cases = {
      {"success", {"--chapters", "none", plain->vro, folder.File("a")}, 0, "正常終了しました."},
      {"help", {"--help"}, 0, "exit status"},
      {"unknown option", {"--frobnicate", plain->vro, folder.File("b")}, 64, "unknown option"},
      {"bad chapter interval", {"--chapters", "20", plain->vro, folder.File("b")}, 64, "30 to 600"},
      {"one path only", {plain->vro}, 64, "INPUT and OUTPUT_FOLDER"},
      {"missing input", {folder.File("none.VRO"), folder.File("b")}, 65, "入力ファイルが存在しません."},
      {"no VR_MANGR.IFO, question unanswered", {"--chapters", "inherit", plain->vro, folder.File("b")}, 65,
       "チャプター継承機能なしで処理を継続しますか？"},
      {"no VR_MANGR.IFO, --without-chapters", {"--chapters", "inherit", "--without-chapters", plain->vro, folder.File("c")},
       0, "正常終了しました."},
      {"old files kept", {"--chapters", "none", plain->vro, old}, 65, "これらをすべて削除してよいですか？"},
      {"damaged, question unanswered", {"--chapters", "none", damaged->vro, folder.File("d")}, 3, "の内容が異常です"},
      {"damaged, --accept-damaged", {"--chapters", "none", "--accept-damaged", damaged->vro, folder.File("e")}, 0,
       "正常終了しました（NG PACK数=1）."},
      {"cut range beyond the end", {"--cut", "100000:100010", plain->vro, folder.File("f")}, 1, "が開けません."},
      // (The cut range keeps a wrongly accepted folder from being written to.)
      {"empty output folder", {"--cut", "100000:100010", plain->vro, ""}, 65,
       "エラー: 出力先フォルダはフルパス（例：/home/user/VR_DATA）で指定してください."},
      {"old files deleted", {"--chapters", "none", "--delete-old", plain->vro, old}, 0, "正常終了しました."},
      {"NTSC and PAL recordings", {"--chapters", "none", mixed->vro, folder.File("g")}, 102,
       "NTSCとPALの映像が混在しています.\n映像方式ごとに分けて変換してください."},
      {"copy-protected recording", {"--chapters", "none", protectedRecording->vro, folder.File("h")}, 103,
       "エラー: この録画は著作権保護(CPRM)されているため変換できません."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CliRun run = RunConvert(c.args);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_NE((run.out + run.err).find(c.says), std::string::npos) << run.out << run.err;
  }
  // A plan ends as the conversion would, but for what only writing meets.
  const std::vector<Case> plans = {
      {"plan", {"--chapters", "none", plain->vro}, 0, "volume: 1 title, 1 chapter, "},
      {"plan, missing input", {folder.File("none.VRO")}, 65, "入力ファイルが存在しません."},
      {"plan, damaged, question unanswered", {"--chapters", "none", damaged->vro}, 3, "の内容が異常です"},
      {"plan, damaged, --accept-damaged", {"--chapters", "none", "--accept-damaged", damaged->vro}, 0,
       "volume: 1 title"},
      {"plan, cut range beyond the end", {"--cut", "100000:100010", plain->vro}, 1, "が開けません."},
      {"plan, old files stay", {"--chapters", "none", plain->vro, old}, 0, "VTS_01_1.VOB"},
      {"plan, unknown option", {"--iso", "x.iso", plain->vro}, 64, "Try 'kestrel-cli plan --help'."},
      {"plan, copy-protected", {"--chapters", "none", protectedRecording->vro}, 103, "protected: "},
  };
  for (const Case& c : plans) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"plan"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliRun run = testing::RunCli(args);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_NE((run.out + run.err).find(c.says), std::string::npos) << run.out << run.err;
  }
  EXPECT_FALSE(fs::exists(folder.File("b/VTS_01_1.VOB")));
  EXPECT_FALSE(fs::exists(folder.File("h"))) << "nothing is made for a protected recording";
  EXPECT_GT(fs::file_size(old + "VTS_01_1.VOB"), 3u);
}

// An output folder that cannot take the volume: convert says why (in the
// program's language), keeps what a failed run wrote and names it. A plan
// foresees a folder that cannot be written or made, says it as convert
// does and ends with its status; a full disk only the writes meet.
TEST(ConvertCommandStatusTest, AnOutputFolderThatCannotBeWrittenSaysWhy) {
  RecordingsThatAsk made;
  ASSERT_TRUE(made.plain);
  const std::string full = made.folder.File("full");
  testing::Tmpfs fullDisk(full, testing::TmpfsSizeFor(64 * 1024));
  if (!fullDisk.mounted()) GTEST_SKIP() << "tmpfs mount refused: " << fullDisk.error();
  const std::string ro = made.folder.File("ro");
  testing::Tmpfs readOnly(ro, "ro,size=64k");
  ASSERT_TRUE(readOnly.mounted()) << readOnly.error();
  const std::string file = made.plain->vro;
  const struct {
    const char* name;
    std::string output;
    int status;
    std::string says;
    int planStatus;
  } cases[] = {
      {"full disk", full, 4,
       "Information: An error occurred while writing the output files (VOB_##_#.VOB).\nThe disk is full.\n"
       "The volume in the output folder " + full + "/ is incomplete (the files written, VTS_01_1.VOB, are kept).\n",
       0},
      {"read-only folder", ro, 2,
       "Information: The output files cannot be created.\nThe folder " + ro + " cannot be written to.\n", 2},
      {"folder to be made in a read-only one", ro + "/new", 65,
       "Error: The output folder cannot be created.\nThe folder " + ro + " cannot be written to.\n", 65},
      {"folder to be made below a file", file + "/new", 65,
       "Error: The output folder cannot be created.\n" + file + " is not a folder.\n", 65},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CliRun plan = testing::RunCli({"plan", "--lang", "en", "--chapters", "none", file, c.output});
    EXPECT_EQ(plan.status, c.planStatus) << plan.out << plan.err;
    if (c.planStatus != 0) {
      EXPECT_NE((plan.out + plan.err).find(c.says), std::string::npos) << plan.out << plan.err;
      EXPECT_EQ(plan.out.find("volume: "), std::string::npos) << "a plan that convert would not carry out";
    }
    const CliRun run = RunConvert({"--lang", "en", "--chapters", "none", file, c.output});
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_NE((run.out + run.err).find(c.says), std::string::npos) << run.out << run.err;
  }
  EXPECT_GT(fs::file_size(full + "/VTS_01_1.VOB"), 0u) << "what was written is kept";
}

// A VRO cut short behind its management file: plan and convert say how many
// of the recordings it describes the input holds, and convert makes the
// volume of what is there. The whole recording, and a cut range of it, say
// nothing.
TEST(ConvertCommandStatusTest, ARecordingCutShortIsSaidAndWhatIsThereConverted) {
  testing::TempFolder folder;
  RecordingRecipe recipe;
  recipe.recordings = {testing::Part(2), testing::Part(2), testing::Part(2)};
  const auto whole = testing::MakeRecording(recipe, folder.File("whole"));
  const auto cut = testing::MakeRecording(recipe, folder.File("cut"));
  ASSERT_TRUE(whole && cut);
  fs::resize_file(cut->vro, fs::file_size(cut->vro) / 4 / 2048 * 2048);  // within the first recording
  const std::string note = "VR_MANGR.IFO describes 3 recordings (cells), but the input holds only 1 (the input file "
                           "may be cut short).";
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::string input;
    bool said;
  } cases[] = {
      {"cut short", {}, cut->vro, true},
      {"whole", {}, whole->vro, false},
      {"a cut range of the whole", {"--cut", "0:100"}, whole->vro, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = folder.File("out" + std::to_string(n++));
    for (const std::string command : {"plan", "convert"}) {
      std::vector<std::string> args = {command, "--lang", "en", "--chapters", "inherit"};
      args.insert(args.end(), c.options.begin(), c.options.end());
      args.insert(args.end(), {c.input, out});
      const CliRun run = testing::RunCli(args);
      EXPECT_EQ(run.status, 0) << command << run.out << run.err;
      EXPECT_EQ(run.err.find(note) != std::string::npos, c.said) << command << run.out << run.err;
    }
    EXPECT_GT(fs::file_size(out + "/VTS_01_1.VOB"), 0u);
  }
}

// Converting into the recording's own folder with --delete-old: old output
// goes, the recording stays byte for byte (RunConvert checks every file of
// it), whether it is a VRO beside the recorder's files or a recording named
// *.vob in the output folder.
TEST(ConvertCommandStatusTest, RecordingInTheOutputFolderIsNeverDeleted) {
  testing::TempFolder folder;
  RecordingRecipe recipe;
  recipe.recordings = {testing::Part(2, {1})};
  recipe.ifo = "beside";
  auto beside = testing::MakeRecording(recipe, folder.File("rec"));
  recipe.ifo = "none";
  recipe.vroName = "take.vob";
  auto renamed = testing::MakeRecording(recipe, folder.File("vob"));
  ASSERT_TRUE(beside && renamed);
  fs::copy_file(beside->ifo, folder.File("rec/VR_MANGR.BUP"));
  testing::WriteWholeFile(folder.File("rec/VTS_01_1.VOB"), "old");
  testing::WriteWholeFile(folder.File("vob/VTS_01_1.VOB"), "old");

  const CliRun inRecordingFolder = RunConvert({"--delete-old", beside->vro, folder.File("rec")});
  EXPECT_EQ(inRecordingFolder.status, 0) << inRecordingFolder.err;
  const CliRun renamedInput = RunConvert({"--delete-old", "--chapters", "none", renamed->vro, folder.File("vob")});
  EXPECT_EQ(renamedInput.status, 0) << renamedInput.err;
  for (const char* f : {"rec/VR_MOVIE.VRO", "rec/VR_MANGR.IFO", "rec/VR_MANGR.BUP", "vob/take.vob"}) {
    EXPECT_TRUE(fs::exists(folder.File(f))) << f;
  }
  for (const char* f : {"rec/VIDEO_TS.IFO", "vob/VIDEO_TS.IFO"}) EXPECT_TRUE(fs::exists(folder.File(f))) << f;
  EXPECT_EQ(ListVolume(folder.File("rec")).size(), 1u);

  // The check itself sees a recording that changed.
  testing::RecordingGuard guard;
  guard.AddCommandWords({folder.File("vob")});
  guard.AddCommandWords({renamed->vro});
  fs::resize_file(renamed->vro, 2048);
  EXPECT_EQ(guard.Changes(), renamed->vro + " changed\n");
}

// A question answered No only because nothing could answer it (no option,
// no terminal) is followed by the option that answers it.
TEST(ConvertCommandQuestionTest, AnUnansweredQuestionNamesItsOption) {
  RecordingsThatAsk made;
  auto& [folder, recipe, damaged, plain, old] = made;
  ASSERT_TRUE(damaged && plain);

  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* option;
  };
  const std::vector<Case> cases = {
      {"old files", {"--chapters", "none", plain->vro, old}, "--delete-old"},
      {"no VR_MANGR.IFO", {"--chapters", "inherit", plain->vro, folder.File("b")}, "--without-chapters"},
      {"damaged pack", {"--chapters", "none", damaged->vro, folder.File("c")}, "--accept-damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CliRun run = RunConvert(c.args);
    const std::string said = run.out + run.err;
    const size_t no = said.find("[y/N] n\n");
    ASSERT_NE(no, std::string::npos) << said;
    const std::string next = said.substr(no + 8, said.find('\n', no + 8) - (no + 8));
    EXPECT_NE(next.find(c.option), std::string::npos) << next;
    EXPECT_NE(next.find("No"), std::string::npos) << next;
  }
  // An option's answer needs no note.
  const CliRun answered = RunConvert({"--chapters", "none", "--delete-old", plain->vro, old});
  EXPECT_EQ((answered.out + answered.err).find("no terminal"), std::string::npos);
}

// A plan into a folder that holds an old volume deletes nothing and asks
// nothing, but says what convert would do with it.
TEST(ConvertCommandQuestionTest, APlanSaysWhatConvertWouldDoWithOldFiles) {
  RecordingsThatAsk made;
  auto& [folder, recipe, damaged, plain, old] = made;
  ASSERT_TRUE(plain);
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"plan", "--chapters", "none", plain->vro, old}, "convert asks before it deletes them (--delete-old answers Yes)"},
      {{"plan", "--chapters", "none", "--delete-old", plain->vro, old}, "convert deletes them first"},
      {{"plan", "--chapters", "none", plain->vro, folder.File("new/")}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back() + (c.says.empty() ? "" : " " + c.says));
    const CliRun run = testing::RunCli(c.args);
    EXPECT_EQ(run.status, 0) << run.err;
    const size_t note = run.err.find(" already holds 1 old *.VOB, *.IFO and *.BUP file: ");
    if (c.says.empty()) {
      EXPECT_EQ(note, std::string::npos) << run.err;
    } else {
      EXPECT_NE(note, std::string::npos) << run.err;
      EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    EXPECT_EQ(testing::ReadWholeFile(old + "VTS_01_1.VOB"), "old");
  }
  EXPECT_FALSE(fs::exists(folder.File("new")));
}

// A saved settings file is taken as the main dialog takes it: a flag that is
// not 0 is set, a choice outside its group is the group's last choice, and a
// chapter interval outside 30 to 600 seconds is refused.
TEST(ConvertCommandSettingsTest, SettingsFileValuesAreTakenAsTheDialogTakesThem) {
  testing::TempFolder folder;
  RecordingRecipe recipe;
  recipe.recordings = {testing::Part(4, {2}), testing::Part(3)};
  recipe.pieces = 3;
  auto made = testing::MakeRecording(recipe, folder.path());
  ASSERT_TRUE(made);
  auto settingsFile = [&](const std::string& name, auto change) {
    ConversionSettings s = DefaultSettings(ProgramPaths{folder.path(), "", ""});
    change(s);
    SettingsBlock block;
    EncodeSettings(s, block);
    std::string bytes(kSettingsHeader);
    bytes.append(reinterpret_cast<const char*>(block.data()), block.size());
    EXPECT_TRUE(testing::WriteWholeFile(folder.File(name), bytes));
    return folder.File(name);
  };

  const std::string odd = settingsFile("odd.DAT", [](ConversionSettings& s) {
    s.readFollowingFiles = 2;  // set
    s.playbackMode = 7;        // repeat within the title, the last choice
    s.chapterMode = 0;
  });
  const std::string out = folder.File("out/");
  CliRun run = RunConvert({"--settings", odd, made->pieces[0].path, out});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto titles = ListVolume(out);
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_EQ(titles[0].chapters.size(), 3u) << "all three pieces converted";
  // Repeating within the title leaves out the menu chain: three sectors.
  EXPECT_EQ(fs::file_size(out + "VIDEO_TS.IFO"), 3u * 2048);

  for (int32_t interval : {0, 29, 601}) {
    SCOPED_TRACE(interval);
    const std::string bad = settingsFile("bad.DAT", [&](ConversionSettings& s) {
      s.chapterMode = 1;
      s.chapterInterval = interval;
    });
    run = RunConvert({"--settings", bad, made->pieces[0].path, folder.File("bad")});
    EXPECT_EQ(run.status, 65);
    EXPECT_NE(run.err.find("エラー: チャプター設定が正しくありません（間隔の有効値：30～600秒）."), std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(folder.File("bad")));
    // An option given on the command line overrides the file.
    run = RunConvert({"--settings", bad, "--chapters", "none", made->pieces[0].path, folder.File("good")});
    EXPECT_EQ(run.status, 0) << run.err;
    fs::remove_all(folder.File("good"));
  }

  // What is wrong with a file that gives no settings is said as it is.
  ASSERT_TRUE(testing::WriteWholeFile(folder.File("short.DAT"), "KESTREL"));
  const struct {
    std::string file, says;
  } unreadable[] = {
      {folder.File("none.DAT"), "none.DAT' cannot be read: there is no such file"},
      {folder.path(), "' is a folder, not a settings file"},
      {folder.File("short.DAT"), "short.DAT' is not a settings file of this version"},
  };
  for (const auto& u : unreadable) {
    run = RunConvert({"--settings", u.file, made->pieces[0].path, folder.File("never")});
    EXPECT_EQ(run.status, 64);
    EXPECT_NE(run.err.find(u.says), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(folder.File("never")));
  }
}

// A ".." after a symbolic link goes where the system takes it: to the parent
// of the link's target.
TEST(ConvertCommandPathTest, DotDotFollowsSymbolicLinks) {
  testing::TempFolder folder;
  RecordingRecipe recipe;
  recipe.recordings = {testing::Part(2)};
  recipe.ifo = "none";
  auto made = testing::MakeRecording(recipe, folder.File("rec"));
  ASSERT_TRUE(made);
  fs::create_directories(folder.File("deep/inner"));
  fs::create_symlink(folder.File("deep/inner"), folder.File("link"));
  const CliRun run =
      RunConvert({"--chapters", "none", made->vro, folder.path() + "/./link/../out"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::exists(folder.File("deep/out/VIDEO_TS.IFO")));
  EXPECT_FALSE(fs::exists(folder.File("out")));
}

// ---------------------------------------------------------------------------
// Runs on a large input, watched while they run: the progress bar on a
// terminal, and Ctrl-C.

// Writes `copies` copies of `vro` as `pieces` following files VR_MOVIE.VR1 ...
// (split at sector boundaries); returns the first piece's path.
std::string WriteCopiesAsPieces(const std::string& vro, int copies, int pieces, const std::string& folder,
                                uint64_t& total) {
  const std::vector<uint8_t> unit = testing::FileContents(vro);
  std::vector<uint8_t> all;
  for (int i = 0; i < copies; ++i) all.insert(all.end(), unit.begin(), unit.end());
  total = all.size();
  const size_t sectors = all.size() / 2048;
  for (int p = 0; p < pieces; ++p) {
    const size_t from = sectors * size_t(p) / size_t(pieces) * 2048;
    const size_t to = sectors * size_t(p + 1) / size_t(pieces) * 2048;
    testing::WriteWholeFile(folder + "VR_MOVIE.VR" + std::to_string(p + 1), all.data() + from, to - from);
  }
  return folder + "VR_MOVIE.VR1";
}

// A running `kestrel-cli convert` whose standard error is `errFd` (a pipe or
// a terminal); standard input is /dev/null.
pid_t StartConvert(const std::vector<std::string>& args, int errFd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  const pid_t pid = testing::SpawnProgram(KESTREL_CLI_PATH, ConvertWords(args), actions);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Reads what is there within `ms` milliseconds; false at the end of the output.
bool ReadSome(int fd, std::string& text, int ms) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, ms) <= 0) return true;
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n <= 0) return false;
  text.append(buffer, size_t(n));
  return true;
}

int WaitStatus(pid_t pid, bool* signalled = nullptr) {
  int wstatus = 0;
  if (::waitpid(pid, &wstatus, 0) != pid) return -1;
  if (signalled) *signalled = WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGINT;
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

struct LargeInput {
  testing::TempFolder folder;
  std::string first;
  uint64_t bytes = 0;
  bool Make() {
    RecordingRecipe recipe;
    recipe.recordings = {testing::Part(4)};
    recipe.videoKbps = 8000;
    recipe.gopFrames = 3;  // many VOBUs: a pointer pass that takes a while
    recipe.ifo = "none";
    auto made = testing::MakeRecording(recipe, folder.File("unit"));
    if (!made) return false;
    first = WriteCopiesAsPieces(made->vro, 60, 3, folder.File(""), bytes);
    return bytes > 150'000'000;
  }
};

// A conversion on a terminal (a pseudo-terminal the test reads), slowed
// down by letting it run only in short slices, so that lines and signals
// can be placed at chosen points whatever the speed of the machine.
struct TerminalRun {
  int master = -1;
  pid_t pid = -1;
  std::string text;  // all that was drawn so far

  bool Start(const std::vector<std::string>& args) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return false;
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    if (terminal < 0) return false;
    pid = StartConvert(args, terminal);
    ::close(terminal);
    return pid > 0;
  }
  // Lets the program run for `slice`, then holds it and takes what it drew.
  void Slice(std::chrono::microseconds slice) {
    ::kill(pid, SIGCONT);
    std::this_thread::sleep_for(slice);
    ::kill(pid, SIGSTOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    while (Drain()) {
    }
  }
  bool Drain() {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) return false;
    text.append(buffer, size_t(n));
    return true;
  }
  // Lets it run to its end; the exit status, or -1 when a signal ended it.
  int Finish(bool* interrupted = nullptr) {
    ::kill(pid, SIGCONT);
    while (ReadSome(master, text, 5000)) {
    }
    ::close(master);
    return WaitStatus(pid, interrupted);
  }
  bool Shows(std::string_view what) const { return text.find(what) != std::string::npos; }
};

// The bar lines drawn so far, each without its carriage return.
std::vector<std::string> BarLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  while ((from = text.find('\r', from)) != std::string::npos) {
    ++from;
    // The terminal ends every line of text with "\r\n": that is no bar.
    if (from < text.size() && text[from] == '\n') continue;
    lines.push_back(text.substr(from, text.find_first_of("\r\n", from) - from));
  }
  return lines;
}

// On a terminal the bar shows the percentage, the speed and the time left,
// worked out over the sectors of all following files: speed × time left is
// the amount of work still to do. (The program runs slowed down, so that the
// time left is long enough to be read precisely.)
TEST(ConvertCommandProgressTest, TerminalBarShowsSpeedAndTimeLeftOverAllFiles) {
  LargeInput input;
  ASSERT_TRUE(input.Make());
  TerminalRun run;
  ASSERT_TRUE(run.Start({"--chapters", "none", "--following-files", input.first, input.folder.File("out")}));
  // Held as soon as the window shows, until the bar is drawn once (the
  // start of its rate); then held for three seconds.
  while (BarLines(run.text).empty() && ReadSome(run.master, run.text, 5000)) {
  }
  ::kill(run.pid, SIGSTOP);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  const size_t captionLines = BarLines(run.text).size();
  for (int i = 0; i < 1000 && BarLines(run.text).size() == captionLines; ++i) {
    run.Slice(std::chrono::microseconds(500));
  }
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const size_t heldLines = BarLines(run.text).size();
  EXPECT_EQ(run.Finish(), 0) << run.text;

  // The first line drawn after the hold.
  const std::vector<std::string> lines = BarLines(run.text);
  ASSERT_GT(lines.size(), heldLines) << run.text;
  const std::string& shown = lines[heldLines];
  double percent = 0, mbPerSecond = 0;
  int h = 0, m = 0, sec = 0;
  const size_t figures = shown.find("] ");
  ASSERT_TRUE(shown.starts_with("DVD-Video Volume作成中")) << shown;
  ASSERT_NE(figures, std::string::npos) << shown;
  ASSERT_EQ(std::sscanf(shown.c_str() + figures + 2, "%lf%% %lf MB/s 残り %d:%d:%d", &percent, &mbPerSecond, &h, &m,
                        &sec), 5)
      << shown;
  const double secondsLeft = h * 3600 + m * 60 + sec;
  ASSERT_GE(secondsLeft, 4) << shown;
  const double work = mbPerSecond * 1e6 * secondsLeft / (1 - percent / 100);
  EXPECT_NEAR(work / double(input.bytes), 1.0, 0.2) << shown;
  // The pointer pass has no amount of bytes: it shows its own rate.
  // (The line drawn when the caption changes still shows the bar before.)
  bool captionChanged = false;
  for (const std::string& line : BarLines(run.text)) {
    const bool pointerPass = line.starts_with("VOBUﾎﾟｲﾝﾀ更新中");
    if (pointerPass && captionChanged) {
      EXPECT_EQ(line.find("MB/s"), std::string::npos) << line;
    }
    captionChanged = pointerPass;
  }
}

// Two runs into one folder: the second stops at once with its message,
// deletes nothing and asks nothing; the first goes on to a complete volume.
TEST(ConvertCommandFolderTest, SecondRunIntoTheSameFolderStopsAtOnce) {
  LargeInput input;
  ASSERT_TRUE(input.Make());
  const std::string out = input.folder.File("out/");
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t first = StartConvert({"--chapters", "none", "--following-files", input.first, out}, pipeFds[1]);
  ::close(pipeFds[1]);
  ASSERT_GT(first, 0);
  std::string text;
  // Looked for every 10 ms, not only when the run prints: a quiet run may
  // write its whole title between two of its lines.
  while (!fs::exists(out + "VTS_01_1.VOB") && ReadSome(pipeFds[0], text, 10)) {
  }
  // Held mid-run, whatever the speed of the machine.
  ::kill(first, SIGSTOP);
  const bool running = !fs::exists(out + "VIDEO_TS.IFO");

  const CliRun second = RunConvert({"--delete-old", "--chapters", "none", input.first, out});
  ::kill(first, SIGCONT);
  ASSERT_TRUE(running) << "the first run ended before it could be held";
  EXPECT_EQ(second.status, 65) << second.err;
  // Only the attributes taken from the recording are said before it.
  EXPECT_TRUE(second.err.ends_with("エラー: 出力先フォルダは別の変換処理で使用中です.\n")) << second.err;
  EXPECT_EQ(second.err.find("DVD-Video Volume作成中"), std::string::npos) << second.err;
  EXPECT_TRUE(fs::exists(out + "VTS_01_1.VOB"));

  while (ReadSome(pipeFds[0], text, 5000)) {
  }
  ::close(pipeFds[0]);
  EXPECT_EQ(WaitStatus(first), 0) << text;
  EXPECT_NE(text.find("情報: 正常終了しました."), std::string::npos) << text;
  const std::vector<ListedTitle> titles = ListVolume(out);
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_GT(titles[0].seconds, 60);
}

// Each stage of a run shows its caption once: the building of each title,
// then its pointer pass; a plan, which builds nothing, shows none. On a
// terminal the last bar, right above the success line, is full.
TEST(ConvertCommandProgressTest, EachCaptionShowsOncePerStage) {
  testing::TempFolder folder;
  RecordingRecipe recipe;
  recipe.recordings = {testing::Part(2), testing::Part(2)};
  recipe.ifo = "none";
  auto made = testing::MakeRecording(recipe, folder.File("in"));
  ASSERT_TRUE(made);

  // Without a terminal every caption is one line.
  const CliRun logged = RunConvert({"--chapters", "none", "--titles", "multiple", made->vro, folder.File("log")});
  ASSERT_EQ(logged.status, 0) << logged.err;
  std::vector<std::string> captions;
  for (size_t from = 0, to; (to = logged.err.find('\n', from)) != std::string::npos; from = to + 1) {
    const std::string line = logged.err.substr(from, to - from);
    if (line == "DVD-Video Volume作成中" || line == "VOBUﾎﾟｲﾝﾀ更新中") captions.push_back(line);
  }
  EXPECT_EQ(captions, (std::vector<std::string>{"DVD-Video Volume作成中", "VOBUﾎﾟｲﾝﾀ更新中",
                                                "DVD-Video Volume作成中", "VOBUﾎﾟｲﾝﾀ更新中"}))
      << logged.err;
  const CliRun plan = testing::RunCli({"plan", "--chapters", "none", "--titles", "multiple", made->vro});
  ASSERT_EQ(plan.status, 0) << plan.err;
  EXPECT_NE(plan.out.find("volume: 2 titles"), std::string::npos) << plan.out;
  for (const char* caption : {"作成中", "更新中"}) {
    EXPECT_EQ(plan.err.find(caption), std::string::npos) << plan.err;
    EXPECT_EQ(plan.out.find(caption), std::string::npos) << plan.out;
  }

  TerminalRun run;
  ASSERT_TRUE(run.Start({"--chapters", "none", "--titles", "multiple", made->vro, folder.File("out")}));
  ASSERT_EQ(run.Finish(), 0) << run.text;
  std::string last;
  for (const std::string& line : BarLines(run.text)) {
    if (line.find(" [") != std::string::npos) last = line;
  }
  EXPECT_TRUE(last.starts_with("VOBUﾎﾟｲﾝﾀ更新中 [" + std::string(30, '#') + "] 100.0%")) << run.text;
  EXPECT_NE(run.text.find("情報: 正常終了しました."), std::string::npos) << run.text;
}

TEST(ConvertCommandInterruptTest, SecondCtrlCEndsTheProgramWhileThePointerPassRuns) {
  LargeInput input;
  ASSERT_TRUE(input.Make());
  TerminalRun run;
  ASSERT_TRUE(run.Start({"--chapters", "none", "--following-files", input.first, input.folder.File("out")}));
  for (int i = 0; i < 20000 && !run.Shows("VOBUﾎﾟｲﾝﾀ更新中"); ++i) run.Slice(std::chrono::microseconds(100));
  ASSERT_TRUE(run.Shows("VOBUﾎﾟｲﾝﾀ更新中")) << run.text;
  // (Lines said before the bar end before it.)
  if (run.text.find('\n', run.text.find("DVD-Video Volume作成中")) != std::string::npos) {
    run.Finish();
    GTEST_SKIP() << "the pointer pass ended before it could be held";
  }
  const size_t before = run.text.size();
  ::kill(run.pid, SIGINT);
  // The window closes at the pass's next dispatch: its bar line ends. A
  // loaded machine may hold the program in a disk read for many slices.
  for (int i = 0; i < 20000 && run.text.find('\n', before) == std::string::npos; ++i) {
    run.Slice(std::chrono::microseconds(100));
  }
  ASSERT_NE(run.text.find('\n', before), std::string::npos) << run.text;
  ::kill(run.pid, SIGINT);
  bool interrupted = false;
  const int status = run.Finish(&interrupted);
  // The pass may still have ended on its own before the first signal was
  // seen: then its last bar, the one the line ends with, is the full one.
  const size_t lineEnd = run.text.find('\n', before);
  const size_t lastBar = run.text.rfind("VOBUﾎﾟｲﾝﾀ更新中", lineEnd);
  if (!interrupted && status == 0 && run.text.substr(lastBar, lineEnd - lastBar).find("100.0%") != std::string::npos)
    GTEST_SKIP() << "the pointer pass ended before the first Ctrl-C reached it";
  EXPECT_TRUE(interrupted) << "status " << status << ": " << run.text;
}

// From a drive that gives 2 MB/s, the looks at the input before the
// conversion (the first 16 MiB, read for scrambled packs) take some eight
// seconds, and no progress window is there yet to close: a Ctrl-C
// meanwhile ends them, and the run stops as a stopped conversion does
// before a window or a file is made.
TEST(ConvertCommandInterruptTest, CtrlCWhileTheInputIsLookedAtStopsAtOnce) {
  testing::TempFolder folder;
  uint64_t bytes = 0;
  {
    RecordingRecipe recipe;
    recipe.recordings = {testing::Part(4)};
    recipe.videoKbps = 8000;
    recipe.ifo = "none";
    auto made = testing::MakeRecording(recipe, folder.File("unit"));
    ASSERT_TRUE(made);
    std::filesystem::create_directory(folder.File("in"));
    WriteCopiesAsPieces(made->vro, 8, 1, folder.File("in/"), bytes);
  }
  ASSERT_GT(bytes, uint64_t{20} << 20);
  testing::ReadErrorMount mount(folder.File("in"), "", 0, folder.File("mnt"), 2e6);
  if (!mount.mounted()) GTEST_SKIP() << "no FUSE mount here (read-error-fs and /dev/fuse are needed)";

  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t pid = StartConvert({"--chapters", "none", folder.File("mnt/VR_MOVIE.VR1"), folder.File("out")}, pipeFds[1]);
  ::close(pipeFds[1]);
  ASSERT_GT(pid, 0);
  std::string text;
  // Well inside the eight seconds, once the interrupt is taken.
  ReadSome(pipeFds[0], text, 1000);
  ::kill(pid, SIGINT);
  while (ReadSome(pipeFds[0], text, 5000)) {
  }
  ::close(pipeFds[0]);
  EXPECT_EQ(WaitStatus(pid), 200) << text;
  EXPECT_NE(text.find("情報: 変換処理を中止しました.\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("DVD-Video Volume作成中"), std::string::npos) << "the run went on to the conversion: " << text;
  EXPECT_FALSE(fs::exists(folder.File("out/VTS_01_1.VOB")));
}

// Ctrl-C closes the progress window, and so does a termination request
// (SIGTERM): the conversion stops with its message and exit status 200.
TEST(ConvertCommandInterruptTest, CtrlCAndTerminationStopTheConversion) {
  LargeInput input;
  ASSERT_TRUE(input.Make());
  for (const auto& [signalNumber, out] : {std::pair{SIGINT, "out-int"}, std::pair{SIGTERM, "out-term"}}) {
    SCOPED_TRACE(out);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t pid = StartConvert({"--chapters", "none", "--following-files", input.first,
                                    input.folder.File(out)}, pipeFds[1]);
    ::close(pipeFds[1]);
    ASSERT_GT(pid, 0);
    std::string text;
    while (text.find("DVD-Video Volume作成中") == std::string::npos && ReadSome(pipeFds[0], text, 5000)) {
    }
    ::kill(pid, signalNumber);
    while (ReadSome(pipeFds[0], text, 5000)) {
    }
    ::close(pipeFds[0]);
    EXPECT_EQ(WaitStatus(pid), 200) << text;
    EXPECT_NE(text.find("情報: 変換処理を中止しました.\n"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(input.folder.File(std::string(out) + "/VIDEO_TS.IFO")));
  }
}

}  // namespace
}  // namespace kestrel
