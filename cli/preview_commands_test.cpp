// kestrel-cli frame and clip, run as programs on recordings made by
// make-dvdvr: the BMP file read back by ffmpeg and compared with ffmpeg's
// own decode of the VOBU, the clip compared with the recording's bytes, and
// the player started on the clip. The program runs from a copy in a
// temporary folder, which is then its program folder and so its work folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_test_support.h"
#include "preview/preview_test_recordings.h"
#include "testing/recordings.h"
#include "testing/temp_folder.h"
#include "testing/tmpfs.h"

namespace kestrel {
namespace {

using testing::CliRun;
using testing::ReadWholeFile;
using testing::RunProgramCapturing;
using testing::TempFolder;

class PreviewCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    shared_ = new Shared;
    auto made = testing::MakeRecording(Recording720(6.0), shared_->recordings.path());
    ASSERT_TRUE(made);
    shared_->vro = made->vro;
    shared_->bytes = ReadWholeFile(made->vro);
    shared_->starts = VobuStarts(shared_->bytes);
    shared_->program = shared_->programFolder.File("kestrel-cli");
    std::filesystem::copy_file(KESTREL_CLI_PATH, shared_->program);
  }
  static void TearDownTestSuite() { delete shared_; }

  CliRun Cli(const std::vector<std::string>& args) { return RunProgramCapturing(shared_->program, args); }
  static std::string Sectors(size_t from, size_t to) {
    return shared_->bytes.substr(from * kSectorBytes, (to - from) * kSectorBytes);
  }

  struct Shared {
    TempFolder recordings;
    TempFolder programFolder;
    std::string program;
    std::string vro;
    std::string bytes;
    std::vector<size_t> starts;
  };
  static Shared* shared_;
};

PreviewCommands::Shared* PreviewCommands::shared_ = nullptr;

// The BMP file as ffmpeg reads it, turned into the preview bitmap's bottom-up rows.
bool ReadBmpWithFfmpeg(const TempFolder& folder, const std::string& bmp, PreviewBitmap& bitmap) {
  std::string probe;
  if (testing::RunProgram({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height,pix_fmt",
                           "-of", "csv=p=0", bmp},
                          &probe) != 0 ||
      probe.rfind("bmp,360,240,bgr24", 0) != 0) {
    ADD_FAILURE() << probe;
    return false;
  }
  const std::string raw = folder.File("picture.bgr");
  if (testing::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", bmp, "-f", "rawvideo", "-pix_fmt",
                           "bgr24", raw}) != 0) {
    return false;
  }
  const std::string topDown = ReadWholeFile(raw);
  if (topDown.size() != bitmap.pixels.size()) return false;
  for (int row = 0; row < PreviewBitmap::kHeight; ++row) {
    std::memcpy(bitmap.pixels.data() + row * PreviewBitmap::kRowBytes,
                topDown.data() + (PreviewBitmap::kHeight - 1 - row) * PreviewBitmap::kRowBytes,
                PreviewBitmap::kRowBytes);
  }
  return true;
}

TEST_F(PreviewCommands, FrameWritesThePictureOfTheLocatedVobu) {
  const std::vector<size_t>& v = shared_->starts;
  ASSERT_GE(v.size(), 6u);
  struct Case {
    const char* purpose;
    std::vector<std::string> options;
    size_t sector;
    size_t vobu;  // expected
  };
  const Case cases[] = {
      {"at or after (default): inside VOBU 2 gives VOBU 3", {}, v[2] + 1, 3},
      {"--before: the VOBU before a VOBU start", {"--before"}, v[3], 2},
      {"--after: the VOBU after the one at the sector", {"--after"}, v[3], 4},
      {"--before at sector 0: the first VOBU", {"--before"}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.purpose);
    TempFolder out;
    std::vector<std::string> args = {"frame", shared_->vro, std::to_string(c.sector), "-o", out.File("p.bmp")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const CliRun run = Cli(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const uint8_t* pack = reinterpret_cast<const uint8_t*>(shared_->bytes.data()) + v[c.vobu] * kSectorBytes;
    EXPECT_EQ(run.out, "sector " + std::to_string(v[c.vobu]) + "\ntime " + ExpectedTimeText(pack) + "\n");

    PreviewBitmap bitmap;
    ASSERT_TRUE(ReadBmpWithFfmpeg(out, out.File("p.bmp"), bitmap));
    Yuv420Frame reference;
    ASSERT_TRUE(DecodeFirstPicture(out, shared_->bytes, v, c.vobu, reference));
    PreviewBitmap black;
    const PreviewBitmap expected = ExpectedBitmap(reference, true, black);
    double sum = 0;
    for (size_t i = 0; i < bitmap.pixels.size(); ++i) {
      const double d = static_cast<double>(bitmap.pixels[i]) - expected.pixels[i];
      sum += d * d;
    }
    const double mse = sum / static_cast<double>(bitmap.pixels.size());
    EXPECT_GE(mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse), 40.0);
  }
}

TEST_F(PreviewCommands, FrameFailures) {
  TempFolder out;
  {
    const CliRun run = Cli({"frame", out.File("MISSING.VRO"), "0", "-o", out.File("p.bmp")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("入力ファイルが存在しません."), std::string::npos) << run.err;
  }
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"frame", shared_->vro, "12x", "-o", out.File("p.bmp")},
           {"frame", shared_->vro, "0"},
           {"frame", shared_->vro, "-o"},
           {"frame", shared_->vro, "0", "1", "-o", out.File("p.bmp")},
       }) {
    EXPECT_EQ(Cli(bad).status, 64);
  }
  {
    TempFolder small;
    testing::RecordingRecipe recipe = Recording720(1.0);
    recipe.size = "352x240";
    auto made = testing::MakeRecording(recipe, small.path());
    ASSERT_TRUE(made);
    const CliRun run = Cli({"frame", made->vro, "0", "-o", out.File("small.bmp")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("240 lines"), std::string::npos) << run.err;
  }
  {
    // Without navigation packs a VOBU begins at a system header (every 40
    // packs), here inside a GOP: no sequence header, no I picture to show.
    TempFolder plain;
    testing::RecordingRecipe recipe = Recording720(3.0);
    recipe.mux = "vob";
    auto made = testing::MakeRecording(recipe, plain.path());
    ASSERT_TRUE(made);
    const CliRun first = Cli({"frame", made->vro, "0", "-o", out.File("first.bmp")});
    EXPECT_EQ(first.status, 0) << first.err;
    const CliRun inside = Cli({"frame", made->vro, "41", "-o", out.File("inside.bmp")});
    EXPECT_EQ(inside.status, 1) << inside.out;
    EXPECT_NE(inside.err.find("does not begin with a sequence header and an I picture"), std::string::npos)
        << inside.err;
  }
}

// The picture never lands on a file of the recording, whatever it is named
// by, and replaces another existing file only with --force (-f).
TEST_F(PreviewCommands, FrameWritesOverNoFileUnasked) {
  TempFolder out;
  const std::string folder = std::filesystem::path(shared_->vro).parent_path().string() + "/";
  const std::string ifo = folder + "VR_MANGR.IFO";
  ASSERT_TRUE(std::filesystem::exists(ifo));
  const std::string otherName = out.File("other name.bmp");
  std::filesystem::create_hard_link(shared_->vro, otherName);
  const std::string mine = out.File("mine.bmp");
  const std::string link = out.File("link.bmp");
  std::filesystem::create_symlink(mine, link);
  const std::string folderName = out.File("folder.bmp");
  std::filesystem::create_directory(folderName);
  struct Case {
    const char* purpose;
    std::string picture;
    std::vector<std::string> options;
    int status;
    const char* says;  // on standard error; empty: nothing refused
  };
  const Case cases[] = {
      {"the recording itself", shared_->vro, {"--force"}, 1, "is a file of the recording"},
      {"its VR_MANGR.IFO", ifo, {"-f"}, 1, "is a file of the recording"},
      {"the recording under another name", otherName, {"--force"}, 1, "is a file of the recording"},
      {"another file, unasked", mine, {}, 1, "already exists and stays as it is"},
      {"another file, with --force", mine, {"--force"}, 0, ""},
      {"another file, with -f", mine, {"-f"}, 0, ""},
      // What --force cannot replace is not offered to it.
      {"a link to another file", link, {"--force"}, 1, "is a symbolic link, and a picture is never written through"},
      {"a folder", folderName, {"--force"}, 1, "is a folder; name a file for the picture"},
  };
  const std::string ifoBytes = ReadWholeFile(ifo);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.purpose);
    ASSERT_TRUE(testing::WriteWholeFile(mine, "mine"));
    std::vector<std::string> args = {"frame", shared_->vro, "0", "-o", c.picture};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const CliRun run = Cli(args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_TRUE(ReadWholeFile(shared_->vro) == shared_->bytes) << "the recording was written over";
    EXPECT_EQ(ReadWholeFile(ifo), ifoBytes);
    EXPECT_EQ(ReadWholeFile(mine).substr(0, 2), c.status == 0 ? "BM" : "mi");
  }
}

// A picture that cannot be written is said so with what stood in the way,
// and a replaced one (--force) is kept as it was when the new one does not
// fit: the new picture takes its name only once it is complete.
TEST_F(PreviewCommands, FrameSaysWhyThePictureCannotBeWrittenAndKeepsTheOldOne) {
  TempFolder out;
  ASSERT_TRUE(testing::WriteWholeFile(out.File("a file"), "x"));
  testing::Tmpfs readOnly(out.File("read-only"), "ro,size=64k");
  // A disk with too little room for a picture (253 KiB), even in the place
  // of the old file.
  testing::Tmpfs disk(out.File("full"), "size=384k");
  const std::string old = out.File("full/old.bmp");
  const std::string oldBytes(100 * 1024, 'O');
  struct Case {
    const char* purpose;
    std::string picture;
    const char* language;
    bool needsMount;
    std::string says;  // standard error, whole
  };
  const Case cases[] = {
      {"a missing folder", out.File("missing/p.bmp"), "ja", false,
       "エラー: 画像ファイル " + out.File("missing/p.bmp") + " が書き込めません（フォルダ " + out.File("missing") +
           " が存在しません）.\n"},
      {"a missing folder, in English", out.File("missing/p.bmp"), "en", false,
       "Error: The picture file " + out.File("missing/p.bmp") + " cannot be written (the folder " +
           out.File("missing") + " does not exist).\n"},
      {"a file for a folder", out.File("a file/p.bmp"), "en", false,
       "Error: The picture file " + out.File("a file/p.bmp") + " cannot be written (" + out.File("a file") +
           " is not a folder).\n"},
      {"a read-only file system", out.File("read-only/p.bmp"), "en", true,
       "Error: The picture file " + out.File("read-only/p.bmp") + " cannot be written (the folder " +
           out.File("read-only") + " cannot be written to).\n"},
      {"a full disk under a picture replaced", old, "ja", true,
       "エラー: 画像ファイル " + old + " が書き込めません（ディスクの空きが足りません）.\n元のファイルはそのままです.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.purpose);
    if (c.needsMount && !(readOnly.mounted() && disk.mounted())) continue;
    if (c.picture == old) {
      ASSERT_TRUE(testing::WriteWholeFile(old, oldBytes));
      ASSERT_TRUE(testing::WriteWholeFile(out.File("full/fill"), std::string(200 * 1024, 'F')));
    }
    const CliRun run = Cli({"--lang", c.language, "frame", "--force", shared_->vro, "0", "-o", c.picture});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.says);
  }
  if (!(readOnly.mounted() && disk.mounted())) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.error();
  }
  EXPECT_TRUE(ReadWholeFile(old) == oldBytes) << "the old picture was written over";
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(out.File("full"))) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"fill", "old.bmp"}));
}

TEST_F(PreviewCommands, ClipWritesWholeVobusAndStartsThePlayer) {
  const std::vector<size_t>& v = shared_->starts;
  const std::string clip1 = shared_->programFolder.File("TMP1.MPG");
  {
    const CliRun run = Cli({"clip", shared_->vro, std::to_string(v[1] + 3), "--seconds", "1"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, clip1 + "\n");
    EXPECT_TRUE(ReadWholeFile(clip1) == Sectors(v[2], v[4]));
  }
  {
    const CliRun run = Cli({"clip", shared_->vro, std::to_string(v[4]), "--one-vobu"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(ReadWholeFile(clip1) == Sectors(v[4], v[5]));
  }
  {
    TempFolder tools;
    const std::string record = tools.File("argv.txt");
    const std::string player = tools.File("player with space.sh");
    ASSERT_TRUE(testing::WriteWholeFile(player, "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + record +
                                                    ".tmp' && mv '" + record + ".tmp' '" + record + "'\n"));
    ASSERT_EQ(::chmod(player.c_str(), 0755), 0);
    const CliRun run = Cli({"clip", shared_->vro, "0", "--play-time-index", "0", "--play", "--player", player});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string seen;
    for (int i = 0; i < 1000 && seen.empty(); ++i) {
      seen = ReadWholeFile(record);
      if (seen.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(seen, "1|" + clip1 + "|");
    EXPECT_TRUE(ReadWholeFile(clip1) == Sectors(v[0], v[1]));
  }
  {
    // Past the last VOBU start there is nothing to copy: no path is printed.
    const CliRun run = Cli({"clip", shared_->vro, std::to_string(shared_->bytes.size() / kSectorBytes)});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("プレビューデータが作成できません（プレビュー）."), std::string::npos) << run.err;
  }
  EXPECT_EQ(Cli({"clip", shared_->vro, "0", "--seconds", "21"}).status, 64);
  EXPECT_EQ(Cli({"clip", shared_->vro, "0", "--play-time-index", "21"}).status, 64);
}

}  // namespace
}  // namespace kestrel
