// ProgressDialog: the modeless window on screen while a conversion runs.
// The conversion draws its bar into the window's canvas; closing the window
// (close box, Esc, Enter, Alt+F4) asks the conversion to stop.
#pragma once

#include <QDialog>
#include <QImage>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/ui.h"
#include "ui_progress_dialog.h"

namespace kestrel::gui {

class ProgressDialog : public QDialog {
  Q_OBJECT
 public:
  // `onClosed` runs once, when the window is closed or destroyed.
  ProgressDialog(QWidget* owner, std::function<void()> onClosed);
  ~ProgressDialog() override;

  // The client area's picture, which the conversion draws into.
  QImage& Canvas() { return canvas_; }
  // The line under the bar: the percentage, the rate and the time left.
  void ShowFigures(const QString& figures);
  QString Figures() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void done(int result) override;

 private:
  void RunClosed();
  Ui::ProgressDialog ui;
  QImage canvas_;
  std::function<void()> onClosed_;
};

// Centres a window of `own` size on `owner` (integer halves, no clamping to
// the screen); the top-left corner it should move to.
QPoint CentredOn(const QRect& owner, const QSize& own);

class QtDrawingContext : public platform::DrawingContext {
 public:
  explicit QtDrawingContext(ProgressDialog* window) : window_(window) {}
  void FrameRect(const platform::Rect& r, platform::Rgb pen) override;
  void FillRect(const platform::Rect& r, platform::Rgb pen, platform::Rgb brush) override;

 private:
  QPointer<ProgressDialog> window_;
};

// The progress window as the conversion sees it. The dialog is deleted with
// this object; a window the user closed stays gone. Under the bar it shows
// the figures the terminal bar shows: the percentage, the rate (MB/s of the
// converted sectors, when `workBytes` tells their size) and the time left.
class QtProgressWindow : public platform::ProgressWindow {
 public:
  using Clock = std::chrono::steady_clock;
  QtProgressWindow(QWidget* owner, std::string_view caption, std::function<void()> onClosed,
                   std::function<uint64_t()> workBytes = {}, std::function<Clock::time_point()> clock = {});
  ~QtProgressWindow() override;
  QtProgressWindow(const QtProgressWindow&) = delete;
  QtProgressWindow& operator=(const QtProgressWindow&) = delete;

  void SetCaption(std::string_view caption) override;
  int32_t ClientWidth() const override { return width_; }
  int32_t ClientHeight() const override { return height_; }
  platform::DrawingContext& Drawing() override { return drawing_; }
  void ShowFraction(double fraction, platform::ProgressWork work) override;
  ProgressDialog* Dialog() const { return dialog_; }

 private:
  struct Baseline {
    platform::ProgressWork work;
    Clock::time_point time;
    double fraction = 0;
  };
  Clock::time_point Now() const { return clock_ ? clock_() : Clock::now(); }
  QPointer<ProgressDialog> dialog_;
  std::function<uint64_t()> workBytes_;
  std::function<Clock::time_point()> clock_;
  std::optional<Baseline> baseline_;
  std::optional<Clock::time_point> lastShown_;
  QtDrawingContext drawing_;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

}  // namespace kestrel::gui
