// kestrel-cli info, run as a program on recordings made by make-dvdvr and
// on the recorder's own VR_MANGR.IFO.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_test_support.h"
#include "platform/console_ui.h"
#include "testing/recordings.h"
#include "testing/temp_folder.h"

namespace kestrel {
namespace {

using testing::CliRun;
using testing::HasLine;
using testing::RunCli;

// Number of I pictures as ffprobe decodes them: every VOBU of a recording
// starts with one, and no other picture is an I picture.
std::optional<int> IntraPictures(const std::string& path) {
  std::string listing;
  if (testing::RunProgram({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                           "frame=pict_type", "-of", "csv=p=0", path},
                          &listing) != 0) {
    return std::nullopt;
  }
  int count = 0;
  std::istringstream in(listing);
  for (std::string l; std::getline(in, l);) count += l.rfind("I", 0) == 0 ? 1 : 0;
  return count;
}

// The lines jq's `program` makes of `json` (written to a file of `folder`).
std::vector<std::string> JqLines(const testing::TempFolder& folder, const std::string& json, const std::string& program) {
  std::vector<std::string> lines;
  if (!testing::WriteWholeFile(folder.File("info.json"), json)) return lines;
  std::string flat;
  if (testing::RunProgram({"jq", "-r", program, folder.File("info.json")}, &flat) != 0) return lines;
  std::istringstream in(flat);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string SectorsLine(const std::string& path, int64_t sectors) {
  return "  " + path + "  " + std::to_string(sectors) + " sectors";
}

TEST(InfoCommandTest, RecordersManagementFile) {
  KESTREL_SHARED_DATA_FILE_OR_SKIP(recordersFile, "VR_MANGR.IFO");
  testing::TempFolder folder;
  testing::RecordingRecipe recipe;
  recipe.recordings = {testing::Part(2.0)};
  recipe.keepVro = true;
  recipe.ifo = "none";
  std::optional<testing::MadeRecording> made = testing::MakeRecording(recipe, folder.path());
  ASSERT_TRUE(made);
  std::filesystem::copy_file(recordersFile, folder.File("VR_MANGR.IFO"));

  const CliRun run = RunCli({"info", made->vro});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(HasLine(run.out, "files: 1")) << run.out;
  EXPECT_TRUE(HasLine(run.out, SectorsLine(made->vro, made->totalSectors))) << run.out;
  EXPECT_TRUE(HasLine(run.out, "total: " + std::to_string(made->totalSectors) + " sectors")) << run.out;
  std::optional<int> vobus = IntraPictures(made->vro);
  ASSERT_TRUE(vobus);
  EXPECT_TRUE(HasLine(run.out, "VOBUs: " + std::to_string(*vobus))) << run.out;
  EXPECT_TRUE(HasLine(run.out, "stream: with its own navigation packs")) << run.out;
  // As xxd shows the recorder's file: three cells, each starting at 0x59DB.
  EXPECT_TRUE(HasLine(run.out, "VR_MANGR.IFO: 3 programs, 3 cells")) << run.out;
  EXPECT_TRUE(HasLine(run.out, "  cell 1: 3 entry points")) << run.out;
  EXPECT_TRUE(HasLine(run.out, "  cell 2: 5 entry points")) << run.out;
  EXPECT_TRUE(HasLine(run.out, "  cell 3: 2 entry points")) << run.out;
  EXPECT_TRUE(HasLine(run.out, "         23003  0:00:00.255")) << run.out;
  EXPECT_TRUE(HasLine(run.out, "     116518382  0:21:34.648")) << run.out;
  EXPECT_TRUE(HasLine(run.out, "     156680504  0:29:00.894")) << run.out;
}

// A folder stands for its recording: the shared folder holds the recorder's
// management file alone, a made folder a VRO beside its own.
TEST(InfoCommandTest, FolderOfTheManagementFileAlone) {
  KESTREL_SHARED_DATA_FILE_OR_SKIP(recordersFile, "VR_MANGR.IFO");
  // Cells alone are no recording: shown, but the command fails.
  const CliRun shared = RunCli({"info", testing::SharedDataFolder()});
  EXPECT_EQ(shared.status, 1) << shared.err;
  EXPECT_TRUE(HasLine(shared.out, "files: no VRO file in this folder")) << shared.out;
  EXPECT_TRUE(HasLine(shared.out, "VR_MANGR.IFO: 3 programs, 3 cells")) << shared.out;
  EXPECT_TRUE(HasLine(shared.out, "     162127946  0:30:01.421")) << shared.out;
  EXPECT_TRUE(HasLine(shared.out, "programs: 3")) << shared.out;

  // The recorder's three programs, their names turned from Shift-JIS into
  // UTF-8, with the dates of their recordings and their lengths.
  testing::TempFolder folder;
  const CliRun json = RunCli({"info", "--json", testing::SharedDataFolder()});
  const std::vector<std::string> lines =
      JqLines(folder, json.out, ".programs[] | \"\\(.number) \\(.recorded) \\(.seconds|floor) \\(.cells) \\(.name)\"");
  ASSERT_EQ(lines.size(), 3u) << json.out;
  const char* starts[] = {"1 2019-01-01 01:30:00 1803 [1] ", "2 2019-01-08 01:30:00 1802 [2] ",
                          "3 2019-01-15 01:30:00 1799 [3] "};
  const char* names[] = {"ＴＶ「１００時間耐久ゲームセンター", "ＴＶ「１００時間耐久ゲームセンター", "ＴＶ▽わらしべ長者ｉｎ帯広"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(lines[i].rfind(starts[i], 0), 0u) << lines[i];
    EXPECT_NE(lines[i].find(names[i]), std::string::npos) << lines[i];
  }
}

// A copy-protected recording is shown as such, and as JSON.
TEST(InfoCommandTest, ProtectedRecording) {
  testing::TempFolder folder;
  testing::RecordingRecipe recipe;
  recipe.recordings = {testing::Part(1.0)};
  auto made = testing::MakeRecording(recipe, folder.path());
  ASSERT_TRUE(made);
  const int64_t scrambled = testing::ScramblePacks(made->vro);
  ASSERT_GT(scrambled, 0);
  const CliRun run = RunCli({"info", made->vro});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(HasLine(run.out, "protected: " + std::to_string(scrambled) +
                                   " scrambled packs (CPRM): the recording cannot be converted"))
      << run.out;
  const CliRun json = RunCli({"info", "--json", made->vro});
  EXPECT_NE(json.out.find("\"scrambledPacks\": " + std::to_string(scrambled) + ", \"protected\": true"),
            std::string::npos)
      << json.out;
}

TEST(InfoCommandTest, FolderAsInput) {
  testing::TempFolder folder;
  testing::RecordingRecipe recipe;
  recipe.recordings = {testing::Part(2.0, {1.0})};
  ASSERT_TRUE(testing::MakeRecording(recipe, folder.path()));
  const CliRun sample = RunCli({"info", folder.path()});
  ASSERT_EQ(sample.status, 0) << sample.err;
  EXPECT_TRUE(HasLine(sample.out, "files: 1")) << sample.out;
  EXPECT_TRUE(HasLine(sample.out, "  cell 1: 2 entry points")) << sample.out;
  // A management file without program names or cell times says so.
  EXPECT_TRUE(HasLine(sample.out, "  program 1: (no name), recorded unknown, length unknown")) << sample.out;

  testing::TempFolder empty;
  const CliRun none = RunCli({"info", empty.path()});
  EXPECT_NE(none.status, 0);
  EXPECT_NE(none.err.find("no recording in " + empty.path()), std::string::npos) << none.err;
}

TEST(InfoCommandTest, SplitRecordingWithoutNavigationPacks) {
  testing::TempFolder folder;
  testing::RecordingRecipe recipe;
  recipe.recordings = {testing::Part(2.0, {1.0}), testing::Part(1.0)};
  recipe.mux = "vob";
  recipe.pieces = 3;
  std::optional<testing::MadeRecording> made = testing::MakeRecording(recipe, folder.path());
  ASSERT_TRUE(made);
  ASSERT_EQ(made->pieces.size(), 3u);

  const CliRun run = RunCli({"info", "--following-files", made->pieces[0].path});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(HasLine(run.out, "files: 3")) << run.out;
  int64_t total = 0;
  for (const testing::MadeFileInfo& piece : made->pieces) {
    EXPECT_TRUE(HasLine(run.out, SectorsLine(piece.path, piece.sectors))) << run.out;
    total += piece.sectors;
  }
  EXPECT_TRUE(HasLine(run.out, "total: " + std::to_string(total) + " sectors")) << run.out;
  EXPECT_TRUE(HasLine(run.out, "stream: without navigation packs (a placeholder is made for every VOBU)"))
      << run.out;
  EXPECT_TRUE(HasLine(run.out, "VR_MANGR.IFO: 1 program, 2 cells")) << run.out;
  ASSERT_EQ(made->recordings.size(), 2u);
  for (uint32_t time : made->recordings[0].entryPointTimes) {
    EXPECT_NE(run.out.find(" " + std::to_string(time) + "  "), std::string::npos) << time << "\n" << run.out;
  }

  // Without the option only the chosen piece is read.
  const CliRun one = RunCli({"info", made->pieces[0].path});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_TRUE(HasLine(one.out, "files: 1")) << one.out;
}

TEST(InfoCommandTest, DiscImage) {
  testing::TempFolder folder;
  testing::RecordingRecipe recipe;
  recipe.recordings = {testing::Part(2.0, {1.0})};
  recipe.imageName = "DISC.I01";
  recipe.ifo = "image";
  recipe.keepVro = true;
  recipe.imageInserts = {{10, 5}};
  std::optional<testing::MadeRecording> made = testing::MakeRecording(recipe, folder.path());
  ASSERT_TRUE(made);
  ASSERT_EQ(made->imagePieces.size(), 1u);
  ASSERT_FALSE(std::filesystem::exists(folder.File("VR_MANGR.IFO")));

  const CliRun run = RunCli({"info", "--disc-image", made->imagePieces[0].path});
  ASSERT_EQ(run.status, 0) << run.err;
  // Only the recording's packs count; the file system and the management
  // information do not.
  EXPECT_TRUE(HasLine(run.out, "pack sectors: " + std::to_string(made->totalSectors) + " of " +
                                   std::to_string(made->imagePieces[0].sectors) + " sectors read"))
      << run.out;
  std::optional<int> vobus = IntraPictures(made->vro);
  ASSERT_TRUE(vobus);
  EXPECT_TRUE(HasLine(run.out, "VOBUs: " + std::to_string(*vobus))) << run.out;
  EXPECT_TRUE(HasLine(run.out, "VR_MANGR.IFO: 1 program, 1 cell")) << run.out;
  for (uint32_t time : made->recordings[0].entryPointTimes) {
    EXPECT_NE(run.out.find(" " + std::to_string(time) + "  "), std::string::npos) << time << "\n" << run.out;
  }

  // The same image read as a plain file: its other sectors are reported, and
  // what --disc-image would read.
  const CliRun plain = RunCli({"info", made->imagePieces[0].path});
  EXPECT_EQ(plain.status, 1);
  EXPECT_EQ(plain.err,
            "kestrel-cli info: DISC.I01 is named as a disc image piece but is read as a VRO; --disc-image reads "
            "only its packs, and VR_MANGR.IFO from inside it\nエラー: VR_MANGR.IFOが見つかりません.\n");
  EXPECT_TRUE(HasLine(plain.out, "sectors without a pack start code: " +
                                     std::to_string(made->imagePieces[0].sectors - made->totalSectors)))
      << plain.out;
}

TEST(InfoCommandTest, FailuresShowTheMessageAndFail) {
  testing::TempFolder folder;
  const std::string vro = folder.File("VR_MOVIE.VRO");
  std::string packs(4 * 2048, '\0');
  for (size_t s = 0; s < 4; ++s) packs.replace(s * 2048, 4, std::string("\0\0\1\xBA", 4));
  ASSERT_TRUE(testing::WriteWholeFile(vro, packs));

  struct Case {
    const char* purpose;
    std::optional<std::string> ifo;  // contents of VR_MANGR.IFO, none when empty
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no management file", std::nullopt, "VR_MANGR.IFOが見つかりません."},
      {"empty management file", std::string(), "VR_MANGR.IFOの読み込みでエラーが発生しました."},
      {"garbage", std::string(4096, 'x'), "VR_MANGR.IFOの形式が異常です（解析エラー）."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.purpose);
    std::filesystem::remove(folder.File("VR_MANGR.IFO"));
    if (c.ifo) {
      ASSERT_TRUE(testing::WriteWholeFile(folder.File("VR_MANGR.IFO"), *c.ifo));
    }
    const CliRun run = RunCli({"info", vro});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "エラー: " + c.message + "\n");
    EXPECT_TRUE(HasLine(run.out, SectorsLine(vro, 4))) << run.out;
    EXPECT_TRUE(HasLine(run.out, "VOBUs: 0")) << run.out;
  }

  const CliRun missing = RunCli({"info", folder.File("NONE.VRO")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "エラー: 入力ファイルが存在しません.\n");
  EXPECT_EQ(missing.out, "");
}

TEST(InfoCommandTest, CommandLine) {
  const CliRun help = RunCli({"info", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: kestrel-cli info [--following-files] [--disc-image] [--json] INPUT\n", 0), 0u)
      << help.out;

  const CliRun overall = RunCli({"--help"});
  EXPECT_EQ(overall.status, 0);
  EXPECT_NE(overall.out.find("  info "), std::string::npos) << overall.out;

  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"info"}, {"info", "--disc"}, {"info", "A.VRO", "B.VRO"}, {"unknown"}}) {
    const CliRun run = RunCli(args);
    EXPECT_EQ(run.status, 64) << (args.empty() ? "" : args.back());
    const bool info = !args.empty() && args[0] == "info";
    EXPECT_NE(run.err.find(info ? "Try 'kestrel-cli info --help'." : "usage: kestrel-cli"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
}  // namespace kestrel

namespace kestrel {
namespace {

// info --json holds what the text shows, read back by jq; what could not be
// read is null, and the command still fails.
TEST(InfoCommandJsonTest, JsonHoldsWhatTheTextShows) {
  testing::TempFolder folder;
  testing::RecordingRecipe recipe;
  recipe.recordings = {testing::Part(2.0, {1.0}), testing::Part(1.0)};
  recipe.pieces = 2;
  recipe.audio = "lpcm";
  recipe.aspect = "16:9";
  auto made = testing::MakeRecording(recipe, folder.File("rec"));
  ASSERT_TRUE(made);
  const CliRun text = RunCli({"info", folder.File("rec")});
  const CliRun json = RunCli({"info", "--json", folder.File("rec")});
  ASSERT_EQ(json.status, 0) << json.err;
  // jq writes the JSON's values as the text's lines.
  const std::vector<std::string> lines =
      JqLines(folder, json.out,
              "\"files: \\(.files|length)\", \"total: \\(.totalSectors) sectors\", "
              "\"VOBUs: \\(.vobus)\", \"video: \\(.video.width)x\\(.video.height), aspect "
              "\\(.video.aspect), \\(.video.standard) (NTSC)\", \"VR_MANGR.IFO: 1 program, \\(.cells|length) cells\", "
              "\"\\(.audio.format) \\(.audio.streamId) \\(.audio.substreamId)\"");
  ASSERT_EQ(lines.size(), 6u) << json.out;
  for (size_t i = 0; i < 5; ++i) EXPECT_TRUE(HasLine(text.out, lines[i])) << lines[i] << "\n" << text.out;
  EXPECT_EQ(lines[5], "LPCM 189 160");  // private stream 1, sub-stream 0xA0

  ASSERT_TRUE(testing::WriteWholeFile(folder.File("rec/VR_MANGR.IFO"), ""));
  const CliRun broken = RunCli({"info", "--json", folder.File("rec")});
  EXPECT_EQ(broken.status, 1);
  EXPECT_NE(broken.out.find("\"cells\": null}"), std::string::npos) << broken.out;
  EXPECT_NE(broken.err.find("VR_MANGR.IFOの読み込みでエラーが発生しました."), std::string::npos) << broken.err;
}

// A file name that is no UTF-8 still gives valid JSON, as Python's strict
// reader takes it: the name with U+FFFD for the bad bytes, and its exact
// bytes in hexadecimal beside it; a UTF-8 name (control characters
// included) has no such second member.
TEST(InfoCommandJsonTest, NamesThatAreNoUtf8GiveValidJson) {
  // Reads the JSON file argv[1], takes the name at the keys argv[2] (".",
  // a number for a list index) and compares it with the bytes argv[3] (hex).
  const std::string check =
      "import json, sys\n"
      "doc = json.loads(open(sys.argv[1], 'rb').read().decode('utf-8'))\n"
      "keys = sys.argv[2].split('.')\n"
      "holder = doc\n"
      "for k in keys[:-1]: holder = holder[int(k)] if k.isdigit() else holder[k]\n"
      "want = bytes.fromhex(sys.argv[3])\n"
      "name = holder[keys[-1]]\n"
      "assert name == want.decode('utf-8', 'replace'), name\n"
      "exact = holder.get(keys[-1] + 'Bytes')\n"
      "try:\n"
      "    want.decode('utf-8')\n"
      "    assert exact is None, exact\n"
      "except UnicodeDecodeError:\n"
      "    assert bytes.fromhex(exact) == want, exact\n";
  testing::TempFolder folder;
  const std::string checker = folder.File("check.py");
  ASSERT_TRUE(testing::WriteWholeFile(checker, check));
  const auto hex = [](const std::string& bytes) {
    std::string out;
    for (const unsigned char c : bytes) {
      static constexpr char kDigits[] = "0123456789abcdef";
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
    }
    return out;
  };
  for (const std::string& name : {std::string("Latin-1 caf\xe9"), std::string("cut \xe9\x8c"),
                                 std::string("escape \x1b[31m red")}) {
    SCOPED_TRACE(hex(name));
    testing::RecordingRecipe recipe;
    recipe.recordings = {testing::Part(1.0)};
    auto made = testing::MakeRecording(recipe, folder.File(name));
    ASSERT_TRUE(made);
    const std::string vro = made->vro;
    struct Command {
      std::vector<std::string> args;
      const char* key;
    };
    for (const Command& c : {Command{{"info", "--json", vro}, "files.0.path"},
                             Command{{"plan", "--json", vro}, "input"}}) {
      SCOPED_TRACE(c.args[0]);
      const CliRun run = RunCli(c.args);
      ASSERT_EQ(run.status, 0) << run.err;
      ASSERT_TRUE(testing::WriteWholeFile(folder.File("out.json"), run.out));
      std::string said;
      EXPECT_EQ(testing::RunProgram({"sh", "-c", "python3 \"$@\" 2>&1", "sh", checker, folder.File("out.json"),
                                     c.key, hex(vro)},
                                    &said),
                0)
          << said << run.out;
    }
  }
}

// A name with terminal sequences in it (a title change ended by BEL, a
// screen clear) reaches the terminal with its control characters shown, in
// what every command prints about it: the file list, the folder search, the
// driver's messages, a refusal.
TEST(InfoCommandTest, NamesOnTheTerminalShowTheirControlCharacters) {
  testing::TempFolder folder;
  const std::string name = "rec \x1b]0;owned\x07\x1b[2J";
  testing::RecordingRecipe recipe;
  recipe.recordings = {testing::Part(1.0)};
  auto made = testing::MakeRecording(recipe, folder.File(name));
  ASSERT_TRUE(made);
  const std::string picture = folder.File(name + "/picture.bmp");
  ASSERT_TRUE(testing::WriteWholeFile(picture, "mine"));
  const std::vector<std::vector<std::string>> commands = {
      {"info", made->vro},
      {"info", folder.File(name)},
      {"plan", folder.File(name)},
      {"convert", "--cut", "100000:100010", made->vro, folder.File(name + "/VIDEO_TS")},
      {"frame", made->vro, "0", "-o", picture},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0] + (args[1] == made->vro ? " FILE" : args[1] == folder.File(name) ? " FOLDER" : ""));
    const CliRun run = RunCli(args);
    const std::string both = run.out + run.err;
    // Shown escaped here as well: the test's own log is a terminal too.
    EXPECT_EQ(both.find_first_of("\x1b\x07"), std::string::npos) << platform::TerminalText(both, true);
    EXPECT_NE(both.find("rec \\x1B]0;owned\\x07\\x1B[2J"), std::string::npos) << both;
  }
}

}  // namespace
}  // namespace kestrel
