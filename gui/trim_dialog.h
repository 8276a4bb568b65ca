// The cut range dialog: the decoded pictures at the start point (left) and
// the end point (right) with their sectors and times, a scroll bar and step
// buttons that move the point being edited from VOBU start to VOBU start,
// preview clips played from that point, and the range stored in the
// settings on "設定(&S)".
#pragma once

#include <QDialog>

#include <cstdint>
#include <memory>
#include <string>

#include "app/process_state.h"
#include "gui/trim_dialog_owner.h"
#include "gui/trim_dialog_points.h"
#include "preview/frame_store.h"
#include "ui_trim_dialog.h"

class QTimer;

namespace kestrel::gui {

inline constexpr const char* kMessagePlayerNotStarted = "VRO再生プログラムが起動できません（プレビュー）.";

class TrimDialog : public QDialog {
  Q_OBJECT

 public:
  // Builds the input file set from state.settings and decodes both pictures.
  explicit TrimDialog(ProcessState& state, QWidget* parent = nullptr);
  ~TrimDialog() override;

  // The point the scroll bar, the step and the play buttons act on.
  int EditedPoint() const { return editing_; }
  int32_t WorkingStart() const { return state_.locator.startPosition; }
  int32_t WorkingEnd() const { return state_.locator.endPosition; }
  // Pictures decoded since the dialog was made.
  int GrabsDone() const { return grabs_; }
  // Whether the input's timeline is still being read (between events).
  bool ReadingTimeline() const;

 private:
  bool HasPictures() const;
  PreviewBitmap& BitmapOf(int which) { return which == LocateStart ? *startBitmap_ : *endBitmap_; }
  TrimPicture& PictureOf(int which) { return which == LocateStart ? *ui_.startPicture : *ui_.endPicture; }
  QLabel& TimeLabelOf(int which) { return which == LocateStart ? *ui_.startTimeLabel : *ui_.endTimeLabel; }

  // Decodes the point's picture after a locator call that found its VOBU,
  // and has it painted at the next paint (only the last of several grabs in
  // a row reaches the screen).
  void GrabAndShow(int which, const TrimLocated& located);
  // The point's time label: its time from the start of the input, when the
  // timeline has come that far, and its recording's own time.
  void ShowTime(int which);
  // Reads the next piece of the timeline and shows the times it makes known.
  void ReadTimeline();
  // Locates and shows both points, the markers, the thumb at the point being
  // edited and the sector labels.
  void ShowBothPoints();
  void ShowMarkers();
  void ShowSectorLabels();
  void MoveThumbTo(int32_t sector);

  void SetEditedPoint(int which);
  void OnScrollAction(int action);
  void OnScrollReleased();
  void MovePointToThumb(int thumb);
  void Step(int steps);
  void WholeRange();
  void Play(bool oneVobu);
  void Accept();

  ProcessState& state_;
  MessageOwnerScope messageOwner_;
  Ui::TrimDialog ui_;
  int editing_ = LocateStart;
  int grabs_ = 0;
  std::unique_ptr<PreviewBitmap> startBitmap_;
  std::unique_ptr<PreviewBitmap> endBitmap_;
  // What the last grab of each point showed: its VOBU and the clock there.
  struct PointTime {
    bool grabbed = false;
    bool known = false;  // its time from the start of the input is shown
    int32_t sector = 0;
    uint32_t scr = 0;
    std::string ownText;
  };
  PointTime times_[2];
  QTimer* timelineTimer_ = nullptr;
};

}  // namespace kestrel::gui
