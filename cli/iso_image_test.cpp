// convert --iso on recordings made by make-dvdvr: lsdvd reads the image as
// it reads the folder, the image holds the folder's files byte for byte at
// the sectors the information files name, and nothing the user made is
// replaced or removed. The program runs from a copy in a folder of its own,
// which is then its work folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "authoring/ifo_layout.h"
#include "cli/cli_test_support.h"
#include "cli/iso_image.h"
#include "core/byte_order.h"
#include "testing/recordings.h"
#include "testing/temp_folder.h"

namespace kestrel {
namespace {

using testing::CliRun;
namespace fs = std::filesystem;

struct IsoEntry {
  int64_t extent = 0;  // first sector in the image
  int64_t bytes = 0;
};

// The files of the image's VIDEO_TS folder, as isoinfo lists them.
std::map<std::string, IsoEntry> IsoVideoTs(const std::string& iso) {
  std::string listing;
  std::map<std::string, IsoEntry> entries;
  if (testing::RunProgram({"isoinfo", "-l", "-i", iso}, &listing) != 0) return entries;
  std::istringstream lines(listing);
  bool inVideoTs = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Directory listing of ", 0) == 0) inVideoTs = line.find("/VIDEO_TS/") != std::string::npos;
    const size_t open = line.find('[');
    const size_t close = line.find(']');
    if (!inVideoTs || open == std::string::npos || close == std::string::npos || line[0] == 'd') continue;
    std::istringstream before(line.substr(0, open));
    std::string word;
    std::vector<std::string> words;
    while (before >> word) words.push_back(word);
    std::string name = line.substr(close + 1);
    name = name.substr(name.find_first_not_of(' '));
    name = name.substr(0, name.find(';'));
    IsoEntry e;
    e.extent = std::stoll(line.substr(open + 1));
    e.bytes = std::stoll(words.at(4));
    entries[name] = e;
  }
  return entries;
}

class IsoImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = programFolder_.File("kestrel-cli");
    fs::copy_file(KESTREL_CLI_PATH, program_);
    testing::RecordingRecipe recipe;
    recipe.recordings = {testing::Part(3, {1}), testing::Part(2)};
    made_ = testing::MakeRecording(recipe, folder_.File("rec"));
    ASSERT_TRUE(made_);
  }
  // kestrel-cli convert ARGS, with PATH set to `path` when it is not empty.
  CliRun Convert(const std::vector<std::string>& args, const std::string& path = "") {
    std::vector<std::string> words = {"convert"};
    words.insert(words.end(), args.begin(), args.end());
    if (path.empty()) return testing::RunProgramCapturing(program_, words);
    words.insert(words.begin(), {"PATH=" + path, program_});
    return testing::RunProgramCapturing("/usr/bin/env", words);
  }

  testing::TempFolder folder_;
  testing::TempFolder programFolder_;
  std::string program_;
  std::optional<testing::MadeRecording> made_;
};

TEST_F(IsoImageTest, PlayersReadTheImageAsTheFolder) {
  const std::string out = folder_.File("VIDEO_TS/");
  const std::string iso = folder_.File("Summer 2026.iso");
  const CliRun run = Convert({"--titles", "multiple", "--chapters", "inherit", "--iso", iso, made_->vro, out});
  ASSERT_EQ(run.status, 0) << run.err;

  const auto fromFolder = testing::ListVolume(out);
  const auto fromImage = testing::ListVolume(iso);
  ASSERT_EQ(fromFolder.size(), 2u);
  ASSERT_EQ(fromImage.size(), fromFolder.size());
  for (size_t t = 0; t < fromFolder.size(); ++t) {
    EXPECT_EQ(fromImage[t].chapters, fromFolder[t].chapters);
    EXPECT_EQ(fromImage[t].seconds, fromFolder[t].seconds);
  }
  std::string label;
  testing::RunProgram({"sh", "-c", "lsdvd \"$1\" 2>/dev/null | grep '^Disc Title'", "sh", iso}, &label);
  EXPECT_EQ(label, "Disc Title: SUMMER_2026\n");

  // Every file of the folder, byte for byte, and nothing else.
  const std::map<std::string, IsoEntry> entries = IsoVideoTs(iso);
  const std::string image = testing::ReadWholeFile(iso);
  size_t files = 0;
  for (const auto& f : fs::directory_iterator(out)) {
    const std::string name = f.path().filename().string();
    SCOPED_TRACE(name);
    ++files;
    ASSERT_EQ(entries.count(name), 1u);
    const IsoEntry& e = entries.at(name);
    ASSERT_EQ(e.bytes, int64_t(f.file_size()));
    ASSERT_LE(size_t(e.extent * 2048 + e.bytes), image.size());
    EXPECT_TRUE(image.compare(size_t(e.extent) * 2048, size_t(e.bytes), testing::ReadWholeFile(f.path())) == 0);
  }
  EXPECT_EQ(entries.size(), files);

  // In the order players expect, at the sectors the information files name:
  // VIDEO_TS.IFO and .BUP, then each title set as IFO, VOB files, BUP.
  std::vector<std::string> order;
  for (const auto& [name, e] : entries) order.push_back(name);
  std::sort(order.begin(), order.end(),
            [&](const std::string& a, const std::string& b) { return entries.at(a).extent < entries.at(b).extent; });
  EXPECT_EQ(order, (std::vector<std::string>{"VIDEO_TS.IFO", "VIDEO_TS.BUP", "VTS_01_0.IFO", "VTS_01_1.VOB",
                                             "VTS_01_0.BUP", "VTS_02_0.IFO", "VTS_02_1.VOB", "VTS_02_0.BUP"}));
  const auto at = [&](const std::string& name) { return entries.at(name).extent; };
  const std::string vmg = testing::ReadWholeFile(out + "VIDEO_TS.IFO");
  const auto* v = reinterpret_cast<const uint8_t*>(vmg.data());
  const size_t ttSrpt = GetBE32(v + ifo::vmgi_mat::kTtSrptSa) * 2048;
  for (int t = 1; t <= 2; ++t) {
    SCOPED_TRACE(t);
    const std::string ifoName = "VTS_0" + std::to_string(t) + "_0.IFO";
    const std::string vts = testing::ReadWholeFile(out + ifoName);
    const auto* p = reinterpret_cast<const uint8_t*>(vts.data());
    const int64_t ifoAt = at(ifoName);
    EXPECT_EQ(at("VTS_0" + std::to_string(t) + "_1.VOB") - ifoAt, GetBE32(p + ifo::vtsi_mat::kVtsttVobsSa));
    EXPECT_EQ(at("VTS_0" + std::to_string(t) + "_0.BUP") - ifoAt,
              GetBE32(p + ifo::vtsi_mat::kVtsEa) - GetBE32(p + ifo::vtsi_mat::kVtsiEa));
    const uint8_t* srp = v + ttSrpt + ifo::tt_srpt::kHeaderSize + (t - 1) * ifo::tt_srpt::kTtSrpSize;
    EXPECT_EQ(ifoAt - at("VIDEO_TS.IFO"), GetBE32(srp + ifo::tt_srpt::kVtsSa));
  }
  // The folder of links the image was made from is gone.
  for (const auto& f : fs::directory_iterator(programFolder_.path())) {
    EXPECT_EQ(f.path().filename().string().rfind("kestrel-iso-", 0), std::string::npos) << f.path();
  }
}

// A label a person can read: the one chosen, else the date of the
// recorder's first program, else a file name that is plain ASCII.
TEST(IsoVolumeLabelTest, ChosenDatedOrNamed) {
  const RecordingTime christmas{2009, 12, 24, 20, 0, 0};
  struct Case {
    std::string iso, chosen;
    std::optional<RecordingTime> recorded;
    std::string label;
  };
  const Case cases[] = {
      {"/x/disc.iso", "Holiday 2009-12", christmas, "HOLIDAY_2009_12"},
      {"/x/disc.iso", std::string(40, 'a'), std::nullopt, std::string(32, 'A')},
      {"/x/\xE3\x83\x86\xE3\x83\xAC\xE3\x83\x93 1.iso", "", christmas, "KESTREL_20091224"},
      {"/x/\xE3\x83\x86\xE3\x83\xAC\xE3\x83\x93 1.iso", "", std::nullopt, "DVD_VIDEO"},
      {"/x/Summer 2026.iso", "", std::nullopt, "SUMMER_2026"},
      {"/x/.iso", "", std::nullopt, "_ISO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.iso + " " + c.chosen);
    EXPECT_EQ(cli::IsoVolumeLabel(c.iso, c.chosen, c.recorded), c.label);
  }
}

// With the recorder's management file beside the recording: the image is
// labelled with its first program's date, and --regions all leaves no region
// prohibited in VIDEO_TS.IFO.
TEST_F(IsoImageTest, LabelOfTheRecordersFirstProgramAndEveryRegion) {
  KESTREL_SHARED_DATA_FILE_OR_SKIP(recordersFile, "VR_MANGR.IFO");
  fs::copy_file(recordersFile, folder_.File("rec/VR_MANGR.IFO"), fs::copy_options::overwrite_existing);
  const std::string out = folder_.File("VIDEO_TS/");
  const std::string iso = folder_.File("\xE9\x8C\xB2\xE7\x94\xBB.iso");
  const CliRun run = Convert({"--chapters", "inherit", "--regions", "all", "--iso", iso, made_->vro, out});
  ASSERT_EQ(run.status, 0) << run.err;
  std::string label;
  testing::RunProgram({"sh", "-c", "lsdvd \"$1\" 2>/dev/null | grep '^Disc Title'", "sh", iso}, &label);
  EXPECT_EQ(label, "Disc Title: KESTREL_20190101\n");
  const std::string vmg = testing::ReadWholeFile(out + "VIDEO_TS.IFO");
  ASSERT_GT(vmg.size(), 0x26u);
  EXPECT_EQ(uint8_t(vmg[0x23]), 0x00) << "no region prohibited";
}

// A chosen label that a label cannot hold as it is is said, as it will be
// written, before the run; one that it can hold is not.
TEST_F(IsoImageTest, AChosenLabelThatChangesIsSaid) {
  const struct {
    std::string chosen, label;
    bool said;
  } cases[] = {{"Holiday 2009-12", "HOLIDAY_2009_12", true}, {"HOLIDAY_2009", "HOLIDAY_2009", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen);
    testing::TempFolder out;
    const std::string iso = out.File("disc.iso");
    const CliRun run = Convert({"--volume-label", c.chosen, "--iso", iso, made_->vro, out.File("VIDEO_TS/")});
    ASSERT_EQ(run.status, 0) << run.err;
    const size_t note = run.err.find("the image's label will be " + c.label + ": a label holds A-Z, 0-9 and _");
    EXPECT_EQ(note != std::string::npos, c.said) << run.err;
    if (c.said) {
      EXPECT_LT(note, run.err.find("DVD-Video Volume作成中")) << run.err;
    }
    std::string label;
    testing::RunProgram({"sh", "-c", "lsdvd \"$1\" 2>/dev/null | grep '^Disc Title'", "sh", iso}, &label);
    EXPECT_EQ(label, "Disc Title: " + c.label + "\n");
  }
}

// With a title menu the image holds VIDEO_TS.VOB between the volume's IFO
// and BUP, and the title sets lie where the larger video manager says.
TEST_F(IsoImageTest, TheMenuVobLiesBetweenTheVolumeIfoAndItsBackup) {
  const std::string out = folder_.File("VIDEO_TS/");
  const std::string iso = folder_.File("menu.iso");
  const CliRun run = Convert({"--titles", "multiple", "--menu", "--iso", iso, made_->vro, out});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::map<std::string, IsoEntry> entries = IsoVideoTs(iso);
  ASSERT_EQ(entries.count("VIDEO_TS.VOB"), 1u);
  const auto at = [&](const std::string& name) { return entries.at(name).extent; };
  const std::string vmg = testing::ReadWholeFile(out + "VIDEO_TS.IFO");
  const auto* v = reinterpret_cast<const uint8_t*>(vmg.data());
  EXPECT_EQ(at("VIDEO_TS.VOB") - at("VIDEO_TS.IFO"), GetBE32(v + ifo::vmgi_mat::kVmgmVobsSa));
  EXPECT_EQ(at("VIDEO_TS.BUP") - at("VIDEO_TS.IFO"), GetBE32(v + ifo::vmgi_mat::kVmgEa) + 1 - vmg.size() / 2048);
  const size_t ttSrpt = GetBE32(v + ifo::vmgi_mat::kTtSrptSa) * 2048;
  for (int t = 1; t <= 2; ++t) {
    const uint8_t* srp = v + ttSrpt + ifo::tt_srpt::kHeaderSize + (t - 1) * ifo::tt_srpt::kTtSrpSize;
    EXPECT_EQ(at("VTS_0" + std::to_string(t) + "_0.IFO") - at("VIDEO_TS.IFO"), GetBE32(srp + ifo::tt_srpt::kVtsSa));
  }
}

// An image file that exists stays as it is; without genisoimage the run
// says which package provides it; a failed run or a failed genisoimage
// leaves no image behind, and a complete volume stays complete.
TEST_F(IsoImageTest, NothingTheUserMadeIsReplacedOrRemoved) {
  const std::string iso = folder_.File("disc.iso");
  testing::TempFolder noTools;
  testing::TempFolder brokenTools;
  const std::string broken = brokenTools.File("genisoimage");
  ASSERT_TRUE(testing::WriteWholeFile(broken, "#!/bin/sh\necho 'no space left' >&2\nexit 3\n"));
  ASSERT_EQ(::chmod(broken.c_str(), 0755), 0);
  // A full disk under an image writer that does not see it: the image ends
  // one sector short of the size its own volume descriptor gives.
  testing::TempFolder shortTools;
  const std::string shortWriter = shortTools.File("genisoimage");
  ASSERT_TRUE(testing::WriteWholeFile(
      shortWriter, "#!/bin/sh\nout=\nprev=\nfor a in \"$@\"; do [ \"$prev\" = -o ] && out=$a; prev=$a; done\n"
                   "/usr/bin/genisoimage \"$@\" || exit $?\ntruncate -s -2048 \"$out\"\n"));
  ASSERT_EQ(::chmod(shortWriter.c_str(), 0755), 0);

  const std::string out = folder_.File("out/");
  fs::create_directory_symlink("out", folder_.File("link to out"));
  struct Case {
    const char* name;
    std::string existing;  // the image file's contents before the run; empty: none
    std::string path;      // PATH, or empty for the test's own
    std::vector<std::string> options;
    int status;
    const char* says;
    bool volume;  // the volume is made
    std::string image = "";  // the --iso file when not `iso`; the output folder then exists
  };
  const std::vector<Case> cases = {
      {"image exists", "mine", "", {}, 65, "already exists and stays as it is", false},
      {"no genisoimage", "", noTools.path(), {}, 65, "Debian package genisoimage", false},
      {"genisoimage fails", "", brokenTools.path() + ":/usr/bin:/bin", {}, 66, "could not make", true},
      {"image one sector short", "", shortTools.path() + ":/usr/bin:/bin", {}, 66, "its volume size says", true},
      {"conversion fails", "", "", {"--cut", "100000:100010"}, 1, "が開けません.", false},
      // The run writes these names itself: refused before anything is converted.
      {"named after a VOB of the volume", "", "", {}, 65, "lies in the output folder", false, out + "VTS_01_1.VOB"},
      {"named after VIDEO_TS.IFO", "", "", {}, 65, "lies in the output folder", false, out + "VIDEO_TS.IFO"},
      {"in the output folder by a link", "", "", {}, 65, "lies in the output folder", false,
       folder_.File("link to out/disc.iso")},
      {"below the output folder", "", "", {}, 65, "lies in the output folder", false, out + "sub/disc.iso"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(out);
    fs::remove(iso);
    const std::string image = c.image.empty() ? iso : c.image;
    if (!c.image.empty()) fs::create_directories(out + "sub");
    if (!c.existing.empty()) {
      ASSERT_TRUE(testing::WriteWholeFile(iso, c.existing));
    }
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--iso", image, made_->vro, out});
    const CliRun run = Convert(args, c.path);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(fs::exists(out + "VIDEO_TS.IFO"), c.volume);
    if (c.existing.empty()) {
      EXPECT_FALSE(fs::exists(image));
    } else {
      EXPECT_EQ(testing::ReadWholeFile(iso), c.existing);
    }
  }
}

// A first run into folders that are not there yet: the image's folder is
// made as the output folder is. One that would lie in the output folder is
// refused, and the folders made for it go again.
TEST_F(IsoImageTest, TheImagesFolderIsMadeWhenItIsNotThereYet) {
  const std::string iso = folder_.File("discs/2026/disc.iso");
  CliRun run = Convert({"--iso", iso, made_->vro, folder_.File("new/VIDEO_TS/")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(testing::ListVolume(iso).size(), 1u);

  run = Convert({"--iso", folder_.File("other/VIDEO_TS/sub/disc.iso"), made_->vro, folder_.File("other/VIDEO_TS/")});
  EXPECT_EQ(run.status, 65) << run.err;
  EXPECT_NE(run.err.find("lies in the output folder"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(folder_.File("other"))) << "the folders made for the refused image stay";
}

// A run that makes its image while others wait on it or stop it: the image
// comes from a stand-in genisoimage that says when it has begun (its
// process number in a file) and then waits.
class IsoImageRunTest : public IsoImageTest {
 protected:
  // A genisoimage that writes a first piece of the image, notes its process
  // number in `started`, and then waits for `go` (then makes the image) or,
  // with an empty `go`, for ever.
  std::string StandIn(const std::string& go) {
    const std::string tool = tools_.File("genisoimage");
    started_ = tools_.File("started");
    const std::string wait = go.empty() ? "exec sleep 600\n"
                                        : "while [ ! -e '" + go + "' ]; do sleep 0.02; done\n"
                                          "exec /usr/bin/genisoimage \"$@\"\n";
    EXPECT_TRUE(testing::WriteWholeFile(
        tool, "#!/bin/sh\nout=\nprev=\nfor a in \"$@\"; do [ \"$prev\" = -o ] && out=$a; prev=$a; done\n"
              "head -c 65536 /dev/zero > \"$out\"\n"
              "echo $$ > '" + started_ + ".tmp' && mv '" + started_ + ".tmp' '" + started_ + "'\n" + wait));
    EXPECT_EQ(::chmod(tool.c_str(), 0755), 0);
    return tools_.path() + ":/usr/bin:/bin";
  }
  // Starts kestrel-cli convert ARGS with PATH `path`, its standard error into a file.
  pid_t Start(const std::vector<std::string>& args, const std::string& path) {
    std::vector<std::string> words = {"PATH=" + path, program_, "convert"};
    words.insert(words.end(), args.begin(), args.end());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, tools_.File("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t pid = testing::SpawnProgram("/usr/bin/env", words, actions);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }
  // The stand-in's process number once it has begun; 0 when the run ended first.
  pid_t WaitUntilImageBegins(pid_t run) {
    for (int i = 0; i < 3000; ++i) {
      const std::string pid = testing::ReadWholeFile(started_);
      if (!pid.empty()) return static_cast<pid_t>(std::stol(pid));
      int status = 0;
      if (::waitpid(run, &status, WNOHANG) == run) return 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
  }
  static int ExitStatus(pid_t run) {
    int status = 0;
    if (::waitpid(run, &status, 0) != run || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
  std::string Err() const { return testing::ReadWholeFile(tools_.File("err")); }

  testing::TempFolder tools_;
  std::string started_;
};

// A second run into the folder while the first makes its image stops at
// once: the image holds the first run's volume.
TEST_F(IsoImageRunTest, OutputFolderIsHeldUntilTheImageIsComplete) {
  const std::string out = folder_.File("VIDEO_TS/");
  const std::string iso = folder_.File("disc.iso");
  const std::string go = tools_.File("go");
  const pid_t first = Start({"--iso", iso, made_->vro, out}, StandIn(go));
  ASSERT_GT(first, 0);
  ASSERT_GT(WaitUntilImageBegins(first), 0) << Err();

  testing::RecordingRecipe other;
  other.recordings = {testing::Part(1)};
  auto second = testing::MakeRecording(other, folder_.File("other"));
  ASSERT_TRUE(second);
  const CliRun run = Convert({"--yes", second->vro, out});
  EXPECT_EQ(run.status, 65) << run.err;
  EXPECT_NE(run.err.find("出力先フォルダは別の変換処理で使用中です."), std::string::npos) << run.err;

  ASSERT_TRUE(testing::WriteWholeFile(go, ""));
  EXPECT_EQ(ExitStatus(first), 0) << Err();
  // The first recording is 5 seconds long, the other one 1 second.
  const auto titles = testing::ListVolume(iso);
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_GT(titles[0].seconds, 4.0) << "the image holds the other run's recording";
  EXPECT_EQ(titles[0].seconds, testing::ListVolume(out).at(0).seconds);
}

// Ctrl-C (SIGINT) or SIGTERM sent to the program alone while the image is
// made: genisoimage is ended with it, the partial image and the folder of
// links are removed, and the run ends as a stopped conversion does.
TEST_F(IsoImageRunTest, StopDuringTheImage) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
    const std::string out = folder_.File("VIDEO_TS/");
    const std::string iso = folder_.File("disc.iso");
    fs::remove_all(out);
    fs::remove(iso);
    fs::remove(tools_.File("started"));
    const pid_t run = Start({"--iso", iso, made_->vro, out}, StandIn(""));
    ASSERT_GT(run, 0);
    const pid_t child = WaitUntilImageBegins(run);
    ASSERT_GT(child, 0) << Err();
    ASSERT_EQ(::kill(run, signal), 0);
    EXPECT_EQ(ExitStatus(run), 200) << Err();
    EXPECT_NE(Err().find("変換処理を中止しました."), std::string::npos) << Err();
    const bool childLeft = ::kill(child, 0) == 0;
    if (childLeft) ::kill(child, SIGKILL);
    EXPECT_FALSE(childLeft) << "genisoimage still runs";
    EXPECT_FALSE(fs::exists(iso));
    for (const auto& f : fs::directory_iterator(programFolder_.path())) {
      EXPECT_EQ(f.path().filename().string().rfind("kestrel-iso-", 0), std::string::npos) << f.path();
    }
    EXPECT_TRUE(fs::exists(out + "VIDEO_TS.IFO")) << "the volume is complete";
  }
}

}  // namespace
}  // namespace kestrel
