#include "gui/trim_dialog.h"

#include <QPushButton>
#include <QScrollBar>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <optional>

#include "gui/dialog_colours.h"
#include "gui/qt_text.h"
#include "gui/viewer_dialog.h"
#include "gui/window_language.h"
#include "preview/frame_grabber.h"
#include "preview/input_timeline.h"
#include "preview/preview_clip.h"

namespace kestrel::gui {

namespace {

TrimScrollAction ScrollActionOf(int action) {
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
    case QAbstractSlider::SliderToMinimum:
      return TrimScrollAction::LineLeft;
    case QAbstractSlider::SliderSingleStepAdd:
    case QAbstractSlider::SliderToMaximum:
      return TrimScrollAction::LineRight;
    case QAbstractSlider::SliderPageStepSub:
      return TrimScrollAction::PageLeft;
    case QAbstractSlider::SliderPageStepAdd:
      return TrimScrollAction::PageRight;
    case QAbstractSlider::SliderMove:
      return TrimScrollAction::Track;
    default:
      return TrimScrollAction::Other;
  }
}

}  // namespace

TrimDialog::TrimDialog(ProcessState& state, QWidget* parent)
    : QDialog(parent), state_(state), messageOwner_(state.ui, this) {
  ui_.setupUi(this);
  ApplyDialogColours(*this);

  QScrollBar& scroll = *ui_.positionScrollBar;
  scroll.setRange(kTrimThumbMinimum, kTrimThumbMaximum);
  editing_ = LocateStart;

  OpenInputFileSet(state_.inputFiles, state_.settings.inputPath.data(), state_.settings);
  const InputFileSet& set = state_.inputFiles;
  const ConversionSettings& settings = state_.settings;
  if (!CutRangeChosen(settings)) {
    // No range stored (the defaults): the dialog opens on the whole input,
    // as "全範囲(&A)" sets it, not with both points on the first sector.
    state_.locator.startPosition = LimitTrimPoint(0, set.totalSectors);
    state_.locator.endPosition = LimitTrimPoint(set.totalSectors - 1, set.totalSectors);
  } else {
    state_.locator.startPosition =
        LimitTrimPoint(std::min(settings.trimStartSector, settings.trimEndSector), set.totalSectors);
    state_.locator.endPosition =
        LimitTrimPoint(std::max(settings.trimStartSector, settings.trimEndSector), set.totalSectors);
  }

  // The times from the start of the input need the lengths of the
  // recordings before a point: the input is read for them from its start,
  // a small piece between the window's events, while the dialog is in use.
  if (!state_.timeline || !TimelineFitsInput(*state_.timeline, set)) state_.timeline = BeginInputTimeline(set);
  timelineTimer_ = new QTimer(this);
  timelineTimer_->setInterval(0);
  connect(timelineTimer_, &QTimer::timeout, this, &TrimDialog::ReadTimeline);
  if (set.fileCount > 0 && !state_.timeline->complete && !state_.timeline->failed) timelineTimer_->start();

  startBitmap_ = std::make_unique<PreviewBitmap>();
  endBitmap_ = std::make_unique<PreviewBitmap>();
  ShowBothPoints();

  if (HasPictures()) {
    ui_.startPicture->SetBitmap(startBitmap_.get());
    ui_.endPicture->SetBitmap(endBitmap_.get());
  } else {
    for (QWidget* control : std::initializer_list<QWidget*>{
             ui_.startModeButton, ui_.endModeButton, ui_.positionScrollBar, ui_.back1Button, ui_.back5Button,
             ui_.back20Button, ui_.on1Button, ui_.on5Button, ui_.on20Button, ui_.wholeRangeButton,
             ui_.acceptButton}) {
      control->setEnabled(false);
    }
  }

  connect(ui_.startModeButton, &QPushButton::clicked, this, [this] { SetEditedPoint(LocateStart); });
  connect(ui_.endModeButton, &QPushButton::clicked, this, [this] { SetEditedPoint(LocateEnd); });
  connect(&scroll, &QScrollBar::actionTriggered, this, &TrimDialog::OnScrollAction);
  connect(&scroll, &QScrollBar::sliderReleased, this, &TrimDialog::OnScrollReleased);
  connect(ui_.back20Button, &QPushButton::clicked, this, [this] { Step(-20); });
  connect(ui_.back5Button, &QPushButton::clicked, this, [this] { Step(-5); });
  connect(ui_.back1Button, &QPushButton::clicked, this, [this] { Step(-1); });
  connect(ui_.on1Button, &QPushButton::clicked, this, [this] { Step(1); });
  connect(ui_.on5Button, &QPushButton::clicked, this, [this] { Step(5); });
  connect(ui_.on20Button, &QPushButton::clicked, this, [this] { Step(20); });
  connect(ui_.playButton, &QPushButton::clicked, this, [this] { Play(false); });
  connect(ui_.playOneVobuButton, &QPushButton::clicked, this, [this] { Play(true); });
  connect(ui_.playerSettingsButton, &QPushButton::clicked, this, [this] { OpenViewerDialog(state_, this); });
  connect(ui_.wholeRangeButton, &QPushButton::clicked, this, &TrimDialog::WholeRange);
  connect(ui_.acceptButton, &QPushButton::clicked, this, &TrimDialog::Accept);
  connect(ui_.cancelButton, &QPushButton::clicked, this, &QDialog::reject);
  // Enter is the focused push button's, as in the main window: the dialog
  // opens with the focus on "設定(&S)", and a step or play button that was
  // clicked takes the next Enter.
  ui_.acceptButton->setFocus(Qt::OtherFocusReason);
}

TrimDialog::~TrimDialog() {
  // The decoder outlives the dialog; it must not keep pointing at its bitmaps.
  if (state_.preview && (state_.preview->frames.bitmapTarget == startBitmap_.get() ||
                         state_.preview->frames.bitmapTarget == endBitmap_.get())) {
    state_.preview->frames.bitmapTarget = nullptr;
  }
}

bool TrimDialog::ReadingTimeline() const { return timelineTimer_->isActive(); }

bool TrimDialog::HasPictures() const { return startBitmap_ && endBitmap_ && state_.inputFiles.fileCount > 0; }

void TrimDialog::GrabAndShow(int which, const TrimLocated& located) {
  PreviewDecoderState& preview = PreviewState(state_);
  preview.frames.bitmapTarget = &BitmapOf(which);
  // A failed grab has said why in its message; the bitmap is drawn anyway,
  // with whatever the decoder left in it.
  GrabFrame(state_.ui, state_.inputFiles, state_.locator, preview, state_.grabber, located.continuation);
  preview.frames.bitmapTarget = nullptr;
  ++grabs_;
  PointTime& time = times_[which];
  time.grabbed = true;
  time.sector = TrimPoint(state_.locator, which);
  time.scr = state_.grabber.timeScr;
  time.ownText = state_.grabber.timeText;
  ShowTime(which);
  ShowSectorLabels();
  // A later paint, not one now: when notifications come faster than the
  // screen, the grabs in between never reach it and cost no drawing.
  PictureOf(which).update();
}

void TrimDialog::ShowTime(int which) {
  PointTime& time = times_[which];
  const std::optional<uint64_t> ticks =
      state_.timeline ? InputTimeOfVobu(*state_.timeline, time.sector, time.scr) : std::nullopt;
  time.known = ticks.has_value();
  // The recording's own time follows on a line of its own where it differs.
  std::string text = InputTimeText(ticks);
  if (text != time.ownText) text += "\n(" + time.ownText + ")";
  TimeLabelOf(which).setText(ToQString(text));
}

void TrimDialog::ReadTimeline() {
  if (!state_.timeline || !ExtendInputTimeline(*state_.timeline)) timelineTimer_->stop();
  for (const int which : {LocateStart, LocateEnd}) {
    if (times_[which].grabbed && !times_[which].known) ShowTime(which);
  }
}

void TrimDialog::ShowMarkers() {
  ui_.startMarkerLabel->setText(editing_ == LocateStart ? QStringLiteral("◆") : QString());
  ui_.endMarkerLabel->setText(editing_ == LocateEnd ? QStringLiteral("◆") : QString());
}

void TrimDialog::ShowSectorLabels() {
  ui_.startSectorLabel->setText(KestrelTr("開始ｾｸﾀ：%1").arg(static_cast<uint32_t>(WorkingStart())));
  ui_.endSectorLabel->setText(KestrelTr("終了ｾｸﾀ：%1").arg(static_cast<uint32_t>(WorkingEnd())));
}

void TrimDialog::MoveThumbTo(int32_t sector) {
  ui_.positionScrollBar->setValue(TrimThumbForSector(sector, state_.inputFiles.totalSectors));
}

void TrimDialog::SetEditedPoint(int which) {
  editing_ = which;
  ShowMarkers();
  MoveThumbTo(TrimPoint(state_.locator, which));
}

void TrimDialog::OnScrollAction(int action) {
  QScrollBar& scroll = *ui_.positionScrollBar;
  // Called before the scroll bar takes the action's position: value() is the
  // thumb before it, sliderPosition() the dragged one.
  const int thumb = TrimThumbAfterAction(ScrollActionOf(action), scroll.value(), scroll.sliderPosition());
  scroll.setSliderPosition(thumb);
  MovePointToThumb(thumb);
}

void TrimDialog::OnScrollReleased() { MovePointToThumb(ui_.positionScrollBar->value()); }

void TrimDialog::MovePointToThumb(int thumb) {
  const InputFileSet& set = state_.inputFiles;
  const TrimLocated located = LocateTrimPoint(set, state_.locator, editing_, TrimSectorForThumb(thumb, set.totalSectors));
  if (located.result == 0) GrabAndShow(editing_, located);
}

void TrimDialog::Step(int steps) {
  const TrimLocated located = StepTrimPoint(state_.inputFiles, state_.locator, editing_, steps);
  if (located.result == 0) GrabAndShow(editing_, located);
  MoveThumbTo(TrimPoint(state_.locator, editing_));
}

void TrimDialog::WholeRange() {
  const InputFileSet& set = state_.inputFiles;
  state_.locator.startPosition = LimitTrimPoint(0, set.totalSectors);
  state_.locator.endPosition = LimitTrimPoint(set.totalSectors - 1, set.totalSectors);
  editing_ = LocateStart;
  ShowBothPoints();
}

void TrimDialog::ShowBothPoints() {
  const InputFileSet& set = state_.inputFiles;
  if (set.fileCount > 0 && set.totalSectors > 0) {
    for (const int which : {LocateStart, LocateEnd}) {
      const TrimLocated located = LocateTrimPoint(set, state_.locator, which, TrimPoint(state_.locator, which));
      if (located.result == 0) GrabAndShow(which, located);
    }
  }
  ShowMarkers();
  MoveThumbTo(WorkingStart());
  ShowSectorLabels();
}

void TrimDialog::Play(bool oneVobu) {
  const int played = PlayPreview(state_.ui, state_.inputFiles, state_.settings, state_.paths, state_.clip,
                                 TrimPoint(state_.locator, editing_), HasPictures(), oneVobu);
  // The clip writer has spoken for its own failures; a player that does not
  // start would otherwise leave "再生" doing nothing.
  if (played == kPlayerNotStarted) platform::ShowError(state_.ui, kMessagePlayerNotStarted);
}

void TrimDialog::Accept() {
  state_.settings.trimStartSector = std::min(WorkingStart(), WorkingEnd());
  state_.settings.trimEndSector = std::max(WorkingStart(), WorkingEnd());
  accept();
}

}  // namespace kestrel::gui
