// A folder as INPUT of every command: a disc's root with DVD_RTAV, the
// DVD_RTAV folder itself, and a folder of disc image pieces, made by
// make-dvdvr and read end to end; and folders that hold no recording.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_test_support.h"
#include "testing/recordings.h"
#include "testing/temp_folder.h"

namespace kestrel {
namespace {

using testing::CliRun;
using testing::HasLine;
using testing::RunCli;
namespace fs = std::filesystem;

struct FolderCase {
  const char* name;
  int pieces = 0;           // VRO pieces (VR_MOVIE.VR1 ...), or the VRO itself
  bool image = false;       // disc image pieces DISC.I01, DISC.I02
  const char* inside = "";  // where make-dvdvr writes, below the folder given as INPUT
  const char* found;        // what the commands say they found
  int files;                // in the input file set
  const char* pieceName = "VR_MOVIE.VR1";
};

TEST(InputFolderTest, EveryCommandTakesTheRecordingOfAFolder) {
  const std::vector<FolderCase> cases = {
      {"disc root, pieces", 3, false, "DVD_RTAV/", "the recording in pieces from VR_MOVIE.VR1 on", 3},
      {"DVD_RTAV folder, one VRO", 0, false, "", "the recording VR_MOVIE.VRO in", 1},
      {"disc image pieces", 0, true, "", "the disc image in pieces from DISC.I01 on", 2},
      // Pieces are found by the name of a first piece, whatever its extension.
      {"pieces VR_MOVIE.VRO01 ...", 3, false, "", "the recording in pieces from VR_MOVIE.VRO01 on", 3,
       "VR_MOVIE.VRO01"},
      {"lower-case pieces", 2, false, "DVD_RTAV/", "the recording in pieces from vr_movie.vr1 on", 2, "vr_movie.vr1"},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempFolder folder;
    testing::RecordingRecipe recipe;
    recipe.recordings = {testing::Part(4, {2}), testing::Part(3)};
    recipe.pieces = c.pieces;
    recipe.pieceName = c.pieceName;
    if (c.image) {
      recipe.imageName = "DISC.I01";
      recipe.imagePieces = 2;
    }
    const std::string disc = folder.File("disc");
    ASSERT_TRUE(testing::MakeRecording(recipe, disc + "/" + c.inside));

    const CliRun info = RunCli({"info", disc});
    ASSERT_EQ(info.status, 0) << info.out << info.err;
    EXPECT_NE(info.out.find(c.found), std::string::npos) << info.out;
    EXPECT_TRUE(HasLine(info.out, "files: " + std::to_string(c.files))) << info.out;
    EXPECT_TRUE(HasLine(info.out, "VR_MANGR.IFO: 1 program, 2 cells")) << info.out;

    const std::string out = folder.File("VIDEO_TS/");
    const CliRun convert = RunCli({"convert", "--chapters", "inherit", disc, out});
    ASSERT_EQ(convert.status, 0) << convert.err;
    EXPECT_NE(convert.err.find(c.found), std::string::npos) << convert.err;
    const auto titles = testing::ListVolume(out);
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(titles[0].chapters.size(), 3u) << "every piece converted, chapters inherited";
    EXPECT_NEAR(titles[0].seconds, 7.0, 1.0);

    const CliRun frame = RunCli({"frame", disc, "0", "-o", folder.File("p.bmp")});
    EXPECT_EQ(frame.status, 0) << frame.err;
    EXPECT_TRUE(fs::exists(folder.File("p.bmp")));
  }
}

// A candidate that cannot be the recording (a link to nothing, an empty
// file, one that cannot be opened, one without MPEG packs) is passed over
// for the next, and the commands say which and why; with none left, the
// folder holds no recording.
TEST(InputFolderTest, UselessCandidatesArePassedOver) {
  struct Case {
    const char* purpose;
    std::vector<std::pair<std::string, std::string>> planted;  // name, "link", "fifo", or the contents
    int pieces;  // the good recording: VR_MOVIE.VR1 ... when > 0, else OTHER.VRO
    std::string found;
    std::string passed;
  };
  const std::vector<Case> cases = {
      {"a dangling VR_MOVIE.VRO", {{"VR_MOVIE.VRO", "link"}}, 0, "the recording OTHER.VRO in",
       "passed over VR_MOVIE.VRO (a link that leads nowhere)"},
      {"an empty VR_MOVIE.VRO before pieces", {{"VR_MOVIE.VRO", ""}}, 2, "the recording in pieces from VR_MOVIE.VR1",
       "passed over VR_MOVIE.VRO (empty)"},
      {"a VRO that cannot be opened and one without packs", {{"A.VRO", "fifo"}, {"B.VRO", std::string(8192, 'x')}},
       0, "the recording OTHER.VRO in", "passed over A.VRO (cannot be opened), B.VRO (holds no MPEG pack)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.purpose);
    testing::TempFolder folder;
    testing::RecordingRecipe recipe;
    recipe.recordings = {testing::Part(2)};
    recipe.vroName = "OTHER.VRO";
    recipe.pieces = c.pieces;
    const std::string rec = folder.File("rec/");
    ASSERT_TRUE(testing::MakeRecording(recipe, rec));
    for (const auto& [name, what] : c.planted) {
      if (what == "link") {
        fs::create_symlink("gone.VRO", rec + name);
      } else if (what == "fifo") {
        ASSERT_EQ(::mkfifo((rec + name).c_str(), 0644), 0);
      } else {
        ASSERT_TRUE(testing::WriteWholeFile(rec + name, what));
      }
    }
    const CliRun info = RunCli({"info", rec});
    EXPECT_EQ(info.status, 0) << info.out << info.err;
    EXPECT_NE(info.out.find(c.found), std::string::npos) << info.out;
    EXPECT_NE(info.out.find(c.passed), std::string::npos) << info.out;
    const CliRun plan = RunCli({"plan", rec});
    EXPECT_EQ(plan.status, 0) << plan.err;
    EXPECT_NE(plan.err.find(c.passed), std::string::npos) << plan.err;
  }
  {
    SCOPED_TRACE("nothing usable");
    testing::TempFolder rec;
    ASSERT_TRUE(testing::WriteWholeFile(rec.File("VR_MANGR.IFO"), std::string(4096, 'x')));
    ASSERT_TRUE(testing::WriteWholeFile(rec.File("VR_MOVIE.VRO"), ""));
    const CliRun info = RunCli({"info", rec.path()});
    EXPECT_EQ(info.status, 1);
    EXPECT_NE(info.err.find("only VR_MANGR.IFO and no usable VRO file or pieces in"), std::string::npos) << info.err;
    EXPECT_NE(info.err.find("passed over VR_MOVIE.VRO (empty)"), std::string::npos) << info.err;
  }
}

// A folder without a recording says what it lacks, and no command succeeds.
TEST(InputFolderTest, AFolderWithoutARecordingFails) {
  testing::TempFolder empty;
  testing::TempFolder management;
  ASSERT_TRUE(testing::WriteWholeFile(management.File("VR_MANGR.IFO"), std::string(4096, 'x')));
  for (const std::string& folder : {empty.path(), management.path()}) {
    SCOPED_TRACE(folder);
    const CliRun info = RunCli({"info", folder});
    EXPECT_EQ(info.status, 1) << info.out << info.err;
    EXPECT_NE(info.err.find("kestrel-cli info: " + folder + ": "), std::string::npos) << info.err;
    const CliRun convert = RunCli({"convert", folder, empty.File("out")});
    EXPECT_EQ(convert.status, 65) << convert.err;
    EXPECT_FALSE(fs::exists(empty.File("out")));
    EXPECT_EQ(RunCli({"frame", folder, "0", "-o", empty.File("p.bmp")}).status, 1);
    EXPECT_EQ(RunCli({"clip", folder, "0"}).status, 1);
  }
  EXPECT_NE(RunCli({"info", empty.path()}).err.find("no recording in"), std::string::npos);
  EXPECT_NE(RunCli({"info", management.path()}).err.find("only VR_MANGR.IFO"), std::string::npos);
  // VR_MANGR.IFO itself is no recording either.
  const CliRun ifo = RunCli({"info", management.File("VR_MANGR.IFO")});
  EXPECT_EQ(ifo.status, 1);
  EXPECT_NE(ifo.err.find("holds no MPEG pack"), std::string::npos) << ifo.err;
}

// The first piece named as a file is read alone without --following-files;
// every command then says which file follows and is not read. A single VRO,
// and pieces read on, say nothing of it.
TEST(InputFolderTest, AFirstPieceAloneSaysWhatFollowsIt) {
  testing::TempFolder folder;
  testing::RecordingRecipe recipe;
  recipe.recordings = {testing::Part(4, {2}), testing::Part(3)};
  recipe.pieces = 3;
  recipe.keepVro = true;
  const auto made = testing::MakeRecording(recipe, folder.path());
  ASSERT_TRUE(made);
  ASSERT_EQ(made->pieces.size(), 3u);
  const std::string first = made->pieces[0].path;
  const std::string says = "VR_MOVIE.VR2 follows VR_MOVIE.VR1 and is not read";
  const struct {
    std::vector<std::string> args;
    bool said;
  } cases[] = {
      {{"info", first}, true},
      {{"plan", first}, true},
      {{"convert", first, folder.File("one/VIDEO_TS")}, true},
      {{"frame", first, "0", "-o", folder.File("p.bmp")}, true},
      {{"info", "--following-files", first}, false},
      {{"plan", "--following-files", first}, false},
      {{"info", made->vro}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.said ? " alone" : " read on, or a VRO"));
    const CliRun run = RunCli(c.args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find(says) != std::string::npos, c.said) << run.err;
  }
}

// The following files end at the ninth piece: a tenth one beside it is not
// read, and the commands say so.
TEST(InputFolderTest, APieceAfterTheNinthIsSaidToBeUnread) {
  testing::TempFolder folder;
  testing::RecordingRecipe recipe;
  recipe.recordings = {testing::Part(3)};
  recipe.pieces = 9;
  recipe.pieceName = "VR_MOVIE.VRO01";
  const auto made = testing::MakeRecording(recipe, folder.path());
  ASSERT_TRUE(made);
  ASSERT_EQ(made->pieces.size(), 9u);
  const std::string says = "VR_MOVIE.VRO10 is not read: the pieces of a recording are read up to the one numbered 9";
  EXPECT_EQ(RunCli({"info", folder.path()}).err.find(says), std::string::npos);
  fs::copy_file(made->pieces[8].path, folder.File("VR_MOVIE.VRO10"));
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"info", folder.path()}, {"plan", folder.path()}, {"info", "--following-files", made->pieces[0].path}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const CliRun run = RunCli(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(says), std::string::npos) << run.err;
  }
}

// A disc image piece named as a file is read as a VRO without --disc-image,
// its other sectors taken for damaged packs: the commands say what the
// option would do. With it, or for a VRO, they say nothing of it.
TEST(InputFolderTest, ADiscImagePieceReadAsAVroIsSaid) {
  testing::TempFolder folder;
  testing::RecordingRecipe recipe;
  recipe.recordings = {testing::Part(2)};
  recipe.imageName = "DISC.I01";
  recipe.keepVro = true;
  const auto made = testing::MakeRecording(recipe, folder.path());
  ASSERT_TRUE(made);
  ASSERT_EQ(made->imagePieces.size(), 1u);
  const std::string piece = made->imagePieces[0].path;
  const std::string says = "DISC.I01 is named as a disc image piece but is read as a VRO; --disc-image reads";
  const struct {
    std::vector<std::string> args;
    bool said;
  } cases[] = {
      {{"info", piece}, true},
      {{"plan", "--yes", piece}, true},
      {{"info", "--disc-image", piece}, false},
      {{"plan", "--disc-image", piece}, false},
      {{"info", made->vro}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const CliRun run = RunCli(c.args);
    EXPECT_EQ(run.err.find(says) != std::string::npos, c.said) << run.err;
  }
}

}  // namespace
}  // namespace kestrel
