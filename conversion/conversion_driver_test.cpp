// The conversion driver end to end on real recordings: its checks and
// questions, the clean-up of old output, the one message of every result
// (with the failures made for real on small tmpfs mounts), what it leaves
// alone, and the 524,287-sector VOB file boundary of a title over 1 GB.
#include "conversion/conversion_driver.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/process_state.h"
#include "authoring/nav_pack_layout.h"
#include "authoring/vob_builder.h"
#include "platform/files.h"
#include "testing/recording_guard.h"
#include "testing/recordings.h"
#include "testing/scripted_ui.h"
#include "testing/temp_folder.h"
#include "testing/volume_files.h"
#include "testing/tmpfs.h"

namespace kestrel {
namespace {

using platform::MessageAnswer;
using platform::MessageIcon;
using testing::RecordingRecipe;
using testing::ScriptedUserInterface;
using testing::TempFolder;
namespace fs = std::filesystem;

int RunConversion(ProcessState& state, const menu::TitleMenuRequest* menu = nullptr) {
  return kestrel::RunConversion(state.settings, state.conversion, state.inputFiles, *state.recording,
                                state.paths, state.ui, nullptr, menu);
}

constexpr const char* kSuccess = "正常終了しました.";

RecordingRecipe Recipe(std::vector<testing::RecordingPart> parts) {
  RecordingRecipe recipe;
  recipe.recordings = std::move(parts);
  return recipe;
}

// A process with its own user interface, work folder and output folder.
struct DriverRun {
  TempFolder folder;
  ScriptedUserInterface ui;
  ProcessState state{ui, ProgramPaths{folder.path(), folder.File("kestrel.dat"), folder.File("work/")}};
  std::string out = folder.File("out/");
  testing::MadeRecording made;
  const menu::TitleMenuRequest* menu = nullptr;  // convert --menu when set

  DriverRun() {
    fs::create_directories(state.paths.workFolder);
    state.settings.chapterMode = 2;
  }
  bool Make(const RecordingRecipe& recipe, const std::string& sub = "rec") {
    auto result = testing::MakeRecording(recipe, folder.File(sub));
    if (!result) return false;
    made = *result;
    SetInput(made.vro.empty() ? made.pieces.at(0).path : made.vro);
    return true;
  }
  void SetInput(const std::string& path) { EXPECT_TRUE(SetPath(state.settings.inputPath, path)); }
  // The recording keeps every byte, whatever the run comes to.
  int Convert(const std::string& output) {
    EXPECT_TRUE(SetPath(state.settings.outputFolder, output));
    testing::RecordingGuard guard;
    guard.AddRecording(std::string(PathText(state.settings.inputPath)));
    const int result = RunConversion(state, menu);
    EXPECT_EQ(guard.Changes(), "") << "the conversion changed the recording it read";
    return result;
  }
  int Convert() { return Convert(out); }
  std::vector<std::string> Texts() const { return ui.Texts(); }
  const testing::RecordedMessage& Last() const { return ui.messages.back(); }
};

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// ---------------------------------------------------------------------------
// Checks before the conversion: a message, a stop, nothing written.

TEST(DriverChecksTest, RefusedRequestsStopWithTheirMessage) {
  struct Case {
    const char* name;
    std::string input;   // relative to the run's folder; "" = the recording
    std::string output;  // relative to the run's folder unless it is not a full path
    bool fullOutput;
    std::string message;  // {folder}: the run's folder
  };
  const std::vector<Case> cases = {
      {"missing input", "nothing.VRO", "out", true, "入力ファイルが存在しません."},
      {"input is a folder", "rec", "out", true, "入力ファイルが存在しません."},
      {"relative output", "", "VR_DATA", false, "出力先フォルダはフルパス（例：/home/user/VR_DATA）で指定してください."},
      {"output below a file", "", "rec/VR_MOVIE.VRO/out", true,
       "出力先フォルダが作成できません.\n{folder}rec/VR_MOVIE.VRO はフォルダではありません."},
  };
  DriverRun run;
  ASSERT_TRUE(run.Make(Recipe({testing::Part(1)})));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run.ui.messages.clear();
    run.ui.progressCaptions.clear();
    run.ui.cursors.clear();
    run.SetInput(c.input.empty() ? run.made.vro : run.folder.File(c.input));
    EXPECT_EQ(run.Convert(c.fullOutput ? run.folder.File(c.output) : c.output), kStoppedBeforeConversion);
    std::string message = c.message;
    if (const size_t at = message.find("{folder}"); at != std::string::npos) message.replace(at, 8, run.folder.File(""));
    ASSERT_EQ(run.Texts(), std::vector<std::string>{message});
    EXPECT_EQ(run.Last().caption, "エラー");
    EXPECT_EQ(run.Last().icon, MessageIcon::Exclamation);
    EXPECT_TRUE(run.ui.progressCaptions.empty()) << "no progress window";
    EXPECT_TRUE(run.ui.cursors.empty()) << "the cursor stays";
  }
  EXPECT_FALSE(fs::exists(run.folder.File("out")));
}

// An empty output folder is no full path (the separator added to it must not
// turn it into the root). The cut range lies beyond the end, so that even a
// run that went on would stop before writing anything.
TEST(DriverChecksTest, EmptyOutputFolderIsRefused) {
  DriverRun run;
  ASSERT_TRUE(run.Make(Recipe({testing::Part(1)})));
  run.state.settings.trimEnabled = 1;
  run.state.settings.trimStartSector = int32_t(run.made.totalSectors) + 10;
  run.state.settings.trimEndSector = int32_t(run.made.totalSectors) + 20;
  EXPECT_EQ(run.Convert(""), kStoppedBeforeConversion);
  EXPECT_EQ(run.Texts(), std::vector<std::string>{"出力先フォルダはフルパス（例：/home/user/VR_DATA）で指定してください."});
  EXPECT_TRUE(run.ui.progressCaptions.empty());
}

TEST(DriverChecksTest, MissingOutputFolderIsMadeLevelByLevel) {
  DriverRun run;
  ASSERT_TRUE(run.Make(Recipe({testing::Part(1)})));
  const std::string deep = run.folder.File("a/b/c");  // without a trailing separator
  EXPECT_EQ(run.Convert(deep), ResultOk);
  EXPECT_EQ(run.Texts(), std::vector<std::string>{kSuccess});
  EXPECT_EQ(run.Last().caption, "情報");
  EXPECT_EQ(run.Last().icon, MessageIcon::Information);
  EXPECT_EQ(FolderNames(deep + "/"), (std::vector<std::string>{"VIDEO_TS.BUP", "VIDEO_TS.IFO", "VTS_01_0.BUP",
                                                              "VTS_01_0.IFO", "VTS_01_1.VOB"}));
  EXPECT_EQ(run.ui.cursors, (std::vector<platform::CursorShape>{platform::CursorShape::Hourglass,
                                                                 platform::CursorShape::Arrow}));
  EXPECT_EQ(run.state.conversion.progress.conversionBusy, 0);
}

// The sectors to convert: each file's size rounded to the nearest sector,
// summed over the following files up to the first one missing.
TEST(DriverChecksTest, SectorsToConvertCountTheFollowingFilesUpToAGap) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, size_t>> files;  // the first is the input
    int32_t follow;
    int32_t sectors;
  };
  const std::vector<Case> cases = {
      {"pieces 1, 2 and 4", {{"X.VR1", 3 * 2048 + 1024}, {"X.VR2", 2 * 2048 + 1023}, {"X.VR4", 10 * 2048}}, 1, 6},
      {"following files off", {{"X.VR1", 3 * 2048 + 1024}, {"X.VR2", 2 * 2048}}, 0, 4},
      {"no digit at the end", {{"X.VRO", 1023}, {"X.VRP", 2048}}, 1, 0},
      {"a series from piece 8", {{"X.VR8", 1024}, {"X.VR9", 2048}}, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriverRun run;
    for (const auto& [name, size] : c.files) {
      ASSERT_TRUE(testing::WriteWholeFile(run.folder.File(name), std::string(size, '\xff')));
    }
    // An old file whose deletion is refused stops the run once the count is made.
    fs::create_directories(run.out);
    testing::WriteWholeFile(run.out + "old.VOB", "old");
    run.SetInput(run.folder.File(c.files[0].first));
    run.state.settings.readFollowingFiles = c.follow;
    EXPECT_EQ(run.Convert(), kStoppedBeforeConversion);
    EXPECT_EQ(run.state.conversion.progress.sectorsToConvert, c.sectors);
  }
}

// Without VR_MANGR.IFO the parser's message comes, then the question: No
// writes nothing; Yes converts with chapters at the recording breaks only.
TEST(DriverChecksTest, ChapterInheritanceQuestion) {
  DriverRun run;
  RecordingRecipe recipe = Recipe({testing::Part(3, {1.5}), testing::Part(2, {1})});
  recipe.ifo = "none";
  ASSERT_TRUE(run.Make(recipe));
  run.state.settings.chapterMode = 0;
  run.ui.answers = {MessageAnswer::No};
  EXPECT_EQ(run.Convert(), kStoppedBeforeConversion);
  ASSERT_EQ(run.ui.messages.size(), 2u);
  EXPECT_EQ(run.ui.messages[1].text, "チャプター継承機能なしで処理を継続しますか？");
  EXPECT_EQ(run.ui.messages[1].caption, "確認");
  EXPECT_EQ(run.ui.messages[1].buttons, platform::MessageButtons::YesNo);
  EXPECT_TRUE(FolderNames(run.out).empty());

  run.ui.messages.clear();
  run.ui.answers = {MessageAnswer::Yes};
  EXPECT_EQ(run.Convert(), ResultOk);
  EXPECT_EQ(run.Last().text, kSuccess);
  EXPECT_EQ(run.state.conversion.tables->titles[0].chapterTotal, 2) << "one chapter per recording";

  // With a cut range the management information is not looked for at all.
  run.ui.messages.clear();
  run.ui.answers = {MessageAnswer::Yes};  // for the old files
  run.state.settings.trimEnabled = 1;
  run.state.settings.trimStartSector = 0;
  run.state.settings.trimEndSector = 100;
  EXPECT_EQ(run.Convert(), ResultOk);
  ASSERT_EQ(run.Texts().size(), 2u);
  EXPECT_EQ(run.Texts()[1], kSuccess);
}

// Old output files go only after Yes; other files stay; a folder with such
// a name stops the run.
TEST(DriverChecksTest, OldOutputIsDeletedOnlyAfterYes) {
  DriverRun run;
  ASSERT_TRUE(run.Make(Recipe({testing::Part(1)})));
  fs::create_directories(run.out);
  testing::WriteWholeFile(run.out + "old.vob", "old");
  testing::WriteWholeFile(run.out + "VTS_07_0.BUP", "old");
  testing::WriteWholeFile(run.out + "notes.txt", "keep");
  fs::permissions(run.out + "old.vob", fs::perms::owner_read);  // read-only
  // The folder named, and the two files that would go.
  const std::string question =
      "出力先フォルダ " + run.out + " に『*.VOB,*.IFO,*.BUP』が既に存在します（2個）.\nこれらをすべて削除してよいですか？";

  run.ui.answers = {MessageAnswer::No};
  EXPECT_EQ(run.Convert(), kStoppedBeforeConversion);
  EXPECT_EQ(run.Texts(), std::vector<std::string>{question});
  EXPECT_EQ(FolderNames(run.out), (std::vector<std::string>{"VTS_07_0.BUP", "notes.txt", "old.vob"}));

  run.ui.messages.clear();
  run.ui.answers = {MessageAnswer::Yes};
  EXPECT_EQ(run.Convert(), ResultOk);
  EXPECT_EQ(run.Texts(), (std::vector<std::string>{question, kSuccess}));
  EXPECT_EQ(FolderNames(run.out), (std::vector<std::string>{"VIDEO_TS.BUP", "VIDEO_TS.IFO", "VTS_01_0.BUP",
                                                           "VTS_01_0.IFO", "VTS_01_1.VOB", "notes.txt"}));

  fs::create_directories(run.out + "X.IFO");
  run.ui.messages.clear();
  const size_t windows = run.ui.progressCaptions.size();
  run.ui.answers = {MessageAnswer::Yes};
  EXPECT_EQ(run.Convert(), kStoppedBeforeConversion);
  ASSERT_EQ(run.Texts().size(), 2u);
  EXPECT_EQ(run.Texts()[1], run.out + "X.IFO はフォルダです。削除できません.");
  EXPECT_EQ(run.ui.progressCaptions.size(), windows) << "nothing converted after the refusal";
  EXPECT_TRUE(fs::is_directory(run.out + "X.IFO"));
}

// Names in the folder that lead elsewhere (a symbolic link, a second hard
// link) go, and the files they lead to keep their contents and permissions.
TEST(DriverChecksTest, OldOutputLinksAreRemovedWithoutTouchingTheirTargets) {
  DriverRun run;
  ASSERT_TRUE(run.Make(Recipe({testing::Part(1)})));
  const std::string keep = run.folder.File("keep/");
  fs::create_directories(keep);
  fs::create_directories(run.out);
  testing::WriteWholeFile(keep + "target.VOB", "target");
  testing::WriteWholeFile(keep + "other.IFO", "other");
  fs::create_symlink(keep + "target.VOB", run.out + "link.VOB");
  fs::create_hard_link(keep + "other.IFO", run.out + "hard.IFO");
  for (const char* name : {"target.VOB", "other.IFO"}) fs::permissions(keep + name, fs::perms::owner_read);

  run.ui.answers = {MessageAnswer::Yes};
  EXPECT_EQ(run.Convert(), ResultOk);
  EXPECT_FALSE(fs::exists(fs::symlink_status(run.out + "link.VOB")));
  EXPECT_FALSE(fs::exists(run.out + "hard.IFO"));
  for (const char* name : {"target.VOB", "other.IFO"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fs::status(keep + name).permissions(), fs::perms::owner_read);
  }
  EXPECT_EQ(testing::ReadWholeFile(keep + "target.VOB"), "target");
  EXPECT_EQ(testing::ReadWholeFile(keep + "other.IFO"), "other");
}

// The clean-up never deletes the recording itself: not the recorder's
// VR_MANGR.IFO and VR_MANGR.BUP (in any case), not the input file nor any of
// its pieces, whatever names lead to them; old output beside them still goes.
TEST(DriverChecksTest, CleanUpKeepsTheRecordingsOwnFiles) {
  struct Case {
    const char* name;
    RecordingRecipe recipe;
    std::string recordingFolder;  // under the run's folder
    std::string outputFolder;     // under the run's folder
    std::function<void(DriverRun&)> prepare;
    std::vector<std::string> kept;     // in the output folder
    std::vector<std::string> deleted;  // in the output folder
  };
  RecordingRecipe beside = Recipe({testing::Part(1)});
  beside.ifo = "beside";
  RecordingRecipe renamed = Recipe({testing::Part(1)});
  renamed.vroName = "take.vob";
  renamed.ifo = "none";
  RecordingRecipe split = Recipe({testing::Part(2)});
  split.pieces = 2;
  split.ifo = "none";
  const Case cases[] = {
      {"output folder is the recording's folder", beside, "rec", "rec",
       [](DriverRun& run) {
         fs::copy_file(run.made.ifo, run.folder.File("rec/vr_mangr.bup"));
         testing::WriteWholeFile(run.folder.File("rec/old.VOB"), "old");
       },
       {"VR_MOVIE.VRO", "VR_MANGR.IFO", "vr_mangr.bup"}, {"old.VOB"}},
      {"input named *.vob in the output folder", renamed, "out", "out", [](DriverRun&) {}, {"take.vob"}, {}},
      {"pieces reached by other names", split, "rec", "out",
       [](DriverRun& run) {
         fs::create_directories(run.out);
         fs::create_hard_link(run.made.pieces.at(1).path, run.out + "second.VOB");
         fs::create_symlink(run.made.pieces.at(0).path, run.out + "first.IFO");
         testing::WriteWholeFile(run.out + "old.BUP", "old");
       },
       {"second.VOB", "first.IFO"}, {"old.BUP"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriverRun run;
    ASSERT_TRUE(run.Make(c.recipe, c.recordingFolder));
    run.out = run.folder.File(c.outputFolder + "/");
    c.prepare(run);
    std::map<std::string, std::vector<uint8_t>> before;
    for (const std::string& name : c.kept) before[name] = testing::FileContents(run.out + name);
    run.ui.answers = {MessageAnswer::Yes};
    EXPECT_EQ(run.Convert(), ResultOk) << ::testing::PrintToString(run.Texts());
    EXPECT_EQ(run.Texts().size(), c.deleted.empty() ? 1u : 2u) << "asked only when there is old output";
    for (const std::string& name : c.kept) {
      EXPECT_TRUE(fs::exists(fs::symlink_status(run.out + name))) << name;
      EXPECT_TRUE(testing::FileContents(run.out + name) == before[name]) << name << " changed";
    }
    for (const std::string& name : c.deleted) EXPECT_FALSE(fs::exists(run.out + name)) << name;
    EXPECT_TRUE(fs::exists(run.out + "VIDEO_TS.IFO"));
  }
}

// ---------------------------------------------------------------------------
// Results of a conversion and their messages.

TEST(DriverResultTest, DamagedPacksAcceptedAreCountedInTheMessage) {
  DriverRun run;
  RecordingRecipe recipe = Recipe({testing::Part(3)});
  recipe.damagedSectors = {20, 21, 250};
  ASSERT_TRUE(run.Make(recipe));
  run.ui.answers = {MessageAnswer::Yes};
  EXPECT_EQ(run.Convert(), ResultOk);
  ASSERT_EQ(run.ui.messages.size(), 2u) << "one question for all damaged packs";
  EXPECT_EQ(run.Last().text, "正常終了しました（NG PACK数=3）.");
  EXPECT_EQ(run.Last().icon, MessageIcon::Information);

  DriverRun no;
  ASSERT_TRUE(no.Make(recipe));
  no.ui.answers = {MessageAnswer::No};
  EXPECT_EQ(no.Convert(), ResultDamagedStream);
  // The run that stopped at the damaged pack keeps its VOB file, and says so.
  EXPECT_EQ(no.Last().text, "変換処理を中止しました（" + no.made.vro + " の内容が異常です）.\n出力先フォルダ " + no.out +
                                " のボリュームは未完成です（書き込んだファイル VTS_01_1.VOB は残してあります）.");
  EXPECT_TRUE(fs::exists(no.out + "VTS_01_1.VOB"));
  EXPECT_EQ(no.Last().caption, "情報");
  EXPECT_EQ(no.Last().icon, MessageIcon::Exclamation);
}

// A copy-protected recording is refused before anything happens: no
// question, old output left alone, its own result.
TEST(DriverResultTest, ProtectedRecordingIsRefusedBeforeAnythingIsWritten) {
  DriverRun run;
  ASSERT_TRUE(run.Make(Recipe({testing::Part(2)})));
  ASSERT_GT(testing::ScramblePacks(run.made.vro), 0);
  fs::create_directories(run.out);
  testing::WriteWholeFile(run.out + "old.VOB", "x");
  run.ui.answers = {MessageAnswer::Yes};
  EXPECT_EQ(run.Convert(), ResultProtected);
  EXPECT_EQ(run.Texts(), std::vector<std::string>{std::string(kMessageProtected)});
  EXPECT_EQ(run.Last().caption, "エラー");
  EXPECT_EQ(FolderNames(run.out), std::vector<std::string>{"old.VOB"});
  EXPECT_EQ(ResultMessage(ResultProtected, run.made.vro), kMessageProtected);
}

TEST(DriverResultTest, ClosingTheProgressWindowAborts) {
  DriverRun run;
  ASSERT_TRUE(run.Make(Recipe({testing::Part(3)})));
  run.ui.onDispatch = [&](int) {
    if (run.ui.closeProgressWindow) run.ui.closeProgressWindow();
  };
  EXPECT_EQ(run.Convert(), ResultAborted);
  EXPECT_EQ(run.Texts(), std::vector<std::string>{"変換処理を中止しました."});
  EXPECT_EQ(run.Last().icon, MessageIcon::Exclamation);
  EXPECT_EQ(run.state.conversion.progress.conversionBusy, 0);
  EXPECT_EQ(run.ui.cursors.back(), platform::CursorShape::Arrow);
}

// A stopped run takes away the volume files it made (the finished first
// title's, closed during its pointer pass) and nothing else:
// the recording beside them and a file of the user's stay.
TEST(DriverResultTest, AStoppedRunRemovesTheVolumeFilesItMadeAndNothingElse) {
  DriverRun run;
  ASSERT_TRUE(run.Make(Recipe({testing::Part(3), testing::Part(3)}), "out"));
  run.state.settings.multipleTitles = 1;
  testing::WriteWholeFile(run.out + "notes.txt", "mine");
  bool sawFirstTitle = false;
  run.ui.onDispatch = [&](int) {
    if (fs::exists(run.out + "VTS_01_0.IFO")) sawFirstTitle = true;
    if (sawFirstTitle && run.ui.closeProgressWindow) run.ui.closeProgressWindow();
  };
  EXPECT_EQ(run.Convert(), ResultAborted);
  EXPECT_TRUE(sawFirstTitle) << "stopped before the first title was complete";
  EXPECT_EQ(run.Texts(), std::vector<std::string>{"変換処理を中止しました."});
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(run.out)) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"VR_MANGR.IFO", "VR_MOVIE.VRO", "notes.txt"}));
}

// An input that goes away after the checks, and a cut range beyond the end.
TEST(DriverResultTest, InputThatCannotBeOpened) {
  const std::string tail = " が開けません.\nまたは、切り出し範囲が妥当ではありません.";
  {
    DriverRun run;
    ASSERT_TRUE(run.Make(Recipe({testing::Part(1)})));
    fs::create_directories(run.out);
    testing::WriteWholeFile(run.out + "old.VOB", "x");
    // The input vanishes while the deletion question is on screen.
    struct VanishingUi : ScriptedUserInterface {
      std::string victim;
      platform::MessageAnswer ShowMessage(std::string_view caption, std::string_view text, MessageIcon icon,
                                          platform::MessageButtons buttons) override {
        if (buttons == platform::MessageButtons::YesNo) fs::remove(victim);
        return ScriptedUserInterface::ShowMessage(caption, text, icon, buttons);
      }
    } ui;
    ui.victim = run.made.vro;
    ui.answers = {MessageAnswer::Yes};
    ProcessState state(ui, run.state.paths);
    state.settings = run.state.settings;
    SetPath(state.settings.outputFolder, run.out);
    EXPECT_EQ(RunConversion(state), ResultInputFailed);
    EXPECT_EQ(ui.messages.back().text, run.made.vro + tail);
  }
  {
    DriverRun run;
    ASSERT_TRUE(run.Make(Recipe({testing::Part(1)})));
    run.state.settings.trimEnabled = 1;
    run.state.settings.trimStartSector = int32_t(run.made.totalSectors) + 10;
    run.state.settings.trimEndSector = int32_t(run.made.totalSectors);
    EXPECT_EQ(run.Convert(), ResultInputFailed);
    EXPECT_EQ(run.Last().text, run.made.vro + tail);
    EXPECT_TRUE(FolderNames(run.out).empty());
  }
}

// ---------------------------------------------------------------------------
// Writes that fail for real: a tmpfs just large enough for the writes before.

int64_t Pages(const std::string& path) { return (int64_t(fs::file_size(path)) + 4095) / 4096 * 4096; }

// Fills the file system that holds `folder` with a file of its own.
void FillUp(const std::string& folder) {
  std::FILE* f = std::fopen((folder + "filler").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  const std::vector<char> page(4096, 1);
  while (std::fwrite(page.data(), 1, page.size(), f) == page.size() && std::fflush(f) == 0) {
  }
  std::fclose(f);
}

TEST(DriverWriteFailureTest, EachKindOfWriteReportsItsResult) {
  // The sizes the files of this volume take, from a run on the disk.
  DriverRun reference;
  ASSERT_TRUE(reference.Make(Recipe({testing::Part(3), testing::Part(2)})));
  ASSERT_EQ(reference.Convert(), ResultOk);
  const int64_t vob = Pages(reference.out + "VTS_01_1.VOB");
  const int64_t vts = Pages(reference.out + "VTS_01_0.IFO") + Pages(reference.out + "VTS_01_0.BUP");
  const int64_t vmg = Pages(reference.out + "VIDEO_TS.IFO") + Pages(reference.out + "VIDEO_TS.BUP");
  const menu::TitleMenuRequest withMenu;

  struct Case {
    const char* name;
    int64_t size;  // of the output file system
    int result;
    const char* message;
    const char* left;  // the files the message says are kept; "" for none
    bool fillDuringPointerPass = false;
    const menu::TitleMenuRequest* menu = nullptr;
  };
  const std::vector<Case> cases = {
      {"VOB", vob - 16 * 4096, ResultVobWriteFailed, "出力ファイルの書き込みでエラーが発生しました（VOB_##_#.VOB）.",
       "VTS_01_1.VOB"},
      {"IFO/BUP", vob + 4096, ResultVtsInfoFailed, "出力ファイルの書き込みでエラーが発生しました（VTS_##_0.IFO/BUP）.",
       "VTS_01_0.IFO, VTS_01_1.VOB"},
      {"pointer pass", vob + vts + 64 * 4096, ResultPointerUpdateFailed,
       "出力ファイルの書き込みでエラーが発生しました（VOBUポインタ更新時）.", "VTS_01_0.BUP, VTS_01_0.IFO, VTS_01_1.VOB",
       true},
      {"VIDEO_TS", vob + vts + 4096, ResultVmgInfoFailed,
       "出力ファイルの書き込みでエラーが発生しました（VIDEO_TS.IFO/BUP）.",
       "VIDEO_TS.IFO, VTS_01_0.BUP, VTS_01_0.IFO, VTS_01_1.VOB"},
      // The volume is complete without its menu, and keeps no part of it.
      {"menu", vob + vts + vmg + 2 * 4096, ResultMenuFailed,
       "出力ファイルの書き込みでエラーが発生しました（VIDEO_TS.VOB）.", "", false, &withMenu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriverRun run;
    ASSERT_TRUE(run.Make(Recipe({testing::Part(3), testing::Part(2)})));
    testing::Tmpfs small(run.out, testing::TmpfsSizeFor(c.size));
    if (!small.mounted()) GTEST_SKIP() << "tmpfs mount refused: " << small.error();
    if (c.fillDuringPointerPass) {
      // The pass has read its packs; the file loses its blocks and the file
      // system fills up before the packs are written back.
      run.ui.onDispatch = [&](int) {
        const std::vector<std::string>& captions = run.ui.progressCaptions;
        if (captions.empty() || captions.back() != kCaptionUpdatingPointers || fs::exists(run.out + "filler")) return;
        fs::resize_file(run.out + "VTS_01_1.VOB", 0);
        FillUp(run.out);
      };
    }
    run.menu = c.menu;
    EXPECT_EQ(run.Convert(), c.result);
    // Each says the disk is full, and what the failed run left is kept and named.
    std::string message = std::string(c.message) + "\nディスクの空きが足りません.";
    if (c.left[0] != '\0') {
      message += "\n出力先フォルダ " + run.out + " のボリュームは未完成です（書き込んだファイル " + c.left +
                 " は残してあります）.";
    }
    EXPECT_EQ(run.Texts(), std::vector<std::string>{message});
    if (c.left[0] != '\0') {
      EXPECT_TRUE(fs::exists(run.out + "VTS_01_1.VOB"));
    }
    if (c.menu) {
      EXPECT_FALSE(fs::exists(run.out + "VIDEO_TS.VOB"));
      EXPECT_EQ(testing::ReadWholeFile(run.out + "VIDEO_TS.IFO"), testing::ReadWholeFile(reference.out + "VIDEO_TS.IFO"));
    }
    EXPECT_EQ(run.Last().caption, "情報");
    EXPECT_EQ(run.Last().icon, MessageIcon::Exclamation);
  }
}

// With several titles the unprocessed stream waits in the work file: a full
// work folder gives 8, a work file cut short before it is read back gives 9.
TEST(DriverWriteFailureTest, WorkFileFailures) {
  {
    DriverRun run;
    ASSERT_TRUE(run.Make(Recipe({testing::Part(2), testing::Part(2)})));
    run.state.settings.multipleTitles = 1;
    testing::Tmpfs work(run.state.paths.workFolder, testing::TmpfsSizeFor(64 * 1024));
    if (!work.mounted()) GTEST_SKIP() << "tmpfs mount refused: " << work.error();
    FillUp(run.state.paths.workFolder);
    EXPECT_EQ(run.Convert(), ResultWorkWriteFailed);
    EXPECT_EQ(run.Texts(), std::vector<std::string>{"作業用ファイルの書き込みでエラーが発生しました.\n出力先フォルダ " + run.out +
                                                    " のボリュームは未完成です（書き込んだファイル VTS_01_0.BUP, "
                                                    "VTS_01_0.IFO, VTS_01_1.VOB は残してあります）."});
    EXPECT_TRUE(fs::exists(run.out + "VTS_01_0.IFO")) << "the first title was finished";
    EXPECT_FALSE(fs::exists(run.out + "VTS_02_1.VOB"));
  }
  {
    DriverRun run;
    ASSERT_TRUE(run.Make(Recipe({testing::Part(2), testing::Part(2)})));
    run.state.settings.multipleTitles = 1;
    const std::string workFolder = run.state.paths.workFolder;
    run.ui.onDispatch = [&](int) {
      if (run.ui.progressCaptions.empty() || run.ui.progressCaptions.back() != kCaptionUpdatingPointers) return;
      for (const auto& entry : platform::ListFolder(workFolder.c_str(), kWorkFilePattern)) {
        fs::resize_file(workFolder + entry.name, 2048);
      }
    };
    EXPECT_EQ(run.Convert(), ResultWorkReadFailed);
    EXPECT_EQ(run.Texts(), std::vector<std::string>{"作業用ファイルの読み込みでエラーが発生しました.\n出力先フォルダ " + run.out +
                                                    " のボリュームは未完成です（書き込んだファイル VTS_01_0.BUP, "
                                                    "VTS_01_0.IFO, VTS_01_1.VOB は残してあります）."});
  }
}

// An output folder on a read-only file system: the run says which folder
// cannot be written, whether the folder is there or is to be made in it,
// and leaves nothing.
TEST(DriverWriteFailureTest, AFolderThatCannotBeWrittenIsNamed) {
  struct Case {
    const char* name;
    const char* output;  // below the read-only folder "ro"
    int result;
    const char* message;
  };
  const Case cases[] = {
      {"the folder is there", "", ResultCreateFailed, "出力ファイルが作成できません."},
      {"the folder is to be made", "new/out", kStoppedBeforeConversion, "出力先フォルダが作成できません."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriverRun run;
    ASSERT_TRUE(run.Make(Recipe({testing::Part(1)})));
    const std::string ro = run.folder.File("ro");
    testing::Tmpfs readOnly(ro, "ro,size=64k");
    if (!readOnly.mounted()) GTEST_SKIP() << "tmpfs mount refused: " << readOnly.error();
    EXPECT_EQ(run.Convert(ro + "/" + c.output), c.result);
    EXPECT_EQ(run.Texts(), std::vector<std::string>{std::string(c.message) + "\nフォルダ " + ro + " には書き込めません."});
    EXPECT_TRUE(FolderNames(ro).empty());
  }
}

// A child process that makes the work files `names` as a run makes its own
// (created new, locked while open) and then waits to be killed.
pid_t HoldWorkFiles(const std::string& folder, const std::function<std::vector<std::string>(pid_t)>& names) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    for (const std::string& name : names(::getpid())) {
      if (platform::RawCreateExclusive((folder + name).c_str()) == platform::kInvalidHandle) ::_exit(1);
    }
    if (::write(ready[1], "k", 1) != 1) ::_exit(1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char k = 0;
  const bool made = child > 0 && ::read(ready[0], &k, 1) == 1;
  ::close(ready[0]);
  return made ? child : -1;
}

void Kill(pid_t child) {
  int status = 0;
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
}

// Runs killed with SIGKILL leave their work files; the next run removes
// them. A work file still in use stays: its process lives, or its process
// number was reused and a live process holds its lock. Names of other forms
// are no work files of a run.
TEST(DriverResultTest, WorkFilesOfKilledRunsAreRemoved) {
  DriverRun run;
  ASSERT_TRUE(run.Make(Recipe({testing::Part(2)})));
  const std::string work = run.state.paths.workFolder;
  const pid_t killed = HoldWorkFiles(work, [](pid_t self) {
    return std::vector<std::string>{WorkFileName(self, 0), WorkFileName(self, 2)};
  });
  ASSERT_GT(killed, 0);
  Kill(killed);
  const pid_t otherKilled = HoldWorkFiles(work, [](pid_t self) { return std::vector{WorkFileName(self, 0)}; });
  ASSERT_GT(otherKilled, 0);
  Kill(otherKilled);
  // A live run, and one holding a file under the number of the killed one.
  const pid_t live = HoldWorkFiles(work, [&](pid_t self) {
    return std::vector<std::string>{WorkFileName(self, 0), WorkFileName(otherKilled, 7)};
  });
  ASSERT_GT(live, 0);
  const std::vector<std::string> others = {"KESTREL.TMP", "KESTREL-12x.TMP", "KESTREL-007.TMP", "kestrel-1.tmp",
                                           "notes.TMP"};
  for (const std::string& name : others) ASSERT_TRUE(testing::WriteWholeFile(work + name, "mine"));

  EXPECT_EQ(run.Convert(), ResultOk);
  Kill(live);
  std::vector<std::string> expected = {WorkFileName(live, 0), WorkFileName(otherKilled, 7)};
  expected.insert(expected.end(), others.begin(), others.end());
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(work)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, expected);
}

// A conversion writes in the output folder and, between titles, the work
// file; the recording and everything else stay exactly as they were.
TEST(DriverResultTest, NothingOutsideTheOutputFolderChanges) {
  DriverRun run;
  RecordingRecipe recipe = Recipe({testing::Part(2, {1}), testing::Part(2)});
  recipe.pieces = 2;
  ASSERT_TRUE(run.Make(recipe));
  run.state.settings.multipleTitles = 1;
  run.state.settings.readFollowingFiles = 1;
  run.state.settings.chapterMode = 0;
  auto snapshot = [&] {
    std::map<std::string, std::pair<std::vector<uint8_t>, fs::file_time_type>> files;
    for (const auto& e : fs::recursive_directory_iterator(run.folder.path())) {
      const std::string path = e.path().string();
      if ((path + "/").rfind(run.out, 0) == 0) continue;
      files[path] = {e.is_regular_file() ? testing::FileContents(path) : std::vector<uint8_t>{},
                     fs::last_write_time(e.path())};
    }
    return files;
  };
  const auto before = snapshot();
  bool workFileSeen = false;
  run.ui.onDispatch = [&](int) {
    workFileSeen = workFileSeen ||
                   !platform::ListFolder(run.state.paths.workFolder.c_str(), kWorkFilePattern).empty();
  };
  EXPECT_EQ(run.Convert(), ResultOk);
  EXPECT_TRUE(workFileSeen);
  const auto after = snapshot();
  for (const auto& [path, file] : before) {
    ASSERT_TRUE(after.count(path)) << path << " is gone";
    if (path + "/" == run.state.paths.workFolder) continue;  // the work file came and went
    EXPECT_TRUE(after.at(path) == file) << path << " changed";
  }
  EXPECT_EQ(after.size(), before.size()) << "files were added outside the output folder";
  EXPECT_EQ(FolderNames(run.out).size(), 8u) << ::testing::PrintToString(FolderNames(run.out));
}

// ---------------------------------------------------------------------------
// The VOB file boundary: a title of 524,287 sectors fills VTS_01_1.VOB and
// the empty VTS_01_2.VOB is removed; one sector more goes to VTS_01_2.VOB.

// Writes `sectors` sectors of the recording `unit` repeated, each copy's
// clock moved on so the stream runs on without a break.
bool WriteRepeated(const std::vector<uint8_t>& unit, int64_t firstSector, int64_t sectors, const std::string& path,
                   uint32_t& clock) {
  const int64_t unitSectors = int64_t(unit.size() / kSectorBytes);
  const uint32_t firstScr = ReadPackScr(unit.data());
  const uint32_t lastScr = ReadPackScr(unit.data() + unit.size() - kSectorBytes);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::vector<uint8_t> block;
  int64_t s = firstSector;
  for (int64_t written = 0; written < sectors;) {
    const int64_t copy = s / unitSectors, inUnit = s % unitSectors;
    const int64_t n = std::min(unitSectors - inUnit, sectors - written);
    block.assign(unit.begin() + long(inUnit * kSectorBytes), unit.begin() + long((inUnit + n) * kSectorBytes));
    const uint32_t shift = uint32_t(copy) * (lastScr - firstScr + 900);
    for (size_t o = 0; o < block.size(); o += kSectorBytes) {
      uint8_t* p = block.data() + o;
      WritePackScr(p, ReadPackScr(p) + shift, ReadPackScrExtension(p));
    }
    clock = ReadPackScr(block.data() + block.size() - kSectorBytes);
    if (std::fwrite(block.data(), 1, block.size(), f) != block.size()) {
      std::fclose(f);
      return false;
    }
    written += n;
    s += n;
  }
  return std::fclose(f) == 0;
}

// The chosen programs' runs of sectors, whatever the pieces the recording
// lies in: whole-sector pieces (where the builder's own count of the
// sectors it read places the recordings) and a piece with a cut-off last
// sector (a partial sector that the reading drops, and that the set's
// sector count rounds up: the recordings are then looked for among the
// set's sectors).
TEST(DriverProgramsTest, ChosenProgramsAreFoundWhereverThePiecesEnd) {
  RecordingRecipe recipe = Recipe({testing::Part(1), testing::Part(1.5), testing::Part(1), testing::Part(1)});
  // Named, so that make-dvdvr writes each program's cells.
  for (size_t i = 0; i < recipe.recordings.size(); ++i) recipe.recordings[i].name = "P" + std::to_string(i + 1);
  recipe.programCount = 4;
  recipe.size = "352x240";
  recipe.videoKbps = 400;
  struct Case {
    const char* purpose;
    int pieces;          // 0: one VRO
    size_t extraBytes;   // bytes of garbage after the first piece's sectors
  };
  const Case cases[] = {
      {"one VRO", 0, 0},
      {"pieces that split recordings at sector boundaries", 3, 0},
      {"a first piece with a partial sector rounded down", 3, 1000},
      {"a first piece with a partial sector rounded up", 3, 1500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.purpose);
    DriverRun run;
    recipe.pieces = c.pieces;
    ASSERT_TRUE(run.Make(recipe));
    std::vector<int64_t> wholeSectors = {run.made.totalSectors};  // of each file, as read
    std::vector<int64_t> setSectors = wholeSectors;               // of each file, as the set counts them
    if (c.pieces > 0) {
      wholeSectors.clear();
      for (const auto& piece : run.made.pieces) wholeSectors.push_back(piece.sectors);
      setSectors = wholeSectors;
      const std::string first = run.made.pieces[0].path;
      ASSERT_TRUE(testing::WriteWholeFile(first, testing::ReadWholeFile(first) + std::string(c.extraBytes, '\x5a')));
      setSectors[0] += c.extraBytes * 2 >= kSectorBytes ? 1 : 0;
      run.state.settings.readFollowingFiles = 1;
    }
    // A sector of the joined VRO as a sector of the set.
    const auto inSet = [&](int64_t vroSector) {
      int64_t set = 0;
      for (size_t f = 0; f < wholeSectors.size(); ++f) {
        if (vroSector < wholeSectors[f]) return set + vroSector;
        vroSector -= wholeSectors[f];
        set += setSectors[f];
      }
      return set + vroSector;
    };
    run.state.settings.programs = {2, 3};
    run.state.settings.multipleTitles = 1;
    ProcessState& state = run.state;
    ASSERT_EQ(PlanConversion(state.settings, state.conversion, state.inputFiles, *state.recording, state.paths,
                             state.ui),
              ResultOk)
        << ::testing::PrintToString(run.Texts());
    const int32_t from = static_cast<int32_t>(inSet(run.made.recordings[1].firstSector));
    const int32_t to = static_cast<int32_t>(inSet(run.made.recordings[3].firstSector));
    ASSERT_EQ(state.conversion.inputRuns.size(), 1u);
    EXPECT_EQ(state.conversion.inputRuns[0].first, from);
    EXPECT_EQ(state.conversion.inputRuns[0].count, to - from);
    EXPECT_EQ(state.conversion.tables->titleTotal, 2);
  }
}

TEST(VobFileBoundaryTest, TitleOverOneGigabyteFillsFilesOf524287Sectors) {
  if (testing::kSanitizedBuild) GTEST_SKIP() << "writes 2 GB; runs in the normal build";
  DriverRun run;
  RecordingRecipe recipe = Recipe({testing::Part(6)});
  recipe.videoKbps = 6000;
  recipe.ifo = "none";
  ASSERT_TRUE(run.Make(recipe, "unit"));
  const std::vector<uint8_t> unit = testing::FileContents(run.made.vro);
  ASSERT_TRUE(testing::StartsVobu(unit.data()));
  ASSERT_EQ(ReadPackScr(unit.data()), 0u);

  // VR_MOVIE.VR1 holds exactly one VOB file's worth, ending inside a VOBU;
  // VR_MOVIE.VR2 carries the stream on.
  const int64_t first = kVobFileSectors, more = 30000;  // 1.14 GB in all
  uint32_t clock = 0;
  const std::string vr1 = run.folder.File("VR_MOVIE.VR1"), vr2 = run.folder.File("VR_MOVIE.VR2");
  ASSERT_TRUE(WriteRepeated(unit, 0, first, vr1, clock));
  ASSERT_TRUE(WriteRepeated(unit, first, more, vr2, clock));
  run.SetInput(vr1);

  EXPECT_EQ(run.Convert(), ResultOk);
  EXPECT_EQ(run.Texts(), std::vector<std::string>{kSuccess});
  EXPECT_EQ(fs::file_size(run.out + "VTS_01_1.VOB"), uint64_t(kVobFileSectors) * kSectorBytes);
  EXPECT_FALSE(fs::exists(run.out + "VTS_01_2.VOB")) << "the empty last file is removed";
  EXPECT_EQ(run.state.conversion.tables->titles[0].cells[1].firstSector, kVobFileSectors);

  run.ui.answers = {MessageAnswer::Yes};
  run.state.settings.readFollowingFiles = 1;
  EXPECT_EQ(run.Convert(), ResultOk);
  EXPECT_EQ(fs::file_size(run.out + "VTS_01_1.VOB"), uint64_t(kVobFileSectors) * kSectorBytes);
  ASSERT_EQ(fs::file_size(run.out + "VTS_01_2.VOB"), uint64_t(more) * kSectorBytes);
  EXPECT_FALSE(fs::exists(run.out + "VTS_01_3.VOB"));

  // Around the boundary: the sectors are the input's, and the navigation
  // packs carry title sector numbers and pointers across the two files.
  const int64_t around = 4000;
  std::vector<uint8_t> input(size_t(around + more) * kSectorBytes), output(input.size());
  {
    std::FILE* a = std::fopen(vr1.c_str(), "rb");
    std::FILE* b = std::fopen((run.out + "VTS_01_1.VOB").c_str(), "rb");
    ASSERT_TRUE(a && b);
    std::fseek(a, long((first - around) * int64_t(kSectorBytes)), SEEK_SET);
    std::fseek(b, long((first - around) * int64_t(kSectorBytes)), SEEK_SET);
    ASSERT_EQ(std::fread(input.data(), 1, size_t(around) * kSectorBytes, a), size_t(around) * kSectorBytes);
    ASSERT_EQ(std::fread(output.data(), 1, size_t(around) * kSectorBytes, b), size_t(around) * kSectorBytes);
    std::fclose(a);
    std::fclose(b);
    const auto tail2 = testing::FileContents(vr2), out2 = testing::FileContents(run.out + "VTS_01_2.VOB");
    std::copy(tail2.begin(), tail2.end(), input.begin() + long(around * kSectorBytes));
    std::copy(out2.begin(), out2.end(), output.begin() + long(around * kSectorBytes));
  }
  std::vector<int64_t> navs;
  for (size_t o = 0; o < output.size(); o += kSectorBytes) {
    const bool nav = testing::StartsVobu(output.data() + o);
    if (nav) navs.push_back(int64_t(o / kSectorBytes) + first - around);
    const size_t compared = nav ? 18 : kSectorBytes;
    ASSERT_TRUE(std::equal(output.begin() + long(o), output.begin() + long(o + compared), input.begin() + long(o)))
        << "title sector " << int64_t(o / kSectorBytes) + first - around;
  }
  size_t straddling = 0;
  for (size_t i = 0; i + 1 < navs.size(); ++i) {
    if (navs[i] < first && navs[i + 1] >= first) straddling = i;
  }
  ASSERT_GT(navs.size(), 3u);
  ASSERT_GT(straddling, 0u);
  for (size_t i = straddling - 1; i < straddling + 3; ++i) {
    SCOPED_TRACE("navigation pack at title sector " + std::to_string(navs[i]));
    const uint8_t* nav = output.data() + size_t(navs[i] - (first - around)) * kSectorBytes;
    EXPECT_EQ(GetBE32(nav + nav_pack::kPciNvPckLbn), uint32_t(navs[i]));
    EXPECT_EQ(GetBE32(nav + nav_pack::kDsiNvPckLbn), uint32_t(navs[i]));
    EXPECT_EQ(GetBE32(nav + nav_pack::kVobuEa), uint32_t(navs[i + 1] - navs[i] - 1));
    EXPECT_EQ(GetBE32(nav + vobu_sri::kNextVobu), 0x80000000u | uint32_t(navs[i + 1] - navs[i]));
    EXPECT_EQ(GetBE32(nav + vobu_sri::kPrevVobu), 0x80000000u | uint32_t(navs[i] - navs[i - 1]));
    EXPECT_EQ(nav[nav_pack::kDiscontinuityMarker], 0) << "the repeated stream has no break";
  }
}

}  // namespace
}  // namespace kestrel
