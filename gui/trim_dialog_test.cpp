// The cut range dialog driven as a user drives it, headless: the main
// dialog's range command that opens it and shows what it chose, the points it
// opens on, the steps and their fall-backs, the scroll bar over a recording,
// over the pieces of a split one and over an input of several gigabytes, the
// whole range, accept and cancel, an input that vanishes, no input at all,
// the clips it has played, and a fast run of thumb moves that is painted once.
#include "gui/trim_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gui/main_dialog.h"
#include "gui/trim_dialog_picture.h"
#include "gui/trim_dialog_test_support.h"
#include "dvdvr/program_stream.h"
#include "preview/frame_grabber.h"
#include "testing/scripted_ui.h"
#include "testing/temp_folder.h"

namespace kestrel::gui {
namespace {

using testing::ReadWholeFile;
using testing::ScriptedUserInterface;
using testing::TempFolder;

// A fresh process for one dialog over `input`, its clips going to `work`.
struct Process {
  // The default work folder does not exist, which suits tests that never write a clip. The play
  // test passes a real folder instead.
  explicit Process(const std::string& input, const std::string& work = "/nonexistent/")
      : state(ui, ProgramPaths{"/nonexistent/", "/nonexistent/settings", work}) {
    SetPath(state.settings.inputPath, input);
  }
  // Has to stay above `state`: members are built in declaration order, and the constructor hands
  // this object to `state`. It is also destroyed after `state`.
  ScriptedUserInterface ui;
  ProcessState state;
};

// The picture and time that a grab of the VOBU at or after `sector` gives,
// made by a process of its own.
struct Grabbed {
  PreviewBitmap bitmap;
  std::string time;
};
Grabbed GrabAt(const std::string& input, int32_t sector) {
  Process process(input);
  ProcessState& s = process.state;
  OpenInputFileSet(s.inputFiles, input.c_str(), s.settings);
  Grabbed grabbed;
  FilePosition continuation;
  if (LocateVobuAtOrAfter(s.inputFiles, s.locator, sector, LocateStart, continuation) == 0) {
    PreviewState(s).frames.bitmapTarget = &grabbed.bitmap;
    GrabFrame(s.ui, s.inputFiles, s.locator, PreviewState(s), s.grabber, continuation);
  }
  grabbed.time = s.grabber.timeText;
  return grabbed;
}

// Wraps the pixel buffer without copying it, flips it vertically because the bitmap's rows run
// from bottom to top, and converts it. The conversion gives the returned image memory of its own,
// so it may outlive the bitmap.
QImage ImageOf(const PreviewBitmap& bitmap) {
  return QImage(bitmap.pixels.data(), PreviewBitmap::kWidth, PreviewBitmap::kHeight, PreviewBitmap::kRowBytes,
                QImage::Format_BGR888)
      .mirrored(false, true)
      .convertToFormat(QImage::Format_RGB32);
}

// What a picture area shows on the screen.
QImage Painted(TrimDialog& dialog, const char* picture) {
  // Renders the widget on the spot, without waiting for the event loop, so it also works for a
  // dialog that was never shown. The common RGB32 format lets the result be compared with ImageOf
  // pixel by pixel. The rendering itself sends a paint event to the widget, which matters where
  // paints are counted.
  return dialog.findChild<TrimPicture*>(picture)->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The widget type defaults to a push button, so buttons are named without a template argument,
// while labels, scroll bars and pictures state theirs. A wrong object name is recorded as a test
// failure that gives the name.
template <typename Widget = QPushButton>
Widget& Child(QWidget& dialog, const char* name) {
  auto* w = dialog.findChild<Widget*>(name);
  if (!w) ADD_FAILURE() << "no " << name;
  return *w;
}

QString Text(QWidget& dialog, const char* label) { return Child<QLabel>(dialog, label).text(); }
QString SectorText(const char* caption, int32_t sector) { return QString(caption) + QString::number(sector); }

// Lets the dialog read the input's timeline to its end, as it does between
// the window's events; its time labels are final then.
bool ReadTimeline(TrimDialog& dialog) {
  return QTest::qWaitFor([&dialog] { return !dialog.ReadingTimeline(); }, 20000);
}

// Counts the paint events of one widget.
struct PaintCounter : QObject {
  int paints = 0;
  // Returning false lets the event go on to the widget, so counting does not stop it from
  // painting.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// The tests share one recording, made once for the suite. They must leave its file and the static
// data unchanged; a test that deletes its input works on a copy.
class TrimDialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempFolder;
    auto made = testing::MakeTrimRecording(*folder_, 10.0);
    ASSERT_TRUE(made);
    vro_ = new std::string(made->vro);
    bytes_ = new std::string(ReadWholeFile(made->vro));
    starts_ = new std::vector<int32_t>(testing::VobuStartSectors(*bytes_));
    // With 22 VOBUs, +20 from the first gives index 20, just short of the last, and -20 from the
    // last gives index 1, just after the first. A smaller recording could not tell a full step
    // from its fall-back.
    ASSERT_GE(starts_->size(), 22u) << "the +20 and -20 cases need more than 21 VOBUs";
  }
  static void TearDownTestSuite() {
    delete starts_;
    delete bytes_;
    delete vro_;
    delete folder_;
  }
  // Negative indices count from the end: with 22 VOBUs, -1 is index 21 and -21 is index 1. The
  // index is not limited, so it has to lie within the recording.
  static int32_t Vobu(int i) { return (*starts_)[static_cast<size_t>(i < 0 ? static_cast<int>(starts_->size()) + i : i)]; }
  static int32_t TotalSectors() { return static_cast<int32_t>(bytes_->size() / kSectorBytes); }

  static TempFolder* folder_;
  static std::string* vro_;
  static std::string* bytes_;
  static std::vector<int32_t>* starts_;
};

TempFolder* TrimDialogTest::folder_ = nullptr;
std::string* TrimDialogTest::vro_ = nullptr;
std::string* TrimDialogTest::bytes_ = nullptr;
std::vector<int32_t>* TrimDialogTest::starts_ = nullptr;

TEST(TrimPoints, ThumbSectorAndScrollArithmetic) {
  // At 2048 bytes a sector this is 6 GiB. 719 times the last sector is 2261777713, more than a
  // signed 32-bit integer holds, so the mapping has to multiply in 64 bits.
  constexpr int32_t kSixGigabytes = 3145728;  // sectors
  // Sector to thumb is sector * 719 / total, rounded down. For 1437 of 1438 that is 718.5, so 718;
  // for the middle of the large input it is 359.5, so 359. A total of zero has to be caught before
  // the division.
  struct Mapping {
    int32_t total, sector;
    int thumb;
    const char* purpose;
  } mappings[] = {
      {0, 0, 0, "an empty input keeps the thumb at its start"},
      {719, 1, 1, "one sector per thumb step"},
      {1438, 1437, 718, "truncated, never rounded up"},
      {kSixGigabytes, kSixGigabytes - 1, 718, "719 x millions of sectors does not overflow"},
      {kSixGigabytes, kSixGigabytes / 2, 359, "the middle of six gigabytes"},
  };
  for (const Mapping& m : mappings) EXPECT_EQ(TrimThumbForSector(m.sector, m.total), m.thumb) << m.purpose;

  for (const int32_t total : {0, 1, 719, 20000, kSixGigabytes}) {
    for (const int thumb : {0, 1, 360, 718, 719}) {
      // The opposite direction, computed here in 64 bits as the reference. Thumb 360 of 20000
      // sectors gives 7200000 / 719, which is 10013 after rounding down. Both directions round
      // down, so going from sector to thumb and back need not return the same sector.
      const int64_t exact = int64_t{thumb} * total / 719;
      EXPECT_EQ(TrimSectorForThumb(thumb, total), LimitTrimPoint(static_cast<int32_t>(exact), total))
          << "thumb " << thumb << " of " << total;
    }
    // Thumb 719 names the total itself, which is limited to the last sector.
    EXPECT_EQ(TrimSectorForThumb(719, total), total > 0 ? total - 1 : 0);
  }

  // A point is kept between 0 and total - 1. The last row is the empty input, where total - 1
  // would be -1 and the result has to be 0 instead.
  struct Limit {
    int32_t sector, total, limited;
  } limits[] = {{-5, 100, 0}, {100, 100, 99}, {7000, 100, 99}, {50, 100, 50}, {7, 0, 0}};
  for (const Limit& l : limits) EXPECT_EQ(LimitTrimPoint(l.sector, l.total), l.limited) << l.sector << " of " << l.total;

  // The two kinds of step differ at the ends. A line step stops at the limit, but a page step that
  // would reach or pass the limit is not taken at all: 10 - 10 would be 0, so 10 stays, and 709 +
  // 10 would be 719, so 709 stays. The tracked position counts for a drag alone; the other rows
  // show that it is ignored.
  struct Action {
    TrimScrollAction action;
    int before, tracked, after;
    const char* purpose;
  } actions[] = {
      {TrimScrollAction::LineLeft, 0, 0, 0, "one less stops at the minimum"},
      {TrimScrollAction::LineLeft, 5, 0, 4, "one less"},
      {TrimScrollAction::LineRight, 719, 0, 719, "one more stops at the maximum"},
      {TrimScrollAction::LineRight, 5, 0, 6, "one more"},
      {TrimScrollAction::PageLeft, 10, 0, 10, "ten less only when it stays above the minimum"},
      {TrimScrollAction::PageLeft, 11, 0, 1, "ten less"},
      {TrimScrollAction::PageRight, 709, 0, 709, "ten more only when it stays below the maximum"},
      {TrimScrollAction::PageRight, 708, 0, 718, "ten more"},
      {TrimScrollAction::Track, 3, 600, 600, "a drag gives its own position"},
      {TrimScrollAction::Other, 3, 600, 3, "anything else keeps the thumb"},
  };
  for (const Action& a : actions) EXPECT_EQ(TrimThumbAfterAction(a.action, a.before, a.tracked), a.after) << a.purpose;
}

TEST_F(TrimDialogTest, OpensOnTheSmallerPointAndStoresTheSmallerAsStart) {
  Process process(*vro_);
  // The range given end first, its larger end inside a VOBU.
  process.state.settings.trimStartSector = Vobu(12) + 3;
  process.state.settings.trimEndSector = Vobu(0);
  TrimDialog dialog(process.state);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  ASSERT_TRUE(ReadTimeline(dialog));

  EXPECT_EQ(dialog.WorkingStart(), Vobu(0));
  EXPECT_EQ(dialog.WorkingEnd(), Vobu(13));
  EXPECT_EQ(Text(dialog, "startSectorLabel"), SectorText("開始ｾｸﾀ：", Vobu(0)));
  EXPECT_EQ(Text(dialog, "endSectorLabel"), SectorText("終了ｾｸﾀ：", Vobu(13)));
  const Grabbed start = GrabAt(*vro_, Vobu(0));
  const Grabbed end = GrabAt(*vro_, Vobu(13));
  EXPECT_EQ(Text(dialog, "startTimeLabel").toStdString(), start.time);
  EXPECT_EQ(Text(dialog, "endTimeLabel").toStdString(), end.time);
  EXPECT_NE(start.time, end.time);
  EXPECT_TRUE(Painted(dialog, "startPicture") == ImageOf(start.bitmap));
  EXPECT_TRUE(Painted(dialog, "endPicture") == ImageOf(end.bitmap));
  EXPECT_EQ(Text(dialog, "startMarkerLabel"), "◆");
  EXPECT_EQ(Text(dialog, "endMarkerLabel"), "");
  QScrollBar& scroll = Child<QScrollBar>(dialog, "positionScrollBar");
  EXPECT_EQ(scroll.value(), TrimThumbForSector(Vobu(0), TotalSectors()));

  // The mode buttons only move the thumb and the marker.
  const int grabs = dialog.GrabsDone();
  QTest::mouseClick(&Child(dialog, "endModeButton"), Qt::LeftButton);
  EXPECT_EQ(dialog.EditedPoint(), LocateEnd);
  EXPECT_EQ(scroll.value(), TrimThumbForSector(Vobu(13), TotalSectors()));
  EXPECT_EQ(Text(dialog, "startMarkerLabel"), "");
  EXPECT_EQ(Text(dialog, "endMarkerLabel"), "◆");
  QTest::mouseClick(&Child(dialog, "startModeButton"), Qt::LeftButton);
  EXPECT_EQ(scroll.value(), TrimThumbForSector(Vobu(0), TotalSectors()));
  EXPECT_EQ(dialog.GrabsDone(), grabs);

  // The start moved beyond the end: the smaller is still stored as the start.
  QTest::mouseClick(&Child(dialog, "on20Button"), Qt::LeftButton);
  EXPECT_EQ(dialog.WorkingStart(), Vobu(20));
  QTest::mouseClick(&Child(dialog, "acceptButton"), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(process.state.settings.trimStartSector, Vobu(13));
  EXPECT_EQ(process.state.settings.trimEndSector, Vobu(20));
  EXPECT_TRUE(process.ui.messages.empty());
}

TEST_F(TrimDialogTest, StepsAndTheirFallBacks) {
  // VOBU indices count from the end when negative.
  struct Case {
    const char* mode;
    int from;
    const char* button;
    int to;
    const char* purpose;
  } cases[] = {
      {"startModeButton", 0, "back1Button", 0, "-1 at the first VOBU stays there"},
      {"startModeButton", 6, "back1Button", 5, "-1"},
      {"startModeButton", 3, "back5Button", 0, "fewer than five before: the first VOBU"},
      {"startModeButton", 10, "back5Button", 5, "-5"},
      {"endModeButton", -1, "back20Button", -21, "-20"},
      {"endModeButton", 12, "back20Button", 0, "fewer than twenty before: the first VOBU"},
      {"startModeButton", 2, "on1Button", 3, "+1"},
      {"endModeButton", -1, "on1Button", -1, "+1 at the last VOBU stays there"},
      {"startModeButton", 7, "on5Button", 12, "+5"},
      {"endModeButton", -3, "on5Button", -1, "+5 past the end: the last VOBU"},
      {"startModeButton", 0, "on20Button", 20, "+20"},
      {"startModeButton", -8, "on20Button", -1, "+20 past the end: the last VOBU"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.purpose);
    Process process(*vro_);
    process.state.settings.trimStartSector = process.state.settings.trimEndSector = Vobu(c.from);
    TrimDialog dialog(process.state);
    ASSERT_TRUE(ReadTimeline(dialog));
    QTest::mouseClick(&Child(dialog, c.mode), Qt::LeftButton);
    // A time text that no grab gives: the label shows a fresh one only when
    // the picture was decoded again.
    process.state.grabber.timeText = "--";
    const int grabs = dialog.GrabsDone();
    QTest::mouseClick(&Child(dialog, c.button), Qt::LeftButton);

    const int which = dialog.EditedPoint();
    const int32_t point = which == LocateStart ? dialog.WorkingStart() : dialog.WorkingEnd();
    EXPECT_EQ(point, Vobu(c.to));
    EXPECT_EQ(dialog.GrabsDone(), grabs + 1);
    EXPECT_EQ(Text(dialog, which == LocateStart ? "startTimeLabel" : "endTimeLabel").toStdString(),
              GrabAt(*vro_, Vobu(c.to)).time);
    EXPECT_EQ(Child<QScrollBar>(dialog, "positionScrollBar").value(), TrimThumbForSector(point, TotalSectors()));
    EXPECT_EQ(Text(dialog, "startSectorLabel"), SectorText("開始ｾｸﾀ：", dialog.WorkingStart()));
    EXPECT_EQ(Text(dialog, "endSectorLabel"), SectorText("終了ｾｸﾀ：", dialog.WorkingEnd()));
  }
}

TEST_F(TrimDialogTest, ScrollBarPutsThePointOnTheVobuAtOrAfterItsSector) {
  Process process(*vro_);
  TrimDialog dialog(process.state);
  QScrollBar& scroll = Child<QScrollBar>(dialog, "positionScrollBar");
  // A plain search through the known VOBU starts, as the reference for the dialog's own locating:
  // the first start at or after the sector, or the last VOBU when none follows.
  auto firstVobuFrom = [](int32_t sector) {
    for (const int32_t s : *starts_) {
      if (s >= sector) return s;
    }
    return starts_->back();
  };

  // Setting the slider position goes through the same action signal as a drag with the mouse.
  // Setting the position the slider already has does nothing.
  scroll.setSliderPosition(360);  // a drag to the middle
  EXPECT_EQ(dialog.WorkingStart(), firstVobuFrom(TrimSectorForThumb(360, TotalSectors())));
  EXPECT_EQ(scroll.value(), 360) << "the thumb is not moved to the VOBU";
  EXPECT_TRUE(Painted(dialog, "startPicture") == ImageOf(GrabAt(*vro_, dialog.WorkingStart()).bitmap));

  // A page is ten thumb steps, so 360 becomes 370. The single step back that follows gives 369,
  // and that leaves the start point where the last check of this test expects it.
  scroll.triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(scroll.value(), 370);
  EXPECT_EQ(dialog.WorkingStart(), firstVobuFrom(TrimSectorForThumb(370, TotalSectors())));
  scroll.triggerAction(QAbstractSlider::SliderSingleStepSub);
  EXPECT_EQ(scroll.value(), 369);
  // Home and End step by one as the arrows do.
  QTest::mouseClick(&Child(dialog, "endModeButton"), Qt::LeftButton);
  scroll.setSliderPosition(5);
  scroll.triggerAction(QAbstractSlider::SliderToMinimum);
  // Qt alone would move the slider to 0 for this action. The dialog turns it into one step to the
  // left, so 5 becomes 4.
  EXPECT_EQ(scroll.value(), 4);
  EXPECT_EQ(dialog.WorkingEnd(), firstVobuFrom(TrimSectorForThumb(4, TotalSectors())));
  // The scroll bar moves the edited point alone: the start still lies where thumb 369 put it,
  // although the thumb has since been used for the end.
  EXPECT_EQ(dialog.WorkingStart(), firstVobuFrom(TrimSectorForThumb(369, TotalSectors())));
}

TEST_F(TrimDialogTest, SeveralGigabytesMapLinearlyToTheLastVobu) {
  TempFolder folder;
  auto small = testing::MakeTrimRecording(folder, 3.0);
  ASSERT_TRUE(small);
  constexpr int64_t kBytes = int64_t{6} << 30;  // beyond 32-bit byte offsets and 719 x sectors
  auto input = testing::MakeSparseInput(folder.File("BIG.VRO"), small->vro, kBytes);
  ASSERT_TRUE(input);
  const std::vector<int32_t> smallStarts = testing::VobuStartSectors(ReadWholeFile(small->vro));

  Process process(input->path);
  process.state.settings.trimEndSector = input->totalSectors + 1000;  // beyond the input: its last sector
  TrimDialog dialog(process.state);
  EXPECT_EQ(process.state.inputFiles.totalSectors, input->totalSectors);
  EXPECT_EQ(dialog.WorkingStart(), 0);
  EXPECT_EQ(dialog.WorkingEnd(), input->vobuStarts.back());
  // The same bytes at the start of the small recording decode to the same picture.
  const Grabbed last = GrabAt(small->vro, smallStarts.back());
  EXPECT_TRUE(Painted(dialog, "endPicture") == ImageOf(last.bitmap));

  QScrollBar& scroll = Child<QScrollBar>(dialog, "positionScrollBar");
  scroll.setSliderPosition(719);
  EXPECT_EQ(dialog.WorkingStart(), input->vobuStarts.back());
  EXPECT_EQ(Text(dialog, "startSectorLabel"), SectorText("開始ｾｸﾀ：", input->vobuStarts.back()));
  // Gigabytes from the start the timeline has not come this far: the
  // recording's own time is shown, its time from the input's start not yet.
  EXPECT_EQ(Text(dialog, "startTimeLabel").toStdString(), "--:--:--.---\n(" + last.time + ")");
  EXPECT_TRUE(Painted(dialog, "startPicture") == ImageOf(last.bitmap));

  QTest::mouseClick(&Child(dialog, "on1Button"), Qt::LeftButton);
  EXPECT_EQ(dialog.WorkingStart(), input->vobuStarts.back());
  EXPECT_EQ(scroll.value(), TrimThumbForSector(input->vobuStarts.back(), input->totalSectors));
  QTest::mouseClick(&Child(dialog, "back1Button"), Qt::LeftButton);
  EXPECT_EQ(dialog.WorkingStart(), input->vobuStarts[input->vobuStarts.size() - 2]);

  scroll.setSliderPosition(0);
  EXPECT_EQ(dialog.WorkingStart(), 0);
  EXPECT_TRUE(Painted(dialog, "startPicture") == ImageOf(GrabAt(small->vro, 0).bitmap));
  EXPECT_TRUE(process.ui.messages.empty());
}

TEST_F(TrimDialogTest, PiecesOfASplitRecordingAreOneInput) {
  TempFolder folder;
  testing::RecordingRecipe recipe;
  recipe.recordings = {testing::Part(6.0)};
  // Two pieces: every locator window then lies within a piece and the one
  // after it, as with the gigabyte pieces of a real recording.
  recipe.pieces = 2;
  recipe.keepVro = true;
  auto made = testing::MakeRecording(recipe, folder.path());
  ASSERT_TRUE(made);
  ASSERT_EQ(made->pieces.size(), 2u);
  const std::vector<int32_t> starts = testing::VobuStartSectors(ReadWholeFile(made->vro));
  const auto total = static_cast<int32_t>(made->totalSectors);

  Process process(made->pieces[0].path);
  process.state.settings.readFollowingFiles = 1;
  TrimDialog dialog(process.state);
  ASSERT_EQ(process.state.inputFiles.fileCount, 2);
  EXPECT_EQ(process.state.inputFiles.totalSectors, total);
  // The thumb runs over the pieces as over the one file they were cut from.
  QScrollBar& scroll = Child<QScrollBar>(dialog, "positionScrollBar");
  for (const int thumb : {360, 719}) {
    scroll.setSliderPosition(thumb);
    const int32_t sector = TrimSectorForThumb(thumb, total);
    EXPECT_EQ(dialog.WorkingStart(), *std::lower_bound(starts.begin(), starts.end(), std::min(sector, starts.back())))
        << "thumb " << thumb;
    EXPECT_TRUE(Painted(dialog, "startPicture") == ImageOf(GrabAt(made->vro, dialog.WorkingStart()).bitmap));
  }
  EXPECT_EQ(dialog.WorkingStart(), starts.back());
}

// "HH:MM:SS.mmm" of 90 kHz ticks.
std::string TimeText(uint64_t ticks) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", static_cast<int>(ticks / 324000000),
                static_cast<int>(ticks / 5400000 % 60), static_cast<int>(ticks / 90000 % 60),
                static_cast<int>(ticks / 90 % 1000));
  return text;
}

// How long ffprobe plays the pictures of sectors [from, to) of `bytes` at
// 29.97 pictures a second.
uint64_t ShownTicks(const TempFolder& folder, const std::string& bytes, int64_t from, int64_t to) {
  const int pictures = testing::PicturesInSectors(bytes, from, to, folder.File("part.mpg"));
  EXPECT_GE(pictures, 0);
  return static_cast<uint64_t>(pictures) * 3003;
}

// A disc of three recordings, as a recorder leaves them: the pack clock of
// each starts again while the sectors run on. A point shows its time from
// the start of the input, the recordings before it played through, and its
// recording's own time in brackets.
TEST(TrimDialogTimes, APointInALaterRecordingShowsTheRecordingsBeforeItAndItsOwnTime) {
  TempFolder folder;
  testing::RecordingRecipe recipe;
  recipe.recordings = {testing::Part(3.0), testing::Part(2.5), testing::Part(4.0)};
  recipe.videoKbps = 2000;
  recipe.ifo = "none";  // the times come from the stream alone
  const auto made = testing::MakeRecording(recipe, folder.path());
  ASSERT_TRUE(made);
  ASSERT_EQ(made->recordings.size(), 3u);
  const std::string bytes = ReadWholeFile(made->vro);
  const std::vector<int32_t> starts = testing::VobuStartSectors(bytes);
  const auto scr = [&bytes](int32_t sector) {
    return ReadPackScr(reinterpret_cast<const uint8_t*>(bytes.data()) + static_cast<size_t>(sector) * kSectorBytes);
  };
  uint64_t before[3] = {};  // how long the recordings before each play
  for (size_t i = 1; i < 3; ++i) {
    const testing::MadeRecordingInfo& r = made->recordings[i - 1];
    before[i] = before[i - 1] + ShownTicks(folder, bytes, r.firstSector, r.firstSector + r.sectors);
  }
  // The VOBU with `index` of recording `recording` and what its label shows.
  struct Point {
    int32_t sector;
    std::string own, label;
  };
  const auto point = [&](size_t recording, int index) {
    const testing::MadeRecordingInfo& r = made->recordings[recording];
    const auto first = std::lower_bound(starts.begin(), starts.end(), static_cast<int32_t>(r.firstSector));
    Point p;
    p.sector = index < 0 ? *(std::lower_bound(starts.begin(), starts.end(),
                                              static_cast<int32_t>(r.firstSector + r.sectors)) + index)
                         : *(first + index);
    p.own = GrabAt(made->vro, p.sector).time;
    const uint64_t input = before[recording] + (scr(p.sector) - static_cast<uint32_t>(r.firstScr));
    p.label = TimeText(input) == p.own ? p.own : TimeText(input) + "\n(" + p.own + ")";
    return p;
  };
  const Point inSecond = point(1, 3);
  const Point lastOfAll = point(2, -1);
  const Point inFirst = point(0, -2);
  ASSERT_EQ(lastOfAll.sector, starts.back());
  EXPECT_EQ(inSecond.label.substr(0, 12), TimeText(before[1] + scr(inSecond.sector)));
  EXPECT_NE(inSecond.label.find("\n("), std::string::npos) << "the second recording's own time: " << inSecond.own;

  Process process(made->vro);
  process.state.settings.trimStartSector = inSecond.sector;
  process.state.settings.trimEndSector = lastOfAll.sector;
  TrimDialog dialog(process.state);
  // Before the timeline has been read, between the window's events: the own time alone.
  EXPECT_EQ(Text(dialog, "startTimeLabel").toStdString(), "--:--:--.---\n(" + inSecond.own + ")");
  EXPECT_TRUE(dialog.ReadingTimeline());
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  ASSERT_TRUE(ReadTimeline(dialog));
  EXPECT_EQ(Text(dialog, "startTimeLabel").toStdString(), inSecond.label);
  EXPECT_EQ(Text(dialog, "endTimeLabel").toStdString(), lastOfAll.label);
  EXPECT_EQ(Text(dialog, "startSectorLabel"), SectorText("開始ｾｸﾀ：", inSecond.sector));
  // The labels hold their whole texts, clear of the buttons.
  for (const char* name : {"startTimeLabel", "endTimeLabel"}) {
    QLabel& label = Child<QLabel>(dialog, name);
    const QSize needed = label.fontMetrics().boundingRect(QRect(0, 0, 1000, 1000), Qt::AlignLeft | Qt::AlignTop,
                                                          label.text()).size();
    EXPECT_GE(label.width(), needed.width()) << name;
    EXPECT_GE(label.height(), needed.height()) << name;
    EXPECT_LE(label.geometry().bottom(), dialog.height()) << name;
    EXPECT_LT(label.geometry().right(), Child(dialog, "wholeRangeButton").geometry().left()) << name;
  }
  std::filesystem::create_directories(KESTREL_SCREENSHOT_DIR);
  dialog.grab().save(QString::fromUtf8(KESTREL_SCREENSHOT_DIR "/trim_dialog_later_recording.png"));

  // Five VOBUs back: the first recording, whose own time is the input's.
  QTest::mouseClick(&Child(dialog, "back5Button"), Qt::LeftButton);
  EXPECT_EQ(dialog.WorkingStart(), inFirst.sector);
  EXPECT_EQ(Text(dialog, "startTimeLabel").toStdString(), inFirst.own);
  EXPECT_EQ(inFirst.label, inFirst.own);

  // Opened again on the same input, the dialog knows the times at once.
  TrimDialog again(process.state);
  EXPECT_FALSE(again.ReadingTimeline());
  EXPECT_EQ(Text(again, "startTimeLabel").toStdString(), inSecond.label);
  EXPECT_EQ(Text(again, "endTimeLabel").toStdString(), lastOfAll.label);
  EXPECT_TRUE(process.ui.messages.empty());
}

TEST_F(TrimDialogTest, CancelAfterMovingBothPointsKeepsTheSettings) {
  Process process(*vro_);
  process.state.settings.trimStartSector = Vobu(3);
  process.state.settings.trimEndSector = Vobu(9);
  // The settings are compared in their encoded form, so a change to any encoded field would show,
  // not just one to the two sectors.
  SettingsBlock before;
  EncodeSettings(process.state.settings, before);
  TrimDialog dialog(process.state);
  QTest::mouseClick(&Child(dialog, "on5Button"), Qt::LeftButton);
  QTest::mouseClick(&Child(dialog, "endModeButton"), Qt::LeftButton);
  QTest::mouseClick(&Child(dialog, "back1Button"), Qt::LeftButton);
  // The start went from 3 to 8 and the end from 9 to 8. Asserting this first makes sure that there
  // is a change for cancel to discard; the points may also meet on one VOBU.
  ASSERT_EQ(dialog.WorkingStart(), Vobu(8));
  ASSERT_EQ(dialog.WorkingEnd(), Vobu(8));
  QTest::mouseClick(&Child(dialog, "cancelButton"), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  SettingsBlock after;
  EncodeSettings(process.state.settings, after);
  EXPECT_TRUE(before == after);

  // Esc is cancel too.
  TrimDialog again(process.state);
  again.show();
  // Moves a point before Esc is pressed, since an untouched dialog would leave the settings equal
  // in any case.
  QTest::mouseClick(&Child(again, "on20Button"), Qt::LeftButton);
  QTest::keyClick(&again, Qt::Key_Escape);
  EXPECT_EQ(again.result(), QDialog::Rejected);
  EncodeSettings(process.state.settings, after);
  EXPECT_TRUE(before == after);
}

TEST_F(TrimDialogTest, WholeRangeTakesTheFirstAndTheLastVobu) {
  Process process(*vro_);
  process.state.settings.trimStartSector = Vobu(5);
  process.state.settings.trimEndSector = Vobu(8);
  TrimDialog dialog(process.state);
  // Switches to the end first, so that the whole range button can be seen to put the editing back
  // on the start.
  QTest::mouseClick(&Child(dialog, "endModeButton"), Qt::LeftButton);
  QTest::mouseClick(&Child(dialog, "wholeRangeButton"), Qt::LeftButton);
  EXPECT_EQ(dialog.WorkingStart(), Vobu(0));
  EXPECT_EQ(dialog.WorkingEnd(), Vobu(-1));
  EXPECT_EQ(dialog.EditedPoint(), LocateStart);
  EXPECT_EQ(Text(dialog, "startMarkerLabel"), "◆");
  EXPECT_EQ(Child<QScrollBar>(dialog, "positionScrollBar").value(), TrimThumbForSector(Vobu(0), TotalSectors()));
  EXPECT_EQ(Text(dialog, "endSectorLabel"), SectorText("終了ｾｸﾀ：", Vobu(-1)));
  EXPECT_TRUE(Painted(dialog, "endPicture") == ImageOf(GrabAt(*vro_, Vobu(-1)).bitmap));
  // Enter on "設定(&S)" stores the range (on the focused "全範囲(&A)" it
  // would take the whole range again).
  dialog.show();
  Child(dialog, "acceptButton").setFocus(Qt::TabFocusReason);
  QTest::keyClick(&Child(dialog, "acceptButton"), Qt::Key_Return);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(process.state.settings.trimStartSector, Vobu(0));
  EXPECT_EQ(process.state.settings.trimEndSector, Vobu(-1));
}

// Enter is the focused push button's, as in the main window: a step button
// that was clicked steps again; the dialog opens with Enter on "設定(&S)".
TEST_F(TrimDialogTest, EnterPressesTheFocusedButton) {
  Process process(*vro_);
  process.state.settings.trimEndSector = Vobu(10);
  TrimDialog dialog(process.state);
  dialog.show();
  // QApplication::focusWidget() returns null while no window of the application is active, so the
  // dialog has to be active before keys are sent to the focused widget.
  QApplication::setActiveWindow(&dialog);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  QPushButton& on1 = Child(dialog, "on1Button");
  QTest::mouseClick(&on1, Qt::LeftButton);
  ASSERT_EQ(dialog.WorkingStart(), Vobu(1));
  // Sent to whatever holds the focus, not to the step button by name, so this also checks that
  // clicking a button gives it the focus.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(dialog.WorkingStart(), Vobu(2)) << "Enter did not press the focused step button";
  // Had Enter gone to the accept button, the dialog would have closed here.
  EXPECT_TRUE(dialog.isVisible());
  Child(dialog, "acceptButton").setFocus(Qt::TabFocusReason);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(process.state.settings.trimStartSector, Vobu(2));
}

// Without a stored range the dialog opens on the whole input, as
// "全範囲(&A)" sets it: the first VOBU and the last, both pictures decoded.
TEST_F(TrimDialogTest, WithoutAStoredRangeItOpensOnTheWholeInput) {
  Process process(*vro_);
  TrimDialog dialog(process.state);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_EQ(dialog.WorkingStart(), Vobu(0));
  EXPECT_EQ(dialog.WorkingEnd(), Vobu(-1));
  EXPECT_EQ(Text(dialog, "endSectorLabel"), SectorText("終了ｾｸﾀ：", Vobu(-1)));
  EXPECT_TRUE(Painted(dialog, "endPicture") == ImageOf(GrabAt(*vro_, Vobu(-1)).bitmap));
  // Saving an image does not create missing folders. The picture is kept for viewing and its
  // saving is not checked.
  std::filesystem::create_directories(KESTREL_SCREENSHOT_DIR);
  dialog.grab().save(QString::fromUtf8(KESTREL_SCREENSHOT_DIR "/trim_dialog_opening.png"));
}

TEST_F(TrimDialogTest, WithoutInputOnlyPlayAndCancelAnswer) {
  TempFolder folder;
  Process process(folder.File("MISSING.VRO"));
  // Sectors that an input of this size cannot hold: with a total of zero both points are limited
  // to 0, which is what the labels below show.
  process.state.settings.trimStartSector = 500;
  process.state.settings.trimEndSector = 900;
  TrimDialog dialog(process.state);
  for (const char* name : {"startModeButton", "endModeButton", "back1Button", "back5Button", "back20Button",
                           "on1Button", "on5Button", "on20Button", "wholeRangeButton", "acceptButton"}) {
    EXPECT_FALSE(Child(dialog, name).isEnabled()) << name;
  }
  EXPECT_FALSE(Child<QScrollBar>(dialog, "positionScrollBar").isEnabled());
  // Black on grey for what answers, grey for what does not.
  const QPalette& colours = Child(dialog, "acceptButton").palette();
  EXPECT_EQ(colours.color(QPalette::Active, QPalette::ButtonText), QColor(Qt::black));
  EXPECT_EQ(colours.color(QPalette::Disabled, QPalette::ButtonText), QColor(128, 128, 128));
  for (const char* name : {"playButton", "playOneVobuButton", "playerSettingsButton", "cancelButton"}) {
    EXPECT_TRUE(Child(dialog, name).isEnabled()) << name;
  }
  EXPECT_EQ(Text(dialog, "startSectorLabel"), "開始ｾｸﾀ：0");
  EXPECT_EQ(Text(dialog, "endSectorLabel"), "終了ｾｸﾀ：0");
  EXPECT_EQ(Child<TrimPicture>(dialog, "startPicture").Bitmap(), nullptr);
  EXPECT_EQ(Child<TrimPicture>(dialog, "endPicture").Bitmap(), nullptr);
  EXPECT_EQ(dialog.GrabsDone(), 0);
  EXPECT_TRUE(process.ui.messages.empty());
}

TEST_F(TrimDialogTest, InputThatVanishesLeavesPicturesAndLabels) {
  TempFolder folder;
  const std::string vro = folder.File("VR_MOVIE.VRO");
  // The test deletes its input, so it works on a copy and leaves the shared recording to the other
  // tests.
  ASSERT_TRUE(testing::WriteWholeFile(vro, *bytes_));
  Process process(vro);
  process.state.settings.trimStartSector = process.state.settings.trimEndSector = Vobu(4);
  TrimDialog dialog(process.state);
  const QImage picture = Painted(dialog, "startPicture");
  const QString sector = Text(dialog, "startSectorLabel");
  const QString time = Text(dialog, "startTimeLabel");
  ASSERT_TRUE(platform::DeleteFilePath(vro.c_str()));

  for (const char* button : {"on1Button", "back5Button"}) QTest::mouseClick(&Child(dialog, button), Qt::LeftButton);
  // A step that cannot locate its VOBU leaves the point alone, while a thumb move sets it to the
  // thumb's raw sector before the search, so below the point moves although its label and picture
  // do not.
  EXPECT_EQ(dialog.WorkingStart(), Vobu(4)) << "no step was taken";
  // The thumb's sector is the point's position before it is located.
  Child<QScrollBar>(dialog, "positionScrollBar").setSliderPosition(100);
  EXPECT_EQ(dialog.WorkingStart(), TrimSectorForThumb(100, TotalSectors()));
  // The two grabs are those made on opening, one for each point. The two steps and the thumb move
  // failed before decoding and added none.
  EXPECT_EQ(dialog.GrabsDone(), 2);
  EXPECT_TRUE(Painted(dialog, "startPicture") == picture);
  EXPECT_EQ(Text(dialog, "startSectorLabel"), sector);
  EXPECT_EQ(Text(dialog, "startTimeLabel"), time);
  EXPECT_TRUE(process.ui.messages.empty()) << "the locator says nothing";

  // The clip writer says why it could not play.
  QTest::mouseClick(&Child(dialog, "playButton"), Qt::LeftButton);
  // Exactly one message: the steps and the thumb move before it reported nothing, as checked
  // above, so this one comes from the play button.
  ASSERT_EQ(process.ui.messages.size(), 1u);
  EXPECT_EQ(process.ui.messages[0].text, vro + "が開けません（プレビュー）.");
  EXPECT_EQ(process.ui.messages[0].caption, "エラー");
}

TEST_F(TrimDialogTest, PlayButtonsGiveThePlayerWholeVobusFromThePoint) {
  TempFolder work;
  const std::string record = work.File("player-arguments");
  const std::string player = work.File("player.sh");
  // A script stands in for the player and writes the arguments it was given to the record file, so
  // the test can see what was started and with which clip.
  ASSERT_TRUE(testing::WriteStandInPlayer(player, record));
  Process process(*vro_, work.path());
  SetPath(process.state.settings.playerPath, player);
  process.state.settings.playTimeIndex = 1;  // one second: two VOBUs
  process.state.settings.trimStartSector = Vobu(3);
  process.state.settings.trimEndSector = Vobu(11);
  TrimDialog dialog(process.state);
  // The bytes of the VOBUs from `from` up to but not including `to`, cut from the recording as the
  // reference for the clip.
  auto sectors = [](int from, int to) {
    return bytes_->substr(static_cast<size_t>(Vobu(from)) * kSectorBytes,
                          static_cast<size_t>(Vobu(to) - Vobu(from)) * kSectorBytes);
  };

  QTest::mouseClick(&Child(dialog, "playButton"), Qt::LeftButton);
  const std::vector<std::string> played = testing::WaitForPlayerArguments(record);
  EXPECT_EQ(played, (std::vector<std::string>{"1", work.File("TMP1.MPG")}));
  // The clip holds VOBUs 3 and 4; it starts on the point and ends on a VOBU border.
  EXPECT_TRUE(ReadWholeFile(work.File("TMP1.MPG")) == sectors(3, 5));

  // The old record has to go first, or the second wait could find the arguments of the first clip
  // and return at once.
  ASSERT_TRUE(platform::DeleteFilePath(record.c_str()));
  QTest::mouseClick(&Child(dialog, "endModeButton"), Qt::LeftButton);
  QTest::mouseClick(&Child(dialog, "playOneVobuButton"), Qt::LeftButton);
  EXPECT_EQ(testing::WaitForPlayerArguments(record), (std::vector<std::string>{"1", work.File("TMP1.MPG")}));
  // One VOBU from the end point, although the play time is still set to two. The clip file has the
  // same name as before, so it must have been written anew.
  EXPECT_TRUE(ReadWholeFile(work.File("TMP1.MPG")) == sectors(11, 12));
  EXPECT_TRUE(process.ui.messages.empty());

  // A player that cannot be started (it lost the right to run) is reported.
  ASSERT_EQ(::chmod(player.c_str(), 0644), 0);
  QTest::mouseClick(&Child(dialog, "playButton"), Qt::LeftButton);
  EXPECT_EQ(process.ui.Texts(), std::vector<std::string>{kMessagePlayerNotStarted});
}

TEST_F(TrimDialogTest, FastThumbMovesAreAllDecodedAndPaintedOnce) {
  Process process(*vro_);
  TrimDialog dialog(process.state);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  // Lets the paints that showing the dialog caused run before the counter is installed; otherwise
  // they could be counted with those of the thumb moves.
  QCoreApplication::processEvents();
  auto& picture = Child<TrimPicture>(dialog, "startPicture");
  PaintCounter counter;
  picture.installEventFilter(&counter);

  // Moves that arrive faster than the screen is drawn: one after another
  // without a turn of the event loop between them.
  QScrollBar& scroll = Child<QScrollBar>(dialog, "positionScrollBar");
  const int grabs = dialog.GrabsDone();
  for (int thumb = 0; thumb <= 600; thumb += 30) scroll.setSliderPosition(thumb);
  // The loop sets 21 positions, 0 to 600 in steps of 30, but the thumb already stands at 0, so the
  // first is no move and 20 are left. Each of these decodes a picture.
  EXPECT_EQ(dialog.GrabsDone(), grabs + 20);
  // Repainting is requested, not done at once: the request waits for the event loop, which has not
  // run since the moves began. Several requests for one widget are merged, so the wait below
  // brings a single paint.
  EXPECT_EQ(counter.paints, 0);
  QTest::qWait(50);
  EXPECT_EQ(counter.paints, 1);
  // Must come after the count, since Painted causes a paint event of its own. The one paint has to
  // show the picture of the last move.
  EXPECT_TRUE(Painted(dialog, "startPicture") == ImageOf(GrabAt(*vro_, dialog.WorkingStart()).bitmap));
  picture.removeEventFilter(&counter);
}

TEST_F(TrimDialogTest, RangeCommandOpensItAndTheSectorEditsShowTheChoice) {
  Process process(*vro_);
  process.state.settings.trimEnabled = 1;
  process.state.settings.trimStartSector = Vobu(2);
  process.state.settings.trimEndSector = Vobu(9);
  MyDialog main(process.state);
  main.ShowSettings();
  // What the edits hold when the command comes is what the dialog opens on.
  main.ui.trimStartEdit->setText(QString::number(Vobu(5)));
  bool opened = false;
  // The click on the range button does not return until the modal dialog is closed, so the work
  // inside the dialog is queued first and runs in the dialog's own event loop.
  QTimer::singleShot(0, [&] {
    auto* trim = qobject_cast<TrimDialog*>(QApplication::activeModalWidget());
    // A failed assertion leaves just this lambda, not the test, and the lambda might never run
    // with a dialog open. The `opened` flag lets the test check afterwards that it got through.
    ASSERT_TRUE(trim) << "no cut range dialog open";
    opened = true;
    EXPECT_EQ(trim->windowTitle(), "切り出し範囲指定");
    EXPECT_EQ(trim->WorkingStart(), Vobu(5));
    QTest::mouseClick(&Child(*trim, "on1Button"), Qt::LeftButton);
    QTest::mouseClick(&Child(*trim, "acceptButton"), Qt::LeftButton);
  });
  QTest::mouseClick(main.ui.trimRangeButton, Qt::LeftButton);
  EXPECT_TRUE(opened);
  // The edit held VOBU 5, not the 2 from the settings, and one step made it 6. The end was not
  // touched and comes back as it was.
  EXPECT_EQ(main.ui.trimStartEdit->text(), QString::number(Vobu(6)));
  EXPECT_EQ(main.ui.trimEndEdit->text(), QString::number(Vobu(9)));
  EXPECT_TRUE(main.ui.trimEnabledCheck->isChecked());

  // Cancel leaves the edits as they were.
  QTimer::singleShot(0, [&] {
    if (QWidget* trim = QApplication::activeModalWidget()) {
      QTest::mouseClick(&Child(*trim, "back5Button"), Qt::LeftButton);
      QTest::mouseClick(&Child(*trim, "cancelButton"), Qt::LeftButton);
    }
  });
  QTest::mouseClick(main.ui.trimRangeButton, Qt::LeftButton);
  EXPECT_EQ(main.ui.trimStartEdit->text(), QString::number(Vobu(6)));
  EXPECT_TRUE(process.ui.messages.empty());

  // No input file: the message, and no dialog.
  TempFolder folder;
  main.ui.inputPathEdit->setText(QString::fromStdString(folder.File("GONE.VRO")));
  // Ties the timer to this scope: when the test ends before two seconds are over, the guard is
  // destroyed and the timer with it, so it cannot fire during a later test. Should a dialog open
  // by mistake, the timer closes it, and the click returns instead of blocking the run.
  QObject guard;
  QTimer::singleShot(2000, &guard, [] {
    if (QWidget* open = QApplication::activeModalWidget()) {
      ADD_FAILURE() << "a dialog opened";
      open->close();
    }
  });
  QTest::mouseClick(main.ui.trimRangeButton, Qt::LeftButton);
  ASSERT_EQ(process.ui.messages.size(), 1u);
  EXPECT_EQ(process.ui.messages[0].caption, "エラー");
  EXPECT_EQ(process.ui.messages[0].text, "入力ファイルが見つかりません.");
}

}  // namespace
}  // namespace kestrel::gui
