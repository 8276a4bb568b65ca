// The cut range dialog of the real program on a private X display, over the
// bundled sample recording: both pictures on the screen against kestrel-cli
// frame's pictures of the same sectors, the end's time (in the sample's third
// recording) with its recording's own time beneath, a scroll that changes the start
// picture and its sector label, a fast drag of the thumb whose last place is
// the picture shown, "再生" with a stand-in player, the player settings over
// it with their message on top, and the chosen range kept in the settings
// file at exit.
// Screenshots of both dialogs go to the build tree's screenshots folder.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/settings.h"
#include "dvdvr/program_stream.h"
#include "gui/trim_dialog_test_support.h"
#include "testing/temp_folder.h"
#include "gui/program_on_display_test_support.h"
#include "testing/x_display.h"
#include "tools/run_program.h"

namespace kestrel::gui {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kFrameTitle = "^KESTREL Ver 1\\.72";
constexpr const char* kTrimTitle = "^切り出し範囲指定$";
constexpr const char* kViewerTitle = "^再生環境設定$";

// PSNR in dB of two pictures of the same size over their red, green and
// blue; 99 where they are equal.
double Psnr(const QImage& a, const QImage& b) {
  const QImage x = a.convertToFormat(QImage::Format_RGB888);
  const QImage y = b.convertToFormat(QImage::Format_RGB888);
  if (x.size() != y.size() || x.isNull()) return 0;
  double sum = 0;
  for (int row = 0; row < x.height(); ++row) {
    const uchar* p = x.constScanLine(row);
    const uchar* q = y.constScanLine(row);
    for (int i = 0; i < x.width() * 3; ++i) sum += (double(p[i]) - q[i]) * (double(p[i]) - q[i]);
  }
  const double mse = sum / (double(x.width()) * x.height() * 3);
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The picture kestrel-cli frame decodes for the VOBU at or after `sector`.
QImage CliFrame(const testing::TempFolder& folder, const std::string& input, int32_t sector) {
  const std::string bmp = folder.File("frame-" + std::to_string(sector) + ".bmp");
  std::string out;
  if (tools::RunProgram({KESTREL_CLI_PATH, "frame", input, std::to_string(sector), "-o", bmp}, &out) != 0) {
    ADD_FAILURE() << "kestrel-cli frame failed at " << sector << ": " << out;
  }
  return QImage(QString::fromStdString(bmp));
}

const QRect kStartPicture(0, 0, 360, 240);
const QRect kEndPicture(360, 0, 360, 240);
const QRect kStartSectorLabel(20, 356, 140, 20);
// The second lines of the time labels.
const QRect kStartOwnTime(20, 400, 140, 20);
const QRect kEndOwnTime(170, 400, 140, 20);

// Pixels of text (dark on the dialog's light grey).
int DarkPixels(const QImage& image) {
  int dark = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 96 ? 1 : 0;
  }
  return dark;
}

struct TrimDialogOnScreen : ProgramOnDisplay {
  // Clicks (x, y) in `window` until `done` holds, at most three times. A
  // click that reaches a window just freed from a modal one, or one still
  // being shown, can be lost on a loaded machine; each try hits a point of
  // its own, as a pointer already in place would keep xdotool waiting.
  template <typename Done>
  bool ClickUntil(const std::string& window, int x, int y, Done done) const {
    for (int attempt = 0; attempt < 3; ++attempt) {
      display->Click(window, x + attempt, y);
      for (int i = 0; i < 60; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(50ms);
      }
    }
    return false;
  }
  // Shot of `window`, loaded back.
  QImage Shot(const std::string& window, const std::string& name) const {
    const std::string path = ScreenshotPath(name);
    EXPECT_TRUE(display->Screenshot(window, path));
    return QImage(QString::fromStdString(path));
  }
};

TEST_F(TrimDialogOnScreen, PicturesScrollPlayAndTheRangeKept) {
  const std::string sample = std::string(KESTREL_SAMPLES_DIR) + "/VR_MOVIE.VRO";
  const std::string record = folder.File("player-arguments");
  ASSERT_TRUE(testing::WriteStandInPlayer(folder.File("player.sh"), record));
  ConversionSettings settings = DefaultSettings(paths);
  SetPath(settings.inputPath, sample);
  SetPath(settings.playerPath, folder.File("player.sh"));
  settings.trimEnabled = 1;
  settings.chapterMode = 2;
  settings.trimStartSector = 100;
  settings.trimEndSector = 1900;
  ASSERT_TRUE(SaveSettings(settings, paths));

  StartProgram(folder.File("log.txt"));
  const auto frame = display->WaitForWindow(kFrameTitle);
  ASSERT_TRUE(frame);
  const auto frameSize = display->WindowGeometry(*frame);
  ASSERT_TRUE(frameSize);
  // The dialog fills the frame below its menu bar; "範囲指定..." is at 260,37 (50 x 14) dialog units.
  const int menuBar = frameSize->height - 540;
  ASSERT_TRUE(ClickUntil(*frame, 520 + 50, menuBar + 74 + 14, [&] { return !display->Windows(kTrimTitle).empty(); }));
  const auto trim = display->WaitForWindow(kTrimTitle);
  ASSERT_TRUE(trim) << "the cut range dialog did not open";
  const auto trimSize = display->WindowGeometry(*trim);
  ASSERT_TRUE(trimSize);
  EXPECT_EQ(trimSize->width, 720);
  EXPECT_EQ(trimSize->height, 426);
  std::this_thread::sleep_for(300ms);  // its first painting

  const QImage opened = Shot(*trim, "trim_dialog");
  const double startPsnr = Psnr(opened.copy(kStartPicture), CliFrame(folder, sample, 100));
  const double endPsnr = Psnr(opened.copy(kEndPicture), CliFrame(folder, sample, 1900));
  EXPECT_GE(startPsnr, 40.0);
  EXPECT_GE(endPsnr, 40.0);
  std::printf("start picture %.1f dB, end picture %.1f dB against kestrel-cli frame\n", startPsnr, endPsnr);
  // The end lies in the sample's third recording: under its time from the
  // start of the input a second line gives the recording's own time; the
  // start, in the first recording, has one time only.
  EXPECT_GT(DarkPixels(opened.copy(kEndOwnTime)), 50) << "no own time under the end's time";
  EXPECT_EQ(DarkPixels(opened.copy(kStartOwnTime)), 0) << "a second time under the start's";
  EXPECT_GT(DarkPixels(opened.copy(kStartOwnTime.translated(0, -20))), 50) << "no time under the start picture";

  // Three clicks into the scroll bar's trough, right of the thumb (each at a
  // point of its own: a pointer already in place would keep xdotool waiting).
  for (const int x : {630, 640, 650}) ASSERT_TRUE(display->Click(*trim, x, 274 + 14));
  std::this_thread::sleep_for(300ms);
  const QImage scrolled = Shot(*trim, "trim_dialog_scrolled");
  EXPECT_LT(Psnr(scrolled.copy(kStartPicture), opened.copy(kStartPicture)), 40.0) << "the start picture stayed";
  EXPECT_NE(scrolled.copy(kStartSectorLabel), opened.copy(kStartSectorLabel)) << "the sector label stayed";
  EXPECT_EQ(scrolled.copy(kEndPicture), opened.copy(kEndPicture));

  // "全範囲(&A)" at 180,190 (50 x 14) puts the thumb at the left end; from
  // there a fast drag halfway over the bar, in one run of pointer events.
  ASSERT_TRUE(display->Click(*trim, 360 + 50, 380 + 14));
  std::vector<std::string> drag = {"mousemove", "--window", *trim, "32", "288", "mousedown", "1"};
  for (int x = 40; x <= 400; x += 8) {
    for (const std::string& word : {std::string("mousemove"), std::string("--window"), *trim, std::to_string(x),
                                    std::string("288")}) {
      drag.push_back(word);
    }
  }
  drag.insert(drag.end(), {"mouseup", "1"});
  ASSERT_EQ(display->XDoTool(drag), 0);
  std::this_thread::sleep_for(300ms);
  const QImage dragged = Shot(*trim, "trim_dialog_dragged");
  EXPECT_LT(Psnr(dragged.copy(kStartPicture), scrolled.copy(kStartPicture)), 40.0) << "the drag left the picture";

  // "再生" at 280,155 (50 x 16): the stand-in player gets the clip's path alone.
  ASSERT_TRUE(display->Click(*trim, 560 + 50, 310 + 16));
  const std::vector<std::string> played = testing::WaitForPlayerArguments(record);
  ASSERT_EQ(played.size(), 2u) << "the player did not run";
  EXPECT_EQ(played[0], "1");
  EXPECT_EQ(played[1], folder.File("TMP1.MPG"));
  const std::string clip = testing::ReadWholeFile(played[1]);  // gone once the program ends

  // "再生環境..." at 280,171 (70 x 14).
  ASSERT_TRUE(display->Click(*trim, 560 + 70, 342 + 14));
  const auto viewer = display->WaitForWindow(kViewerTitle);
  ASSERT_TRUE(viewer) << "the player settings did not open";
  const auto viewerSize = display->WindowGeometry(*viewer);
  ASSERT_TRUE(viewerSize);
  EXPECT_EQ(viewerSize->width, 500);
  EXPECT_EQ(viewerSize->height, 180);
  std::this_thread::sleep_for(200ms);
  Shot(*viewer, "viewer_dialog");
  // A player that is not there: the message belongs to the player settings
  // (a box owned by the main dialog beneath could open behind them).
  ASSERT_TRUE(display->Click(*viewer, 20 + 230, 34 + 12));
  ASSERT_EQ(display->XDoTool({"key", "ctrl+a"}), 0);
  ASSERT_EQ(display->XDoTool({"type", "/no/such/player"}), 0);
  ASSERT_TRUE(display->Click(*viewer, 260 + 50, 130 + 14));
  const auto refusal = display->WaitForWindow("^エラー$");
  ASSERT_TRUE(refusal) << "no message for a missing player";
  std::string transientFor;
  display->Run({"xprop", "-id", *refusal, "WM_TRANSIENT_FOR"}, &transientFor);
  const size_t hex = transientFor.find("0x");
  ASSERT_NE(hex, std::string::npos) << transientFor;
  EXPECT_EQ(std::stoul(transientFor.substr(hex), nullptr, 16), std::stoul(*viewer)) << transientFor;
  std::this_thread::sleep_for(200ms);
  Shot(*refusal, "viewer_dialog_refusal");
  display->Key(*refusal, "Return");  // the box is gone before the key's release: no result to look at
  ASSERT_TRUE(display->WaitForWindowGone("^エラー$"));
  // "ｷｬﾝｾﾙ(&C)" at 190,65 (50 x 14).
  ASSERT_TRUE(display->Click(*viewer, 380 + 50, 130 + 14));
  ASSERT_TRUE(display->WaitForWindowGone(kViewerTitle));

  // "設定(&S)" at 240,190 (50 x 14), then "終了(&X)" of the main dialog at
  // 270,249: the range reaches the settings file through the main dialog's edits.
  ASSERT_TRUE(display->Click(*trim, 480 + 50, 380 + 14));
  ASSERT_TRUE(display->WaitForWindowGone(kTrimTitle));
  Shot(*frame, "main_dialog_after_trim");
  ASSERT_TRUE(ClickUntil(*frame, 540 + 50, menuBar + 498 + 14, [&] { return !program->Running(); }));
  ASSERT_EQ(program->Wait(10s), 0) << "the program did not end well:\n" << testing::ReadWholeFile(folder.File("log.txt"));
  ConversionSettings saved;
  LoadSettings(saved, paths);
  const std::string bytes = testing::ReadWholeFile(sample);
  const std::vector<int32_t> starts = testing::VobuStartSectors(bytes);
  const int32_t start = saved.trimStartSector;
  EXPECT_GT(start, static_cast<int32_t>(bytes.size() / kSectorBytes / 4)) << "the drag went a quarter of the way";
  EXPECT_EQ(saved.trimEndSector, starts.back());
  // The picture after the drag is the one of the stored start, which the clip begins with.
  EXPECT_GE(Psnr(dragged.copy(kStartPicture), CliFrame(folder, sample, start)), 40.0);
  ASSERT_FALSE(clip.empty());
  ASSERT_EQ(clip.size() % kSectorBytes, 0u);
  const auto clipSectors = static_cast<int32_t>(clip.size() / kSectorBytes);
  EXPECT_TRUE(clip == bytes.substr(static_cast<size_t>(start) * kSectorBytes, clip.size()));
  // Whole VOBUs: it ends where a VOBU begins, ten of them for five seconds,
  // or fewer where the next recording (its clock starting again) begins.
  const auto end = std::find(starts.begin(), starts.end(), start + clipSectors);
  const auto first = std::find(starts.begin(), starts.end(), start);
  ASSERT_NE(first, starts.end()) << "the clip does not begin at a VOBU";
  ASSERT_NE(end, starts.end()) << "the clip does not end before a VOBU";
  const auto scr = [&bytes](int32_t sector) {
    return ReadPackScr(reinterpret_cast<const uint8_t*>(bytes.data()) + static_cast<size_t>(sector) * kSectorBytes);
  };
  ptrdiff_t expected = 0;
  for (auto v = first; expected < 10 && v + 1 != starts.end(); ++v, ++expected) {
    if (expected > 0 && scr(*v) < scr(*(v - 1))) break;
  }
  EXPECT_EQ(end - first, expected);
}

}  // namespace
}  // namespace kestrel::gui
