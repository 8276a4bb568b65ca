/*
 * Draws a conversion's progress into an image held by the dialog: the drawing calls paint the
 * image and queue a repaint, and the paint event copies it to the screen. Closing or destroying
 * the dialog runs the stop callback, at most once. QtProgressWindow owns the dialog and turns
 * fractions into a rate and a time left. It and the drawing context hold guarded pointers, so
 * drawing after the dialog is deleted does nothing.
 */
#include "gui/progress_dialog.h"

#include <QKeyEvent>
#include <QPainter>

#include "gui/dialog_colours.h"
#include "gui/qt_text.h"
#include "gui/window_language.h"
#include "platform/catalogue.h"
#include "platform/console_ui.h"

namespace kestrel::gui {

QPoint CentredOn(const QRect& owner, const QSize& own) {
  return QPoint(owner.left() + (owner.width() - own.width()) / 2,
                owner.top() + (owner.height() - own.height()) / 2);
}

ProgressDialog::ProgressDialog(QWidget* owner, std::function<void()> onClosed)
    : QDialog(owner), onClosed_(std::move(onClosed)) {
  ui.setupUi(this);
  ApplyDialogColours(*this);
  // The canvas is allocated once at this size, so the window must not be resized.
  setFixedSize(size());
  setAttribute(Qt::WA_OpaquePaintEvent);
  canvas_ = QImage(size(), QImage::Format_RGB32);
  canvas_.fill(kDialogGrey);
  // Centred on the owner (the main dialog, the frame's client area).
  if (owner) move(CentredOn(QRect(owner->mapToGlobal(QPoint(0, 0)), owner->size()), frameSize()));
}

ProgressDialog::~ProgressDialog() { RunClosed(); }

void ProgressDialog::RunClosed() {
  if (onClosed_) {
    // Moved out before it runs, so a callback that closes the dialog again finds nothing left to
    // run. A moved-from function has an unspecified value, hence the explicit null.
    auto closed = std::move(onClosed_);
    onClosed_ = nullptr;
    closed();
  }
}

// Esc, Enter and the close box arrive here through reject(). The base call hides the window first,
// so the callback finds it hidden.
void ProgressDialog::done(int result) {
  QDialog::done(result);
  RunClosed();
}

void ProgressDialog::ShowFigures(const QString& figures) { ui.figuresLabel->setText(figures); }
QString ProgressDialog::Figures() const { return ui.figuresLabel->text(); }

void ProgressDialog::keyPressEvent(QKeyEvent* event) {
  // Enter ends the window as Esc does (it has no buttons).
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    reject();
    return;
  }
  QDialog::keyPressEvent(event);
}

void ProgressDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, canvas_);
}

namespace {

QColor ToColor(platform::Rgb c) { return QColor(c.red, c.green, c.blue); }

// Right and bottom are exclusive, as in the drawing calls' rectangles.
QRect ToQRect(const platform::Rect& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

}  // namespace

void QtDrawingContext::FrameRect(const platform::Rect& r, platform::Rgb pen) {
  if (!window_) return;
  const QRect area = ToQRect(r);
  if (area.isEmpty()) return;
  {
    QPainter painter(&window_->Canvas());
    // Without a pen, drawRect fills exactly the given size. QRect's right() and bottom() are the
    // last pixels inside, so {25, 30, 375, 60} has its far edges at column 374 and row 59.
    painter.setPen(Qt::NoPen);
    painter.setBrush(ToColor(pen));
    painter.drawRect(area.left(), area.top(), area.width(), 1);
    painter.drawRect(area.left(), area.bottom(), area.width(), 1);
    painter.drawRect(area.left(), area.top(), 1, area.height());
    painter.drawRect(area.right(), area.top(), 1, area.height());
  }
  window_->update(area);
}

void QtDrawingContext::FillRect(const platform::Rect& r, platform::Rgb pen, platform::Rgb brush) {
  if (!window_) return;
  const QRect area = ToQRect(r);
  if (area.isEmpty()) return;
  {
    QPainter painter(&window_->Canvas());
    painter.fillRect(area, ToColor(pen));
    // An area two pixels or less across has no inside and stays in the pen colour.
    if (area.width() > 2 && area.height() > 2) painter.fillRect(area.adjusted(1, 1, -1, -1), ToColor(brush));
  }
  window_->update(area);
}

QtProgressWindow::QtProgressWindow(QWidget* owner, std::string_view caption, std::function<void()> onClosed,
                                   std::function<uint64_t()> workBytes, std::function<Clock::time_point()> clock)
    : dialog_(new ProgressDialog(owner, std::move(onClosed))),
      workBytes_(std::move(workBytes)),
      clock_(std::move(clock)),
      drawing_(dialog_.data()) {
  // Closing just hides the dialog; the destructor deletes it, unless the owner has already done so
  // and the pointer is null.
  dialog_->setAttribute(Qt::WA_DeleteOnClose, false);
  dialog_->setWindowTitle(ToQString(platform::TranslateText(caption, WindowLanguage())));
  width_ = dialog_->width();
  height_ = dialog_->height();
  dialog_->show();
}

QtProgressWindow::~QtProgressWindow() { delete dialog_.data(); }

void QtProgressWindow::SetCaption(std::string_view caption) {
  if (dialog_) dialog_->setWindowTitle(ToQString(platform::TranslateText(caption, WindowLanguage())));
}

void QtProgressWindow::ShowFraction(double fraction, platform::ProgressWork work) {
  if (!dialog_) return;
  const Clock::time_point now = Now();
  // Another work, or one that starts again, is measured from here.
  if (!baseline_ || baseline_->work != work || fraction < baseline_->fraction) {
    baseline_ = Baseline{work, now, fraction};
  }
  // Figures that change faster than they can be read are not drawn.
  constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
  // The baseline above is updated even when drawing is skipped here. A finished fraction is drawn
  // at once, so the last figures are not lost.
  if (lastShown_ && now - *lastShown_ < kRedrawInterval && fraction < 1.0) return;
  lastShown_ = now;
  platform::ProgressLine line;
  line.fraction = fraction;
  line.language = WindowLanguage();
  const double seconds = std::chrono::duration<double>(now - baseline_->time).count();
  const double progressed = fraction - baseline_->fraction;
  // Rates need a little history before they mean anything.
  if (seconds >= 0.5 && progressed > 0) {
    // The average since the baseline: from 0.1 to 0.3 in 2 seconds is 0.1 a second, which for
    // 100,000,000 bytes gives 10 MB/s and 0.7 / 0.1 = 7 seconds left.
    const double rate = progressed / seconds;
    const uint64_t bytes = workBytes_ && work == platform::ProgressWork::ConvertSectors ? workBytes_() : 0;
    if (bytes > 0) {
      line.bytesPerSecond = rate * static_cast<double>(bytes);
    } else {
      line.fractionPerSecond = rate;
    }
    line.secondsLeft = (1.0 - fraction) / rate;
  }
  dialog_->ShowFigures(ToQString(platform::FormatProgressFigures(line)).trimmed());
}

}  // namespace kestrel::gui
