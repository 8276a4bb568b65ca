// The clip writer on real recordings: a clip is the input's own bytes from
// the first VOBU start at or after the cut point, a whole number of VOBUs;
// the second clip name while another process holds the first open; the
// messages of inputs and work folders made to fail; and the player started
// with the clip path as one argument, seen from a script that records its
// arguments.
#include "preview/preview_clip.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "preview/preview_test_recordings.h"
#include "testing/other_process.h"
#include "testing/scripted_ui.h"
#include "testing/temp_folder.h"
#include "testing/tmpfs.h"

namespace kestrel {
namespace {

// One recording of about 20 VOBUs for all cases that only read it.
class ClipTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempFolder;
    testing::RecordingRecipe recipe = Recording720(10.0);
    recipe.videoKbps = 800;
    auto made = testing::MakeRecording(recipe, folder_->path());
    ASSERT_TRUE(made);
    vro_ = new std::string(made->vro);
    bytes_ = new std::string(ReadWholeFile(made->vro));
    starts_ = new std::vector<size_t>(VobuStarts(*bytes_));
  }
  static void TearDownTestSuite() {
    delete starts_;
    delete bytes_;
    delete vro_;
    delete folder_;
  }

  // The input's bytes from sector `from` up to (not including) sector `to`.
  static std::string Sectors(size_t from, size_t to) {
    return bytes_->substr(from * kSectorBytes, (to - from) * kSectorBytes);
  }

  static TempFolder* folder_;
  static std::string* vro_;
  static std::string* bytes_;
  static std::vector<size_t>* starts_;
};

TempFolder* ClipTest::folder_ = nullptr;
std::string* ClipTest::vro_ = nullptr;
std::string* ClipTest::bytes_ = nullptr;
std::vector<size_t>* ClipTest::starts_ = nullptr;

TEST(PlayTimeVobuCount, TableAndIndicesOutsideIt) {
  const int expected[] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36, 38, 40};
  for (int i = 0; i < 21; ++i) EXPECT_EQ(PlayTimeVobuCount(i), expected[i]) << i;
  EXPECT_EQ(PlayTimeVobuCount(-1), 10);
  EXPECT_EQ(PlayTimeVobuCount(21), 10);
}

TEST_F(ClipTest, HoldsWholeVobusFromTheCutPoint) {
  const std::vector<size_t>& v = *starts_;
  const size_t n = v.size();
  ASSERT_GE(n, 18u);
  const size_t total = bytes_->size() / kSectorBytes;
  struct Case {
    const char* purpose;
    size_t cutSector;
    int32_t playTimeIndex;
    bool oneVobu;
    std::string expected;
  };
  const Case cases[] = {
      {"play button, 1 second: two VOBUs", v[2], 1, false, Sectors(v[2], v[4])},
      {"play button, default 5 seconds: ten VOBUs", v[3], 5, false, Sectors(v[3], v[13])},
      {"\u226b: one VOBU whatever the play time", v[5], 20, true, Sectors(v[5], v[6])},
      {"a cut point inside a VOBU: the clip begins at the next VOBU start", v[1] + 2, 0, false,
       Sectors(v[2], v[3])},
      {"within the last VOBUs: ends at the last VOBU start, the final VOBU left out", v[n - 3], 5, false,
       Sectors(v[n - 3], v[n - 1])},
      {"in the final VOBU: that VOBU up to the end of the data", v[n - 1], 5, false, Sectors(v[n - 1], total)},
  };
  const InputFileSet set = SetOf(*vro_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.purpose);
    TempFolder work;
    ScriptedUserInterface ui;
    PreviewClipState clip;
    EXPECT_EQ(WritePreviewClip(ui, set, work.path(), c.playTimeIndex, clip, {0, static_cast<int32_t>(c.cutSector)},
                               c.oneVobu),
              kClipWritten);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(clip.clipPath, work.File("TMP1.MPG"));
    const std::string written = ReadWholeFile(work.File("TMP1.MPG"));
    EXPECT_EQ(written.size(), c.expected.size());
    EXPECT_TRUE(written == c.expected);
    EXPECT_FALSE(platform::PathExists(work.File("TMP2.MPG").c_str()));
  }
}

TEST_F(ClipTest, VobusOfRecorderSizeSpanSeveralWindows) {
  // At a recorder's bit rates a VOBU fills a few hundred sectors, so a clip
  // of several VOBUs runs over several 1024-sector windows. VOBUs of these
  // lengths: a real VOBU start, then copies of one of its packs.
  const std::vector<size_t>& v = *starts_;
  const size_t lengths[] = {300, 450, 700, 1000, 260, 333, 600, 520};
  std::string input;
  std::vector<size_t> at;
  const std::string plain = Sectors(v[0] + 1, v[0] + 2);
  for (size_t i = 0; i < std::size(lengths); ++i) {
    at.push_back(input.size() / kSectorBytes);
    input += Sectors(v[i], v[i] + 1);
    for (size_t k = 1; k < lengths[i]; ++k) input += plain;
  }
  at.push_back(input.size() / kSectorBytes);
  TempFolder folder;
  ASSERT_TRUE(WriteWholeFile(folder.File("LONG.VRO"), input));
  const InputFileSet set = SetOf(folder.File("LONG.VRO"));
  const auto part = [&input, &at](size_t from, size_t to) {
    return input.substr(at[from] * kSectorBytes, (at[to] - at[from]) * kSectorBytes);
  };
  struct Case {
    const char* purpose;
    size_t from;  // VOBU of the cut point
    int32_t playTimeIndex;
    std::string expected;
  };
  const Case cases[] = {
      {"two VOBUs over two windows", 1, 1, part(1, 3)},
      {"four VOBUs, the window refilled after each", 0, 2, part(0, 4)},
      {"six VOBUs ending one before the last", 1, 3, part(1, 7)},
      // The input runs short in a window that holds only the final VOBU
      // start: that VOBU is copied up to the end of the data.
      {"ten VOBUs wanted, the input ends first", 2, 5, part(2, 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.purpose);
    TempFolder work;
    ScriptedUserInterface ui;
    PreviewClipState clip;
    EXPECT_EQ(WritePreviewClip(ui, set, work.path(), c.playTimeIndex, clip, {0, static_cast<int32_t>(at[c.from])},
                               false),
              kClipWritten);
    EXPECT_TRUE(ui.messages.empty());
    const std::string written = ReadWholeFile(work.File("TMP1.MPG"));
    EXPECT_EQ(written.size() / kSectorBytes, c.expected.size() / kSectorBytes);
    EXPECT_TRUE(written == c.expected);
  }
}

TEST_F(ClipTest, ReadsOnIntoTheFollowingFileOnce) {
  const std::vector<size_t>& v = *starts_;
  TempFolder split;
  // Piece 2 begins in the middle of VOBU 6; a ten-VOBU clip from VOBU 4
  // crosses into it. It is well under one window, so it ends at VOBU 14.
  const size_t boundary = v[6] + 5;
  ASSERT_TRUE(WriteWholeFile(split.File("VR_MOVIE.VR1"), bytes_->substr(0, boundary * kSectorBytes)));
  ASSERT_TRUE(WriteWholeFile(split.File("VR_MOVIE.VR2"), bytes_->substr(boundary * kSectorBytes)));
  const InputFileSet set = SetOf(split.File("VR_MOVIE.VR1"), true);
  ASSERT_EQ(set.fileCount, 2);

  TempFolder work;
  ScriptedUserInterface ui;
  PreviewClipState clip;
  EXPECT_EQ(WritePreviewClip(ui, set, work.path(), 5, clip, {0, static_cast<int32_t>(v[4])}, false), kClipWritten);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_TRUE(ReadWholeFile(clip.clipPath) == Sectors(v[4], v[14]));
}

// Two recordings one after the other: the second one's clock starts again.
// A clip from one or two VOBUs before the break ends at it (a player stops
// at time stamps that go back), without a message: the VOBU the break ends
// is whole and counts. One from the second recording is whole.
TEST(ClipBreakTest, AClipEndsAtTheNextRecording) {
  TempFolder folder;
  testing::RecordingRecipe recipe = Recording720(3.0);
  recipe.recordings = {testing::Part(3.0), testing::Part(3.0)};
  const auto made = testing::MakeRecording(recipe, folder.path());
  ASSERT_TRUE(made);
  ASSERT_EQ(made->recordings.size(), 2u);
  const std::string bytes = ReadWholeFile(made->vro);
  const std::vector<size_t> starts = VobuStarts(bytes);
  const auto breakAt = static_cast<size_t>(made->recordings[1].firstSector);
  const auto first = std::find(starts.begin(), starts.end(), breakAt);
  ASSERT_NE(first, starts.end());
  ASSERT_GE(first - starts.begin(), 2);
  const InputFileSet set = SetOf(made->vro);
  TempFolder work;
  for (const ptrdiff_t before : {1, 2}) {
    const size_t from = *(first - before);
    ScriptedUserInterface ui;
    PreviewClipState clip;
    ASSERT_EQ(WritePreviewClip(ui, set, work.path(), 5, clip, {0, static_cast<int32_t>(from)}, false), kClipWritten);
    EXPECT_TRUE(ReadWholeFile(clip.clipPath) == bytes.substr(from * kSectorBytes, (breakAt - from) * kSectorBytes))
        << before << " VOBUs before: the clip crossed the break or fell short of it";
    EXPECT_TRUE(ui.messages.empty()) << before << " VOBUs before: " << ui.Texts().front();
  }
  ScriptedUserInterface ui;
  PreviewClipState clip;
  ASSERT_EQ(WritePreviewClip(ui, set, work.path(), 1, clip, {0, static_cast<int32_t>(breakAt)}, false), kClipWritten);
  EXPECT_TRUE(ReadWholeFile(clip.clipPath) == bytes.substr(breakAt * kSectorBytes, (*(first + 2) - breakAt) * kSectorBytes));
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(ClipTest, SecondNameWhileThePlayerHoldsTheFirstOpen) {
  const std::vector<size_t>& v = *starts_;
  const InputFileSet set = SetOf(*vro_);
  TempFolder work;
  ScriptedUserInterface ui;
  PreviewClipState clip;
  ASSERT_EQ(WritePreviewClip(ui, set, work.path(), 5, clip, {0, 0}, true), kClipWritten);
  const std::string first = ReadWholeFile(work.File("TMP1.MPG"));
  ASSERT_TRUE(first == Sectors(v[0], v[1]));
  {
    testing::OtherOpener player(work.File("TMP1.MPG"));
    ASSERT_TRUE(player.opened);
    EXPECT_EQ(WritePreviewClip(ui, set, work.path(), 5, clip, {0, static_cast<int32_t>(v[7])}, true), kClipWritten);
    EXPECT_EQ(clip.clipPath, work.File("TMP2.MPG"));
    EXPECT_TRUE(ReadWholeFile(work.File("TMP2.MPG")) == Sectors(v[7], v[8]));
    EXPECT_TRUE(ReadWholeFile(work.File("TMP1.MPG")) == first);  // left as the player has it
  }
  // Once the player has let go, TMP1.MPG is used again.
  EXPECT_EQ(WritePreviewClip(ui, set, work.path(), 5, clip, {0, static_cast<int32_t>(v[9])}, true), kClipWritten);
  EXPECT_EQ(clip.clipPath, work.File("TMP1.MPG"));
  EXPECT_TRUE(ReadWholeFile(work.File("TMP1.MPG")) == Sectors(v[9], v[10]));
  EXPECT_TRUE(ui.messages.empty());
}

// A symbolic link planted as TMP1.MPG or TMP2.MPG is never written through:
// the file it leads to keeps its contents (or is not made), and the clip
// goes to the other name, or is refused when both are links.
TEST_F(ClipTest, LinksInTheClipNamesAreNotFollowed) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    std::vector<std::string> links;  // clip names made links to victim files
    bool danglingLinks;              // the victims do not exist
    int result;
    std::string clipName;            // where the clip went
  };
  const Case cases[] = {
      {"TMP1.MPG a link", {"TMP1.MPG"}, false, kClipWritten, "TMP2.MPG"},
      {"TMP1.MPG a link to a file not there", {"TMP1.MPG"}, true, kClipWritten, "TMP2.MPG"},
      {"both names links", {"TMP1.MPG", "TMP2.MPG"}, false, kClipCreateFailed, ""},
  };
  const InputFileSet set = SetOf(*vro_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder work;
    TempFolder elsewhere;
    for (const std::string& link : c.links) {
      const std::string victim = elsewhere.File("victim-" + link);
      if (!c.danglingLinks) {
        ASSERT_TRUE(WriteWholeFile(victim, "not a clip"));
      }
      fs::create_symlink(victim, work.File(link));
    }
    ScriptedUserInterface ui;
    PreviewClipState clip;
    EXPECT_EQ(WritePreviewClip(ui, set, work.path(), 5, clip, {0, 0}, true), c.result);
    for (const std::string& link : c.links) {
      EXPECT_TRUE(fs::is_symlink(work.File(link)));
      const std::string victim = elsewhere.File("victim-" + link);
      if (c.danglingLinks) {
        EXPECT_FALSE(fs::exists(victim)) << "a link's target was made";
      } else {
        EXPECT_EQ(ReadWholeFile(victim), "not a clip");
      }
    }
    if (c.result == kClipWritten) {
      EXPECT_EQ(clip.clipPath, work.File(c.clipName));
      EXPECT_TRUE(ReadWholeFile(work.File(c.clipName)) == Sectors((*starts_)[0], (*starts_)[1]));
      EXPECT_TRUE(ui.messages.empty());
    } else {
      EXPECT_EQ(ui.Texts(), std::vector<std::string>{"作業用ファイル\"" + work.File("TMP2.MPG") +
                                                     "\"が作成できません（プレビュー）."});
    }
  }
}

TEST_F(ClipTest, FailuresGiveTheirResultsAndMessages) {
  TempFolder work;
  const InputFileSet set = SetOf(*vro_);
  {
    SCOPED_TRACE("neither clip file can be created (no such work folder)");
    ScriptedUserInterface ui;
    PreviewClipState clip;
    const std::string missing = work.File("gone/");
    EXPECT_EQ(WritePreviewClip(ui, set, missing, 5, clip, {0, 0}, false), kClipCreateFailed);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"作業用ファイル\"" + missing +
                                                   "TMP2.MPG\"が作成できません（プレビュー）."});
    EXPECT_EQ(ui.messages[0].caption, "エラー");
    EXPECT_EQ(ui.messages[0].icon, platform::MessageIcon::Exclamation);
  }
  {
    SCOPED_TRACE("the seek fails");
    ScriptedUserInterface ui;
    PreviewClipState clip;
    EXPECT_EQ(WritePreviewClip(ui, set, work.path(), 5, clip, {0, -1}, false), kClipSeekFailed);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"シークエラーが発生しました（プレビュー）."});
  }
  {
    SCOPED_TRACE("the input cannot be opened");
    TempFolder gone;
    ASSERT_TRUE(WriteWholeFile(gone.File("VR_MOVIE.VRO"), Sectors(0, 4)));
    const InputFileSet vanished = SetOf(gone.File("VR_MOVIE.VRO"));
    ASSERT_TRUE(platform::DeleteFilePath(gone.File("VR_MOVIE.VRO").c_str()));
    ScriptedUserInterface ui;
    PreviewClipState clip;
    EXPECT_EQ(WritePreviewClip(ui, vanished, work.path(), 5, clip, {0, 0}, false), kClipInputOpenFailed);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{gone.File("VR_MOVIE.VRO") + "が開けません（プレビュー）."});
  }
  {
    SCOPED_TRACE("no VOBU start after the cut point: an empty clip and a warning");
    TempFolder input;
    ASSERT_TRUE(WriteWholeFile(input.File("NOVOBU.VRO"), std::string(40 * kSectorBytes, '\xFF')));
    ScriptedUserInterface ui;
    PreviewClipState clip;
    EXPECT_EQ(WritePreviewClip(ui, SetOf(input.File("NOVOBU.VRO")), work.path(), 5, clip, {0, 0}, false),
              kClipWritten);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"プレビューデータが作成できません（プレビュー）."});
    EXPECT_EQ(ReadWholeFile(work.File("TMP1.MPG")), "");
  }
  {
    SCOPED_TRACE("a VOBU longer than the window: nothing more is written");
    // One VOBU, then 1100 sectors of its packs, then the next VOBU.
    std::string input = Sectors((*starts_)[0], (*starts_)[0] + 1);
    const std::string plain = Sectors((*starts_)[0] + 1, (*starts_)[0] + 2);
    for (int i = 0; i < 1100; ++i) input += plain;
    input += Sectors((*starts_)[1], (*starts_)[3]);
    TempFolder folder;
    ASSERT_TRUE(WriteWholeFile(folder.File("LONG.VRO"), input));
    ScriptedUserInterface ui;
    PreviewClipState clip;
    EXPECT_EQ(WritePreviewClip(ui, SetOf(folder.File("LONG.VRO")), work.path(), 5, clip, {0, 0}, false),
              kClipWritten);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"プレビューデータが作成できません（プレビュー）."});
    EXPECT_EQ(ReadWholeFile(work.File("TMP1.MPG")), "");
  }
}

TEST_F(ClipTest, ShortWriteOnAFullWorkFolder) {
  TempFolder mountPoint;
  testing::Tmpfs small(mountPoint.path(), "size=64k");
  if (!small.mounted()) GTEST_SKIP() << "no tmpfs mount here (needs root): " << small.error();
  const InputFileSet set = SetOf(*vro_);
  ScriptedUserInterface ui;
  PreviewClipState clip;
  EXPECT_EQ(WritePreviewClip(ui, set, mountPoint.path(), 20, clip, {0, 0}, false), kClipWritten);
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{"作業用ファイルの書き込みでエラーが発生しました（プレビュー）."});
  EXPECT_EQ(clip.clipPath, mountPoint.File("TMP1.MPG"));
}

// ------------------------------------------------------ player launch

// Waits (up to 10 s) for the recording player to have written its arguments.
std::string WaitForFile(const std::string& path) {
  for (int i = 0; i < 1000; ++i) {
    const std::string text = ReadWholeFile(path);
    if (!text.empty() && text.back() == '\n' && text.find("END\n") != std::string::npos) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ReadWholeFile(path);
}

TEST_F(ClipTest, PlayerGetsTheClipPathAsOneArgument) {
  TempFolder tools;
  const std::string record = tools.File("argv.txt");
  const std::string player = tools.File("player.sh");
  // Writes its argument count, then each argument between NUL bytes.
  ASSERT_TRUE(WriteWholeFile(player, "#!/bin/sh\n{ printf '%d\\0' \"$#\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; "
                                     "printf 'END\\n'; } > '" + record + ".tmp' && mv '" + record + ".tmp' '" +
                                     record + "'\n"));
  ASSERT_EQ(::chmod(player.c_str(), 0755), 0);

  TempFolder base;
  const std::string work = base.File("clips with spaces 'q' \"dq\" $(touch PWNED) ; rm -rf x\nline two/");
  ASSERT_EQ(::mkdir(work.c_str(), 0755), 0);
  ConversionSettings settings;
  ASSERT_TRUE(SetPath(settings.playerPath, player));
  settings.playTimeIndex = 0;
  ProgramPaths paths;
  paths.workFolder = work;
  const InputFileSet set = SetOf(*vro_);
  ScriptedUserInterface ui;
  PreviewClipState clip;

  ASSERT_EQ(PlayPreview(ui, set, settings, paths, clip, static_cast<int32_t>((*starts_)[3]), true, false), 0);
  const std::string expected = std::string("1\0", 2) + work + "TMP1.MPG" + std::string("\0", 1) + "END\n";
  EXPECT_EQ(WaitForFile(record), expected);
  EXPECT_TRUE(ReadWholeFile(work + "TMP1.MPG") == Sectors((*starts_)[3], (*starts_)[4]));
  // A shell would have run the touch in the working folder.
  EXPECT_FALSE(platform::PathExists("PWNED"));

  // No picture at the cut point: no clip is written; the player is started
  // on the clip path as it stands.
  ASSERT_TRUE(platform::DeleteFilePath(record.c_str()));
  ASSERT_EQ(PlayPreview(ui, set, settings, paths, clip, static_cast<int32_t>((*starts_)[9]), false, false), 0);
  EXPECT_EQ(WaitForFile(record), expected);
  EXPECT_TRUE(ReadWholeFile(work + "TMP1.MPG") == Sectors((*starts_)[3], (*starts_)[4]));
  EXPECT_TRUE(ui.messages.empty());

  // A clip that cannot be written keeps the player from starting.
  ASSERT_TRUE(platform::DeleteFilePath(record.c_str()));
  paths.workFolder = base.File("missing/");
  EXPECT_EQ(PlayPreview(ui, set, settings, paths, clip, 0, true, true), kClipCreateFailed);
  // A player that does not exist: nothing is started and nothing is said.
  SetPath(settings.playerPath, tools.File("no-such-player"));
  paths.workFolder = work;
  EXPECT_EQ(PlayPreview(ui, set, settings, paths, clip, 0, true, true), kPlayerNotStarted);
  EXPECT_EQ(ui.messages.size(), 1u);
}

}  // namespace
}  // namespace kestrel
